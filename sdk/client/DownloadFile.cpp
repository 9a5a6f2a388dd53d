#include "client/DownloadFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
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
    const QDir folder = destination.absoluteDir();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        m_file.setFileName(folder.filePath(partialName(destination.fileName(), uniquePart())));
        // Unbuffered: a write that does not reach the file fails at once.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            m_failed = false;
            if (destination.exists())
                m_file.setPermissions(destination.permissions());
            return true;
        }
        if (!QFileInfo::exists(m_file.fileName()))
            break;
    }
    m_file.setFileName(QString());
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
        || std::rename(QFile::encodeName(m_file.fileName()).constData(),
                       QFile::encodeName(m_destination).constData())
               != 0) {
        discard();
        return false;
    }
    m_file.setFileName(QString());
    return true;
}

void DownloadFile::discard()
{
    const QString partial = m_file.fileName();
    if (m_file.isOpen())
        m_file.close();
    if (!partial.isEmpty())
        QFile::remove(partial);
    m_file.setFileName(QString());
}
