/*
 * Copies device deliveries into one buffer and passes the held frames to the flush callback once
 * the target is reached. append splits a delivery and appendPiece stores each part and decides
 * when to flush. reset must come first, since append ignores input while the channel count is
 * zero.
 */
#include "audio/CaptureAccumulator.h"

#include <algorithm>
#include <cstring>

void CaptureAccumulator::reset(int channels, int targetFrames)
{
    m_channels = std::max(channels, 0);
    m_targetFrames = targetFrames;
    m_buffer.assign(static_cast<size_t>(m_channels) * static_cast<size_t>(targetFrames + kRenderBufferFrames), 0.0f);
    m_writeIndex = 0;
}

void CaptureAccumulator::append(const float *interleaved, int frames, const Flush &flush)
{
    if (!interleaved || m_channels <= 0)
        return;
    for (int done = 0; done < frames;) {
        const int piece = std::min(kRenderBufferFrames, frames - done);
        appendPiece(interleaved + static_cast<size_t>(done) * static_cast<size_t>(m_channels), piece, flush);
        done += piece;
    }
}

void CaptureAccumulator::appendPiece(const float *interleaved, int frames, const Flush &flush)
{
    const int samples = frames * m_channels;
    // After an append the held frames are below the target, so a further piece of up to
    // kRenderBufferFrames fits; this branch guards the copy below.
    if (static_cast<int>(m_buffer.size()) < m_writeIndex + samples) {
        flushHeld(flush);
        m_writeIndex = 0;
    }
    std::memcpy(m_buffer.data() + m_writeIndex, interleaved, static_cast<size_t>(samples) * sizeof(float));
    m_writeIndex += samples;
    // With 2 channels and a target of 480 frames, deliveries of 200 frames bring the index to 400,
    // 800 and 1200 samples, so the third one flushes 600 frames.
    if (m_writeIndex / m_channels >= m_targetFrames) {
        flushHeld(flush);
        m_writeIndex = 0;
    }
}

void CaptureAccumulator::flushHeld(const Flush &flush)
{
    // The pointer leads into m_buffer, which the next append overwrites, so the callback must use
    // or copy the samples before it returns.
    if (m_writeIndex > 0 && flush)
        flush(m_buffer.data(), m_writeIndex / m_channels);
}
