#pragma once

class QMenu;
class QObject;

// What the saved-servers table asks of the list it belongs to.
class SavedServersTableViewActionDelegate
{
public:
    virtual ~SavedServersTableViewActionDelegate() = default;

    // The menu of a row, or none.
    virtual QMenu *contextMenu() = 0;
    virtual void connectSelectedServer() = 0;
    virtual void deleteSelectedServer(QObject *sender) = 0;
};
