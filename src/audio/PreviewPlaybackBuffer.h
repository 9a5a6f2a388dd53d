#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QMutex>

#include <deque>
#include <optional>

// The chunks of the microphone preview waiting for the output, read by the
// audio sink in pull mode. Chunks arrive on the capture thread and are read
// on the sink's thread; a bounded queue keeps the delay short.
class PreviewPlaybackBuffer : public QIODevice
{
    Q_OBJECT

public:
    explicit PreviewPlaybackBuffer(int capacity, QObject *parent = nullptr);

    // Sets the format chunks must have (none: accept nothing) and empties the queue.
    void reset(const std::optional<QAudioFormat> &format);
    std::optional<QAudioFormat> format() const;

    // Capture thread. False when the chunk was dropped: another format, or
    // the queue is full.
    bool enqueue(int sampleRate, int channels, const QByteArray &pcm);
    // Chunks queued and not wholly read yet.
    int scheduledCount() const;

    bool isSequential() const override { return true; }
    // A live stream: it never ends, and plays silence while no chunk waits.
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const int m_capacity;
    mutable QMutex m_mutex;
    std::optional<QAudioFormat> m_format;
    std::deque<QByteArray> m_chunks;
    qint64 m_frontOffset = 0;
};
