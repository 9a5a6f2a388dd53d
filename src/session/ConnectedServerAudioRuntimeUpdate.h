/*
 * Carries the audio states, keyed by a 32-bit ID, together with transmission and device readiness,
 * comparable as a whole to recognise an unchanged update.
 */
#pragma once

#include "model/ConnectedUserAudioState.h"

#include <QHash>
#include <QString>

// The audio-only update sent without building a snapshot.
struct ConnectedServerAudioRuntimeUpdate
{
    QHash<qint32, ConnectedUserAudioState> userAudioStates;
    bool voiceTransmissionEnabled = false;
    QString audioStatusText;
    bool inputAudioReady = false;
    bool outputAudioReady = false;

    bool operator==(const ConnectedServerAudioRuntimeUpdate &) const = default;
};
