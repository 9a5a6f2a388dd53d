#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>

// Collects every Qt log line while alive, from any thread. The server thread
// may log while a capture ends, so everything the handler touches is static
// and guarded.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard lock(s_mutex);
        s_text.clear();
        s_active = true;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(s_mutex);
        s_active = false;
        s_text.clear();
    }
    QString text() const
    {
        std::lock_guard lock(s_mutex);
        return s_text;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(s_mutex);
        if (s_active)
            s_text += message + QLatin1Char('\n');
    }
    static inline std::mutex s_mutex;
    static inline bool s_active = false;
    static inline QString s_text;
    QtMessageHandler m_previous = nullptr;
};
