/*
 * Queues PCM chunks and serves them to a reader as one continuous byte stream, with silence when
 * the queue is empty. A call to reset must set a format before enqueue accepts anything. One mutex
 * guards the format, the queue and the read offset, since writer and reader run on different
 * threads.
 */
#include "audio/PreviewPlaybackBuffer.h"

#include <algorithm>
#include <cstring>

PreviewPlaybackBuffer::PreviewPlaybackBuffer(int capacity, QObject *parent)
    : QIODevice(parent)
    , m_capacity(capacity)
{
}

void PreviewPlaybackBuffer::reset(const std::optional<QAudioFormat> &format)
{
    QMutexLocker lock(&m_mutex);
    m_format = format;
    m_chunks.clear();
    m_frontOffset = 0;
}

std::optional<QAudioFormat> PreviewPlaybackBuffer::format() const
{
    QMutexLocker lock(&m_mutex);
    return m_format;
}

bool PreviewPlaybackBuffer::enqueue(int sampleRate, int channels, const QByteArray &pcm)
{
    QMutexLocker lock(&m_mutex);
    if (!m_format || m_format->sampleRate() != sampleRate || m_format->channelCount() != channels)
        return false;
    // A full queue drops the new chunk, not the oldest, so what already waits plays in order.
    if (static_cast<int>(m_chunks.size()) >= m_capacity || pcm.isEmpty())
        return false;
    m_chunks.push_back(pcm);
    return true;
}

int PreviewPlaybackBuffer::scheduledCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_chunks.size());
}

qint64 PreviewPlaybackBuffer::bytesAvailable() const
{
    QMutexLocker lock(&m_mutex);
    // The first chunk may be partly read: two chunks of 400 bytes with an offset of 100 leave 700.
    qint64 bytes = -m_frontOffset;
    for (const QByteArray &chunk : m_chunks)
        bytes += chunk.size();
    return bytes + QIODevice::bytesAvailable();
}

qint64 PreviewPlaybackBuffer::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&m_mutex);
    qint64 copied = 0;
    while (copied < maxSize && !m_chunks.empty()) {
        const QByteArray &front = m_chunks.front();
        const qint64 take = std::min(maxSize - copied, front.size() - m_frontOffset);
        std::memcpy(data + copied, front.constData() + m_frontOffset, static_cast<size_t>(take));
        copied += take;
        m_frontOffset += take;
        if (m_frontOffset >= front.size()) {
            // Wholly handed to the output: it no longer waits.
            m_chunks.pop_front();
            m_frontOffset = 0;
        }
    }
    if (copied == 0 && m_format && maxSize > 0) {
        // Nothing waits: play silence. A sink that reads nothing takes it
        // for the end of the stream and stops asking.
        const qint64 frame = m_format->bytesPerFrame() > 0 ? m_format->bytesPerFrame() : 1;
        // Rounded down to whole frames to keep the channels aligned: a request for 1023 bytes at 4
        // bytes per frame yields 1020.
        copied = maxSize - maxSize % frame;
        std::memset(data, 0, static_cast<size_t>(copied));
    }
    return copied;
}
