#include "client/DownloadFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxNameBytes = 255;
constexpr int kUniqueLength = 6;
constexpr int kCreateAttempts = 100;

QString uniquePart()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString unique;
    for (int i = 0; i < kUniqueLength; ++i)
        unique.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]));
    return unique;
}

} // namespace

DownloadFile::DownloadFile(QString destination) : m_destination(std::move(destination)) { }

DownloadFile::~DownloadFile() { discard(); }

QString DownloadFile::partialName(const QString &fileName, const QString &unique)
{
    const QString suffix = QLatin1Char('.') + unique + QStringLiteral(".part");
    QString base = fileName;
    while (!base.isEmpty() && (base + suffix).toUtf8().size() > kMaxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + suffix;
}

bool DownloadFile::open()
{
    if (m_file.isOpen() || m_destination.isEmpty())
        return false;
    QFileInfo destination(m_destination);
    // Written through links, as an open of the destination itself would.
    for (int depth = 0; depth < 40 && destination.isSymLink(); ++depth)
        destination = QFileInfo(destination.symLinkTarget());
    if (destination.isDir() || (destination.exists() && !destination.isWritable()))
        return false;
    m_destination = destination.absoluteFilePath();
    // The partial file is born with the destination's permissions: created
    // wider and narrowed afterwards, another user could open a private file's
    // next contents in between and keep reading them.
    struct stat replaced = {};
    const bool replaces = ::stat(QFile::encodeName(m_destination).constData(), &replaced) == 0;
    const mode_t mode = replaces ? (replaced.st_mode & 0777) : 0666;
    const QDir folder = destination.absoluteDir();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const QString partial = folder.filePath(partialName(destination.fileName(), uniquePart()));
        const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        m_partial = partial;
        // The umask may have narrowed it; the replaced file's permissions,
        // never wider, are what the download ends with.
        // Unbuffered: a write that does not reach the file fails at once.
        if ((replaces && ::fchmod(fd, mode) != 0)
            || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            discard();
            return false;
        }
        m_failed = false;
        return true;
    }
    return false;
}

bool DownloadFile::write(const QByteArray &data)
{
    if (m_failed || !m_file.isOpen())
        return false;
    if (m_file.write(data) != data.size()) {
        m_failed = true;
        return false;
    }
    return true;
}

bool DownloadFile::commit()
{
    if (m_failed || !m_file.isOpen()) {
        discard();
        return false;
    }
    // On disk before it takes the destination's name, so that a crash leaves
    // the old file or the whole new one.
    const bool synced = ::fsync(m_file.handle()) == 0;
    m_file.close();
    if (!synced || m_file.error() != QFileDevice::NoError
        || std::rename(QFile::encodeName(m_partial).constData(), QFile::encodeName(m_destination).constData())
               != 0) {
        discard();
        return false;
    }
    m_partial.clear();
    return true;
}

void DownloadFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_partial.isEmpty())
        QFile::remove(m_partial);
    m_partial.clear();
}
