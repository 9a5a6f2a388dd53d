#pragma once

#include "client/DownloadFile.h"
#include "protocol/LineReader.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>

class QSslSocket;
class QTimer;

// One upload or download over its own connection. Lives on the instance's
// transfers thread, where its file is read, written, synced and renamed.
class FileTransferJob : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        qint32 transferId = 0;
        QString token;
        bool inbound = false;
        QString localPath;
        qint64 fileSize = 0;
        QString host;
        quint16 port = 0;
        bool encrypted = false;
        QList<QSslCertificate> trusted;
    };
    struct Callbacks
    {
        std::function<void(qint32 transferId, qint64 transferred)> progress;
        // Called once; the job deletes itself afterwards.
        std::function<void(qint32 transferId, bool success)> ended;
    };

    FileTransferJob(Setup setup, Callbacks callbacks, QObject *parent = nullptr);
    ~FileTransferJob() override;

    void start();
    void cancel();

private:
    void onReadyRead();
    void beginData(const QByteArray &alreadyReceived);
    void receive(const QByteArray &data);
    void pumpUpload();
    void reportProgress(qint64 transferred);
    void finish(bool success);

    Setup m_setup;
    Callbacks m_callbacks;
    QSslSocket *m_socket = nullptr;
    QTimer *m_idleTimer = nullptr;
    protocol::LineReader m_reader;
    QFile m_file;                            // an upload's source
    std::unique_ptr<DownloadFile> m_download; // a download's destination
    enum class Stage { Greeting, WaitingStart, Data, WaitingDone, Done } m_stage = Stage::Greeting;
    qint64 m_done = 0;    // bytes received, or handed to the socket for an upload
};
