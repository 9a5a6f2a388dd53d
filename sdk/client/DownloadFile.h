#pragma once

#include <QFile>
#include <QString>

// Where a download's bytes go while they arrive: a file beside the destination
// whose name says it is partial ("<name>.<6 characters>.part"), moved over the
// destination only once every byte is on disk. Until then the destination keeps
// what it held; a failure or a cancel removes the partial file.
class DownloadFile
{
public:
    explicit DownloadFile(QString destination);
    ~DownloadFile();
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;

    // Creates the partial file, with the permissions of the file it will
    // replace (else the usual ones for a new file) from the start; false when
    // the folder or the destination cannot be written.
    bool open();
    // False once any write fell short; every later write and the commit then fail.
    bool write(const QByteArray &data);
    // Syncs, closes and renames the partial file over the destination. False when
    // any step failed: the destination is then as it was and the partial file gone.
    bool commit();
    // Closes and removes the partial file; the destination is left alone.
    void discard();

    // The partial file's name for a destination's name and a unique part; kept
    // within the 255 bytes a file name may have.
    static QString partialName(const QString &fileName, const QString &unique);

private:
    QString m_destination;
    QString m_partial;
    QFile m_file;
    bool m_failed = false;
};
