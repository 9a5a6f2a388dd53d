#pragma once

#include <QDialog>

class QCheckBox;
class QSlider;
class TeamTalkConnectionController;
class VolumeSliderHandler;

// A user's playback volume (0 … 100 percent, heard while it moves) and which
// speakers play the user.
class UserVolumeDialog : public QDialog
{
    Q_OBJECT
public:
    UserVolumeDialog(const QString &displayName, qint32 userID, int percent, bool leftSpeaker, bool rightSpeaker,
                     TeamTalkConnectionController &connectionController, QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    QCheckBox *leftSpeakerBox() const { return m_left; }
    QCheckBox *rightSpeakerBox() const { return m_right; }

private:
    QSlider *m_slider = nullptr;
    QCheckBox *m_left = nullptr;
    QCheckBox *m_right = nullptr;
    VolumeSliderHandler *m_handler = nullptr;
};
