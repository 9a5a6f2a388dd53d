#pragma once

// What the suites of the settings file share: files, links, modes, a list of
// saved servers of everyday size, and the failures a settings object tells.
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

// Texts in failure messages as text, not as code units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What a list of saved servers takes: 74 of them, about 21 KB of JSON.
inline QByteArray savedServersJson(int count, const QString &suffix = QString())
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        json += QStringLiteral(R"({"id":"%1","name":"Server %2%3","host":"host-%2.example.org","tcpPort":10333,)"
                               R"("udpPort":10333,"encrypted":false,"nickname":"Annie of the north office","username":"annie",)"
                               R"("initialChannelPath":"/Lobby/Room %2/The corner table by the window, upstairs/"})")
                    .arg(QStringLiteral("0C6B1E9A-3F7D-4C2B-9E51-%1").arg(i, 12, 10, QLatin1Char('0')))
                    .arg(i)
                    .arg(suffix)
                    .toUtf8();
        json += i + 1 < count ? "," : "]";
    }
    return json;
}

// Files a save leaves beside the settings file; none may stay.
inline QStringList leftovers(const QString &folder, const QString &fileName)
{
    return QDir(folder).entryList({fileName + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
}

struct SaveFailures
{
    explicit SaveFailures(UserDefaults &defaults)
    {
        QObject::connect(&defaults, &UserDefaults::saveFailed, [this](const QString &reason) { reasons.append(reason); });
    }
    QStringList reasons;
};

// Turns the event loop for a while, as a window's thread does between keys.
inline void runEventsFor(int ms)
{
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

template<typename Condition>
inline bool waitUntil(Condition condition, int ms = 10000)
{
    const QDeadlineTimer until(ms);
    while (!condition()) {
        if (until.hasExpired())
            return false;
        runEventsFor(10);
    }
    return true;
}

inline bool isLink(const QString &path)
{
    struct stat status {};
    return ::lstat(path.toLocal8Bit().constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

inline void makeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0) << link.toStdString();
}

inline mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace
