#pragma once

#include <QString>

// What the private speech-dispatcher of scripts/with-test-env has spoken: every
// text lands in the file named by QUILLMERE_TEST_SPEECH_LOG. A SpeechLog remembers
// where the log ended when it was made (or at mark()), so a test looks only at
// what was said afterwards. The speech module may split one message at sentence
// ends or line breaks, so texts are compared with all runs of white space
// joined into one blank.
class SpeechLog
{
public:
    SpeechLog();

    // False outside the test environment (no log file): tests skip then.
    static bool available();

    // Forgets what was spoken so far.
    void mark();
    // Everything spoken since the mark, white space joined.
    QString spoken() const;
    // Waits until the text (white space joined) has been spoken since the mark.
    bool waitFor(const QString &text, int timeoutMs = 10000) const;
    // Waits timeoutMs and tells whether the text was spoken meanwhile (for
    // checking that something is NOT said: keep the wait short).
    bool saidWithin(const QString &text, int timeoutMs) const;

    static QString normalized(const QString &text);

private:
    static QString path();
    qint64 m_offset = 0;
};
