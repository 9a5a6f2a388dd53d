/*
 * Reads the speech log afresh on each query, from the byte offset that mark() stored, and compares
 * texts in simplified form. waitFor polls spoken() while it keeps Qt's events running.
 */
#include "SpeechLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

SpeechLog::SpeechLog()
{
    mark();
}

QString SpeechLog::path()
{
    return qEnvironmentVariable("QUILLMERE_TEST_SPEECH_LOG");
}

bool SpeechLog::available()
{
    const QString file = path();
    return !file.isEmpty() && QFileInfo::exists(file);
}

void SpeechLog::mark()
{
    m_offset = QFileInfo(path()).size();
}

QString SpeechLog::normalized(const QString &text)
{
    return text.simplified();
}

QString SpeechLog::spoken() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(m_offset);
    return normalized(QString::fromUtf8(file.readAll()));
}

bool SpeechLog::waitFor(const QString &text, int timeoutMs) const
{
    const QString wanted = normalized(text);
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (spoken().contains(wanted))
            return true;
        // Checked after the look at the log, so even a timeout of 0 looks once.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

bool SpeechLog::saidWithin(const QString &text, int timeoutMs) const
{
    // Returns early on a match; only silence takes the whole timeout.
    return waitFor(text, timeoutMs);
}
