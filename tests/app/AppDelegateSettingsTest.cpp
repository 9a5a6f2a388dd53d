// Settings that cannot be read or written: the user is told, and the file on
// disk keeps what it held.
#include "AppDelegateTestSupport.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "support/FileSizeLimit.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <optional>

namespace {

class AppDelegateSettingsTest : public AppDelegateFixture
{
protected:
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("app.ini")); }

    QByteArray settingsFile() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SavedServerRecord server(int n) const
    {
        SavedServerRecord saved = record(QStringLiteral("user%1").arg(n));
        saved.name = QStringLiteral("Server number %1 of the long list kept for the whole office").arg(n);
        return saved;
    }

    // The alerts shown so far with this message.
    QList<AppPrompts::Alert> alertsSaying(const char *key) const
    {
        QList<AppPrompts::Alert> found;
        for (const FakePrompts::Shown &shown : m_prompts->alerts) {
            if (shown.alert.message == qtTrId(key))
                found.append(shown.alert);
        }
        return found;
    }
};

TEST_F(AppDelegateSettingsTest, SettingsThatCannotBeReadAreToldAtLaunchAndNotWrittenOver)
{
    const QByteArray goodList = QJsonDocument(QJsonArray{server(1).toJson()}).toJson(QJsonDocument::Compact);
    const struct {
        const char *name;
        // What the settings file holds before the start.
        std::function<void(const QString &path)> make;
        // The detail of the alert, or none when there is no alert.
        std::optional<const char *> detailKey;
        // Whether the file keeps its bytes through the run.
        bool keptAsItIs;
    } cases[] = {
        {"a file not in the settings format",
         [](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[General\nsavedServers.records=@ByteArray([])\n");
         },
         "settings.alert.unreadable.file", true},
        {"a list cut off",
         [&](const QString &path) {
             QSettings settings(path, QSettings::IniFormat);
             settings.setValue(QStringLiteral("savedServers.records"), goodList.left(goodList.size() / 2));
         },
         "settings.alert.unreadable.list", false},
        {"a readable list",
         [&](const QString &path) {
             QSettings settings(path, QSettings::IniFormat);
             settings.setValue(QStringLiteral("savedServers.records"), goodList);
         },
         std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settingsPath());
        c.make(settingsPath());
        const QByteArray before = settingsFile();
        m_prompts->alerts.clear();
        makeApp();
        QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
        launch();

        const QList<AppPrompts::Alert> told = alertsSaying("settings.alert.unreadable");
        if (c.detailKey) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told.first().style, AppPrompts::Style::warning);
            const QString detail = qtTrId(*c.detailKey);
            EXPECT_TRUE(told.first().informativeText.startsWith(detail.left(detail.indexOf(QLatin1Char('%')))))
                << told.first().informativeText.toStdString();
            EXPECT_TRUE(told.first().informativeText.contains(
                c.keptAsItIs ? settingsPath() : QStringLiteral("savedServers.records.unreadable")))
                << told.first().informativeText.toStdString();
            EXPECT_TRUE(waitUntil([&] {
                for (const QList<QVariant> &said : spoken) {
                    if (said.value(0).toString() == qtTrId("settings.alert.unreadable"))
                        return true;
                }
                return false;
            }));
        } else {
            EXPECT_TRUE(told.isEmpty());
            EXPECT_EQ(delegate().store().allRecords().size(), 1);
        }
        // The user goes on and adds a server; the run ends.
        delegate().store().add(server(2));
        delegate().store().flush();
        delegate().preferencesStore().updateUseRelativeTimestamps(true);
        delegate().preferencesStore().flush();
        m_app->appDelegate().applicationWillTerminate();
        m_app.reset();
        if (c.keptAsItIs) {
            EXPECT_TRUE(settingsFile() == before) << "written over: " << settingsFile().toStdString();
        } else {
            UserDefaults after(settingsPath());
            EXPECT_TRUE(after.data(QStringLiteral("savedServers.records"))->contains("user2"));
        }
        EXPECT_TRUE(alertsSaying("settings.alert.notSaved").isEmpty());
    }
}

