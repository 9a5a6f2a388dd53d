#include "ui/preferences/PopUpWidths.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QEvent>

PopUpWidths::PopUpWidths(QAbstractScrollArea *pane, int inset)
    : QObject(pane)
    , m_pane(pane)
    , m_inset(inset)
{
    pane->viewport()->installEventFilter(this);
}

void PopUpWidths::add(QWidget *popUp, QWidget *label)
{
    m_entries.append(Entry{popUp, label});
    if (auto *combo = qobject_cast<QComboBox *>(popUp)) {
        // A combo box's natural width is that of its widest entry.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        QAbstractItemModel *model = combo->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &PopUpWidths::update);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PopUpWidths::update);
        connect(model, &QAbstractItemModel::modelReset, this, &PopUpWidths::update);
        connect(model, &QAbstractItemModel::dataChanged, this, &PopUpWidths::update);
    }
    update();
}

void PopUpWidths::update()
{
    int width = 0;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.popUp)
            width = qMax(width, entry.popUp->sizeHint().width());
        if (entry.label)
            width = qMax(width, entry.label->sizeHint().width());
    }
    const int column = m_pane->viewport()->width() - 2 * m_inset;
    // Before the pane is first laid out its viewport has no width to go by.
    if (m_pane->viewport()->testAttribute(Qt::WA_Resized) && column > 0)
        width = qMin(width, column);
    m_width = width;
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.popUp)
            entry.popUp->setFixedWidth(width);
}

bool PopUpWidths::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: other events also come while the pane is torn down.
    if (event->type() == QEvent::Resize && watched == m_pane->viewport())
        update();
    return QObject::eventFilter(watched, event);
}
