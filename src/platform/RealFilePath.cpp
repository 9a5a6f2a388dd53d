#include "platform/RealFilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString realFilePath(const QString &path)
{
#ifdef Q_OS_UNIX
    // Walked a name at a time as the kernel walks it. A relative path starts
    // from the working folder as it is, not tidied: "link/.." is the folder
    // above the link's target.
    QByteArray absolute = QFile::encodeName(path);
    if (!absolute.startsWith('/'))
        absolute = QFile::encodeName(QDir::currentPath()) + '/' + absolute;
    QList<QByteArray> left = absolute.split('/');
    QByteArray reached;
    // Once a name is missing, what follows is named as it would be made.
    bool missing = false;
    int hops = 0;
    while (!left.isEmpty()) {
        const QByteArray name = left.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            reached.truncate(std::max<qsizetype>(reached.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = reached + '/' + name;
        struct stat status {};
        if (missing || ::lstat(next.constData(), &status) != 0) {
            missing = true;
            reached = next;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            reached = next;
            continue;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(next.constData(), target.data(), size_t(target.size()));
        // A loop of links: the write fails on it as any open would.
        if (length <= 0 || ++hops > 40) {
            reached = next;
            missing = true;
            continue;
        }
        target.truncate(length);
        if (target.startsWith('/'))
            reached.clear();
        left = target.split('/') + left;
    }
    return reached.isEmpty() ? QStringLiteral("/") : QFile::decodeName(reached);
#else
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
#endif
}
