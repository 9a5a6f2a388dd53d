/*
 * Converts each slider percentage to the controller's own volume scale and applies it to one user;
 * the controller is held by reference and must outlive the handler.
 */
#include "ui/main/VolumeSliderHandler.h"

#include "session/TeamTalkConnectionController.h"

VolumeSliderHandler::VolumeSliderHandler(qint32 userID, TeamTalkConnectionController &connectionController,
                                         QObject *parent)
    : QObject(parent), m_userID(userID), m_connectionController(connectionController)
{
}

void VolumeSliderHandler::sliderChanged(int percent)
{
    m_connectionController.setUserVoiceVolumeImmediate(m_userID,
                                                       TeamTalkConnectionController::userVolumeFromPercent(percent));
}