TEST_F(AppDelegateSettingsTest, ASaveThatFailsIsToldOnceAndTheFileKeepsWhatItHeld)
{
    launch();
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    for (int n = 0; n < 60; ++n)
        delegate().store().add(server(n));
    delegate().store().flush();
    const QByteArray before = settingsFile();
    ASSERT_GT(before.size(), 8192);

    {
        // The disk fills up; the user keeps changing things.
        FileSizeLimit full(8192);
        ASSERT_TRUE(full.active());
        delegate().store().add(server(60));
        delegate().store().flush();
        delegate().preferencesStore().updateUseRelativeTimestamps(true);
        delegate().preferencesStore().flush();
        delegate().store().add(server(61));
        delegate().store().flush();
    }
    EXPECT_TRUE(settingsFile() == before) << "the file of " << before.size() << " bytes became one of "
                                          << settingsFile().size();
    const QList<AppPrompts::Alert> told = alertsSaying("settings.alert.notSaved");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().style, AppPrompts::Style::warning);
    EXPECT_TRUE(told.first().informativeText.contains(settingsPath())) << told.first().informativeText.toStdString();
    EXPECT_TRUE(waitUntil([&] {
        for (const QList<QVariant> &said : spoken) {
            if (said.value(0).toString() == qtTrId("settings.alert.notSaved"))
                return true;
        }
        return false;
    }));

    // Room again: the next change writes everything kept meanwhile.
    delegate().store().add(server(62));
    delegate().store().flush();
    {
        UserDefaults after(settingsPath());
        const QByteArray list = *after.data(QStringLiteral("savedServers.records"));
        EXPECT_TRUE(list.contains("user60") && list.contains("user61") && list.contains("user62"));
        EXPECT_TRUE(after.data(QStringLiteral("appPreferences.value"))->contains("\"useRelativeTimestamps\":true"));
    }
    EXPECT_EQ(alertsSaying("settings.alert.notSaved").size(), 1);

    // A new run of failures is told again.
    {
        FileSizeLimit full(8192);
        delegate().store().add(server(63));
        delegate().store().flush();
    }
    EXPECT_EQ(alertsSaying("settings.alert.notSaved").size(), 2);
}

// A failure before there is a window (the list set aside at start, on a full
// disk) is told once the window is there.
TEST_F(AppDelegateSettingsTest, AFailureBeforeTheWindowIsToldWithIt)
{
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("savedServers.records"), QByteArray("[{\"id\":") + QByteArray(9000, ' '));
    }
    {
        FileSizeLimit full(8192);
        makeApp();
    }
    EXPECT_TRUE(m_prompts->alerts.isEmpty());
    launch();
    EXPECT_EQ(alertsSaying("settings.alert.unreadable").size(), 1);
    EXPECT_EQ(alertsSaying("settings.alert.notSaved").size(), 1);
}

// A second copy of the program that runs on the same settings file (one that
// could not take the single-instance lock) changes it while this one runs,
// and another program touches it: the file keeps what that copy stored and
// takes this copy's changes too, and nobody is told anything.
TEST_F(AppDelegateSettingsTest, AFileChangedByAnotherCopyKeepsBothCopiesChangesUntold)
{
    launch();
    delegate().store().add(server(1));
    delegate().store().flush();
    {
        UserDefaults otherCopy(settingsPath());
        otherCopy.setString(QStringLiteral("otherCopy.value"), QStringLiteral("kept"));
        ASSERT_TRUE(otherCopy.sync());
    }
    delegate().store().add(server(2));
    delegate().store().flush();
    const QDateTime later = QDateTime::currentDateTime().addSecs(2);
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
    }
    delegate().store().add(server(3));
    delegate().store().flush();

    EXPECT_TRUE(m_prompts->alerts.isEmpty()) << m_prompts->alerts.first().alert.message.toStdString();
    UserDefaults next(settingsPath());
    EXPECT_EQ(next.string(QStringLiteral("otherCopy.value")), QStringLiteral("kept"));
    const QByteArray records = next.data(QStringLiteral("savedServers.records")).value_or(QByteArray());
    for (const char *user : {"user1", "user2", "user3"})
        EXPECT_TRUE(records.contains(user)) << user << " is not in " << records.toStdString();
}

} // namespace
