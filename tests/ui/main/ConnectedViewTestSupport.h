/*
 * Gives model tests their input, their signal counts and a text picture of the rows. Trees are
 * built by value from the leaves up: users and child channels go into makeChannel, which links
 * them to itself. ModelSignals then records what the model emits, and rowTexts turns the result
 * into a list to compare, which PrintTo makes readable when the comparison fails.
 */
#pragma once

#include "model/ConnectedServerChannel.h"
#include "model/ConnectedServerUser.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in QString's own
// namespace.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

inline ConnectedServerUser makeUser(qint32 id, const QString &nickname, qint32 channelID = 0)
{
    ConnectedServerUser user;
    user.id = id;
    user.nickname = nickname;
    user.username = nickname;
    user.channelID = channelID;
    return user;
}

inline ConnectedServerChannel makeChannel(qint32 id, const QString &name, const QList<ConnectedServerUser> &users = {},
                                          const QList<ConnectedServerChannel> &children = {})
{
    ConnectedServerChannel channel;
    channel.id = id;
    channel.name = name;
    channel.users = users;
    // The channel's id replaces whatever makeUser set: a user made with channelID 0 and put into
    // channel 2 ends with 2.
    for (ConnectedServerUser &user : channel.users)
        user.channelID = id;
    // Just the direct children are linked here; deeper ones got their parentID when their own
    // parent was built.
    channel.children = children;
    for (ConnectedServerChannel &child : channel.children)
        child.parentID = id;
    return channel;
}

// Counts a model's structural and data signals.
struct ModelSignals
{
    explicit ModelSignals(QAbstractItemModel *model)
        : reset(model, &QAbstractItemModel::modelReset), inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved), moved(model, &QAbstractItemModel::rowsMoved),
          changed(model, &QAbstractItemModel::dataChanged), layout(model, &QAbstractItemModel::layoutChanged)
    {
    }

    void clear()
    {
        for (QSignalSpy *spy : {&reset, &inserted, &removed, &moved, &changed, &layout})
            spy->clear();
    }

    QSignalSpy reset;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy moved;
    QSignalSpy changed;
    QSignalSpy layout;
};

// Every row's display text, depth first, indented by two spaces a level.
inline QStringList rowTexts(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex(),
                            int depth = 0)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // At depth 2 the text is preceded by four spaces.
        texts.append(QString(depth * 2, QLatin1Char(' ')) + index.data().toString());
        texts.append(rowTexts(model, index, depth + 1));
    }
    return texts;
}
