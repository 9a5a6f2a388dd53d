#pragma once

class ConnectedServerOutlineView;
class QMenu;
class QModelIndex;

// What the channel tree asks of its owner: the context menu of a row and the
// default action of the selected row (Return, keypad Enter).
class ConnectedServerOutlineViewActionDelegate
{
public:
    virtual ~ConnectedServerOutlineViewActionDelegate() = default;

    // The menu for the row, or none.
    virtual QMenu *connectedServerOutlineView(ConnectedServerOutlineView *outlineView, const QModelIndex &row) = 0;
    virtual void performDefaultAction() = 0;
};
