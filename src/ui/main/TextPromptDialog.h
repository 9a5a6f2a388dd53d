#pragma once

#include <QDialog>
#include <QLineEdit>

class QLabel;
class QPushButton;

// An alert that asks for one line of text: a message, an explanation, the
// field and two buttons (the first accepts, the second cancels).
class TextPromptDialog : public QDialog
{
    Q_OBJECT
public:
    struct Texts
    {
        QString message;
        QString informativeText;
        QString text;
        QString placeholder;
        QString fieldLabel;
        QString acceptTitle;
        QString cancelTitle;
        QLineEdit::EchoMode echoMode = QLineEdit::Normal;
        int fieldWidth = 280;
    };

    TextPromptDialog(const QString &objectName, const Texts &texts, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QString text() const { return m_field->text(); }

private:
    QLineEdit *m_field = nullptr;
};
