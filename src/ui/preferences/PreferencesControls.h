#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;
class HeadingLabel;

// The building blocks the panes share: switches, captions, dividers,
// headings and labelled pickers, made the same way everywhere.
class PreferencesControls
{
public:
    PreferencesControls() = delete;

    // A switch titled with the text; its name is the text. onUserChange gets
    // each state the user sets (not the pane's own updates).
    static QCheckBox *makeSwitch(const QString &title, QWidget *parent,
                                 const std::function<void(bool)> &onUserChange = {});
    // A plain label naming the control it is the buddy of.
    static QLabel *makeFieldLabel(const QString &text, QWidget *buddy, QWidget *parent);
    // Caption size, secondary colour; for explanations and status lines.
    // A caption that explains one control is also that control's description.
    static QLabel *makeCaption(const QString &text, QWidget *parent, QWidget *explained = nullptr);
    static QFrame *makeDivider(QWidget *parent);
    static HeadingLabel *makeHeading(const QString &text, QWidget *parent);
    // A picker whose screen-reader name is the text.
    static QComboBox *makePicker(const QString &accessibleName, QWidget *parent);
    // A column of the given spacing holding the widgets.
    static QWidget *makeGroup(const QList<QWidget *> &widgets, int spacing, QWidget *parent);
    // Gives a push button room on either side of its title; titles are the
    // other titles it shows at times, so its width does not jump.
    static void padButton(QPushButton *button, const QStringList &titles = {});
    static constexpr int buttonPadding = 8;

    // Chains the Tab order through the widgets in the order given.
    static void chainTabOrder(const QList<QWidget *> &widgets);
    // Sets the checked state without reporting it as the user's change.
    static void showChecked(QCheckBox *box, bool checked);
    // Selects the entry with that data without reporting it as the user's choice.
    static void showSelection(QComboBox *picker, const QVariant &data);
    // Set only when it changes: Qt tells the screen reader of a field's text
    // set again as text deleted and typed anew.
    static void showText(QLineEdit *field, const QString &text);
};
