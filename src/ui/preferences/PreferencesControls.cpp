#include "ui/preferences/PreferencesControls.h"

#include "ui/common/HeadingLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

QCheckBox *PreferencesControls::makeSwitch(const QString &title, QWidget *parent,
                                           const std::function<void(bool)> &onUserChange)
{
    auto *box = new QCheckBox(title, parent);
    box->setAccessibleName(title);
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

QLabel *PreferencesControls::makeCaption(const QString &text, QWidget *parent)
{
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
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return group;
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
