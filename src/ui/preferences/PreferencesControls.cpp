#include "ui/preferences/PreferencesControls.h"

#include "ui/common/HeadingLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

QCheckBox *PreferencesControls::makeSwitch(const QString &title, QWidget *parent,
                                           const std::function<void(bool)> &onUserChange)
{
    // The text names the switch: naming it again would cost the screen reader
    // a notification. A '&' is doubled, else Qt takes it for a mnemonic and
    // leaves it out of both the shown text and the name.
    auto *box = new QCheckBox(QString(title).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
    if (onUserChange)
        QObject::connect(box, &QCheckBox::clicked, box, onUserChange);
    return box;
}

QLabel *PreferencesControls::makeFieldLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QLabel *PreferencesControls::makeCaption(const QString &text, QWidget *parent, QWidget *explained)
{
    // The screen reader reads the explanation after the control's own name.
    if (explained)
        explained->setAccessibleDescription(text);
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame *PreferencesControls::makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

HeadingLabel *PreferencesControls::makeHeading(const QString &text, QWidget *parent)
{
    auto *heading = new HeadingLabel(text, parent);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    return heading;
}

QComboBox *PreferencesControls::makePicker(const QString &accessibleName, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->setAccessibleName(accessibleName);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

QWidget *PreferencesControls::makeGroup(const QList<QWidget *> &widgets, int spacing, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Texts, groups, sliders and dividers take the group's width; buttons and
    // pickers keep the width of what they show.
    for (QWidget *widget : widgets) {
        const bool natural = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget);
        layout->addWidget(widget, 0, natural ? Qt::AlignLeft : Qt::Alignment());
    }
    return group;
}

void PreferencesControls::padButton(QPushButton *button, const QStringList &titles)
{
    // The style leaves a title of several words almost touching the frame.
    int width = button->sizeHint().width();
    const QFontMetrics metrics = button->fontMetrics();
    for (const QString &title : titles)
        width = qMax(width, button->sizeHint().width() - metrics.horizontalAdvance(button->text()) +
                                metrics.horizontalAdvance(title));
    button->setMinimumWidth(width + 2 * buttonPadding);
}

void PreferencesControls::chainTabOrder(const QList<QWidget *> &widgets)
{
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

void PreferencesControls::showChecked(QCheckBox *box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void PreferencesControls::showSelection(QComboBox *picker, const QVariant &data)
{
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(picker->findData(data));
}

void PreferencesControls::showText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}
