#pragma once

// A server with a name, an account note for each user and a topic in the
// Lobby, started before the program is launched: what the window-layout
// suites start from. With QUILLMERE_LAYOUT_SHOTS naming a folder, the states
// they check are also saved there as PNGs, to be looked at.
#include "AppDelegateTestSupport.h"

#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/ServerTreeModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>

class WindowLayoutFixture : public AppDelegateFixture
{
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        // As the program names itself in every title.
        QGuiApplication::setApplicationDisplayName(qtTrId("app.name"));
        ServerConfig config = serverConfig();
        config.properties.name = QStringLiteral("Quillmere test server");
        for (ServerAccount &account : config.accounts)
            account.account.note = QStringLiteral("Account of ") + account.account.username;
        config.channels[0].channel.topic = QStringLiteral("Say hello");
        startServer(config);
        m_shots = qEnvironmentVariable("QUILLMERE_LAYOUT_SHOTS");
        if (!m_shots.isEmpty())
            QDir().mkpath(m_shots);
    }

    // Where the picture of a state goes; empty when none is asked for.
    QString shotFile(const QString &name) const
    {
        if (m_shots.isEmpty())
            return QString();
        QString file = name;
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]+")), QStringLiteral("-"));
        return QDir(m_shots).filePath(file + QStringLiteral(".png"));
    }

    void save(QWidget *window, const QString &name)
    {
        if (const QString file = shotFile(name); !file.isEmpty())
            window->grab().save(file);
    }

    QModelIndex treeRow(const QString &text)
    {
        ServerTreeModel *model = delegate().connectedServerViewController()->treeModel();
        const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                                   Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    void selectTreeRow(const QString &text)
    {
        const QModelIndex index = treeRow(text);
        ASSERT_TRUE(index.isValid()) << text.toStdString();
        ConnectedServerOutlineView *tree = delegate().connectedServerViewController()->outlineView();
        tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    }

private:
    QString m_shots;
};
