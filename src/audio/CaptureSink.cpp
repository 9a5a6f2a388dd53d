/*
 * Hands written bytes straight to the engine and offers nothing to read.
 */
#include "audio/CaptureSink.h"

#include "audio/AdvancedMicrophoneAudioEngine.h"

CaptureSink::CaptureSink(AdvancedMicrophoneAudioEngine *engine)
    : m_engine(engine)
{
}

qint64 CaptureSink::readData(char *, qint64)
{
    return 0;
}

qint64 CaptureSink::writeData(const char *data, qint64 length)
{
    m_engine->handleCapturedBytes(data, length);
    // Reports the whole block as accepted, whatever the engine did with it.
    return length;
}
