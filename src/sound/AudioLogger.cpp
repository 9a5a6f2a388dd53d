#include "sound/AudioLogger.h"

#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTime>

AudioLogger::AudioLogger(QString filePath)
    : m_filePath(std::move(filePath))
    , m_queue(std::make_unique<DispatchQueue>(QStringLiteral("com.quillmere.audiologger")))
{
}

AudioLogger::~AudioLogger()
{
    shutDown();
}

void AudioLogger::shutDown()
{
    QWriteLocker lock(&m_queueLock);
    // Destroying the queue runs the lines still posted; they use this object.
    m_queue.reset();
}

AudioLogger &AudioLogger::shared()
{
    // Never destroyed: callers on any thread may log until the process ends.
    static AudioLogger *const instance = [] {
        auto *logger = new AudioLogger(defaultLogFilePath());
        qAddPostRoutine([] { shared().shutDown(); });
        return logger;
    }();
    return *instance;
}

QString AudioLogger::defaultLogFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/logs/audio.log");
}

void AudioLogger::log(const QString &message)
{
    shared().append(message);
}

void AudioLogger::clear()
{
    shared().reset();
}

void AudioLogger::append(const QString &message)
{
    // The stamp is the moment of the call, not of the write.
    const QDateTime now = QDateTime::currentDateTime();
    QReadLocker lock(&m_queueLock);
    if (m_queue)
        m_queue->async([this, now, message] { write(formatLine(now, message)); });
}

void AudioLogger::reset()
{
    QReadLocker lock(&m_queueLock);
    if (m_queue)
        m_queue->async([this] { truncate(); });
}

void AudioLogger::waitForPendingWrites() const
{
    QReadLocker lock(&m_queueLock);
    if (m_queue)
        m_queue->sync([] {});
}

QString AudioLogger::filePath() const
{
    return m_filePath;
}

QByteArray AudioLogger::formatLine(const QDateTime &at, const QString &message)
{
    const QTime time = at.toLocalTime().time();
    // QTime keeps whole milliseconds, so finer fractions are already truncated.
    const QString stamp = QString::asprintf("%02d:%02d:%02d.%03d", time.hour(), time.minute(),
                                            time.second(), time.msec());
    return (QLatin1Char('[') + stamp + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8();
}

void AudioLogger::ensureDirectory()
{
    if (m_directoryChecked)
        return;
    m_directoryChecked = true;
    // A failure shows up as lost lines, never as an error.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
}

void AudioLogger::write(const QByteArray &line)
{
    ensureDirectory();
    QFile file(m_filePath);
    if (file.exists()) {
        // An existing log that cannot be opened only loses this line; replacing
        // it would throw away the lines already written.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(line);
        return;
    }
    QSaveFile created(m_filePath);
    if (created.open(QIODevice::WriteOnly)) {
        created.write(line);
        created.commit();
    }
}

void AudioLogger::truncate()
{
    ensureDirectory();
    QSaveFile emptied(m_filePath);
    if (emptied.open(QIODevice::WriteOnly))
        emptied.commit();
}
