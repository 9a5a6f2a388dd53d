// The real path of a settings file, as the kernel finds it: one rule for the
// settings themselves and for the lock and socket that keep a second copy off
// them. Whatever the links, the name is the one a write through the path
// reaches, and it stays the same once that file is made.
#include "platform/RealFilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

void makeLink(const QString &target, const QString &link)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

void makeFile(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(RealFilePath, NamesTheFileAWriteReachesBeforeAndAfterItIsMade)
{
    const struct {
        const char *name;
        // Makes what the case needs in `root`; the path opened and the real
        // file, both relative to `root`.
        void (*make)(const QString &root);
        const char *opened;
        const char *real;
    } cases[] = {
        {"a plain file", [](const QString &root) { makeFile(root + QStringLiteral("/home/settings.conf")); },
         "home/settings.conf", "home/settings.conf"},
        {"a file not made yet", [](const QString &root) { QDir().mkpath(root + QStringLiteral("/home")); },
         "home/settings.conf", "home/settings.conf"},
        {"a relative link",
         [](const QString &root) {
             makeFile(root + QStringLiteral("/repo/settings.conf"));
             makeLink(QStringLiteral("../repo/settings.conf"), root + QStringLiteral("/home/settings.conf"));
         },
         "home/settings.conf", "repo/settings.conf"},
        {"a file in a linked folder",
         [](const QString &root) {
             makeFile(root + QStringLiteral("/repo/config/settings.conf"));
             makeLink(root + QStringLiteral("/repo/config"), root + QStringLiteral("/home/config"));
         },
         "home/config/settings.conf", "repo/config/settings.conf"},
        {"a link to a file not made yet",
         [](const QString &root) {
             QDir().mkpath(root + QStringLiteral("/repo"));
             makeLink(QStringLiteral("../repo/new.conf"), root + QStringLiteral("/home/settings.conf"));
         },
         "home/settings.conf", "repo/new.conf"},
        // ".." in the link goes up from the folder the link really is in.
        {"a link to a file not made yet, through a linked folder",
         [](const QString &root) {
             QDir().mkpath(root + QStringLiteral("/repo/dotfiles"));
             makeLink(root + QStringLiteral("/repo/config"), root + QStringLiteral("/home/config"));
             makeLink(QStringLiteral("../dotfiles/new.conf"), root + QStringLiteral("/repo/config/settings.conf"));
         },
         "home/config/settings.conf", "repo/dotfiles/new.conf"},
        {"a chain of links ending in a file not made yet",
         [](const QString &root) {
             QDir().mkpath(root + QStringLiteral("/repo"));
             makeLink(QStringLiteral("middle.conf"), root + QStringLiteral("/home/settings.conf"));
             makeLink(root + QStringLiteral("/repo/new.conf"), root + QStringLiteral("/home/middle.conf"));
         },
         "home/settings.conf", "repo/new.conf"},
        {"folders not made yet under a linked folder",
         [](const QString &root) {
             QDir().mkpath(root + QStringLiteral("/repo/config"));
             makeLink(root + QStringLiteral("/repo/config"), root + QStringLiteral("/home/config"));
         },
         "home/config/Quillmere/settings.conf", "repo/config/Quillmere/settings.conf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        c.make(root);
        const QString opened = root + QLatin1Char('/') + QLatin1String(c.opened);
        const QString real = root + QLatin1Char('/') + QLatin1String(c.real);
        EXPECT_EQ(realFilePath(opened).toStdString(), real.toStdString());

        // Written through the path as the settings are: the kernel makes the file there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(real).absolutePath()));
        {
            QFile file(opened);
            ASSERT_TRUE(file.open(QIODevice::Append)) << file.errorString().toStdString();
        }
        ASSERT_TRUE(QFileInfo::exists(real));
        EXPECT_EQ(QFileInfo(opened).canonicalFilePath().toStdString(), real.toStdString());
        EXPECT_EQ(realFilePath(opened).toStdString(), real.toStdString()) << "once the file is made";
    }
}

// A relative path starts from the working folder; ".." after a link goes up
// from where the link leads, as the kernel takes it.
TEST(RealFilePath, ARelativePathStartsFromTheWorkingFolder)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/repo/config")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/home")));
    makeLink(root + QStringLiteral("/repo/config"), root + QStringLiteral("/home/config"));
    const QString working = QDir::currentPath();
    const auto restore = qScopeGuard([working] { QDir::setCurrent(working); });
    ASSERT_TRUE(QDir::setCurrent(root + QStringLiteral("/home")));
    EXPECT_EQ(realFilePath(QStringLiteral("settings.conf")).toStdString(),
              (root + QStringLiteral("/home/settings.conf")).toStdString());
    EXPECT_EQ(realFilePath(QStringLiteral("config/../settings.conf")).toStdString(),
              (root + QStringLiteral("/repo/settings.conf")).toStdString());
}

} // namespace
