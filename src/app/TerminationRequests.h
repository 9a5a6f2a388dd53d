#pragma once

#include <QObject>

class QSocketNotifier;

// Turns a request to end from outside (SIGTERM at the desktop's logout, SIGINT
// from a terminal) into an ordinary quit on the GUI thread, so the session ends
// and the settings are written as when the user quits. One per process.
class TerminationRequests : public QObject
{
    Q_OBJECT
public:
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

private:
    QSocketNotifier *m_notifier = nullptr;
};
