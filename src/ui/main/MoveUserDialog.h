#pragma once

#include <QDialog>

class QComboBox;

// Asks where to move one or more users: a pop-up of channels named by their
// paths, so that two channels of one name can be told apart.
class MoveUserDialog : public QDialog
{
    Q_OBJECT
public:
    MoveUserDialog(const QString &message, const QStringList &channelPaths, QWidget *parent = nullptr);

    QComboBox *channelPopUp() const { return m_channels; }
    // The chosen entry's position in the list, -1 for none.
    int selectedIndex() const;

private:
    QComboBox *m_channels = nullptr;
};
