#pragma once

#include <QObject>

class TeamTalkConnectionController;

// The target of the volume dialog's slider: each movement is heard at once,
// nothing is stored.
class VolumeSliderHandler : public QObject
{
    Q_OBJECT
public:
    VolumeSliderHandler(qint32 userID, TeamTalkConnectionController &connectionController,
                        QObject *parent = nullptr);

    void sliderChanged(int percent);

private:
    qint32 m_userID;
    TeamTalkConnectionController &m_connectionController;
};
