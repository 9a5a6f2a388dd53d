#pragma once

#include <functional>
#include <vector>

// Collects interleaved float frames from the device until a chunk's worth
// has arrived. A chunk ends with the first delivery that reaches the target,
// so it exceeds the target by less than one delivery. Deliveries longer
// than the render buffer are taken in pieces of at most that many frames.
class CaptureAccumulator
{
public:
    static constexpr int kRenderBufferFrames = 4096;

    using Flush = std::function<void(const float *interleaved, int frames)>;

    // Room for channels × (targetFrames + kRenderBufferFrames) samples, zeroed.
    void reset(int channels, int targetFrames);
    void append(const float *interleaved, int frames, const Flush &flush);

    int heldFrames() const { return m_channels > 0 ? m_writeIndex / m_channels : 0; }

private:
    void appendPiece(const float *interleaved, int frames, const Flush &flush);
    void flushHeld(const Flush &flush);

    std::vector<float> m_buffer;
    int m_writeIndex = 0; // samples, not frames
    int m_channels = 0;
    int m_targetFrames = 0;
};
