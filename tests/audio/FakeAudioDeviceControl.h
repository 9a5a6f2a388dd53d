#pragma once

#include "audio/AudioDeviceControl.h"
#include "settings/AppPreferences.h"

#include <QList>
#include <QString>
#include <optional>

// Stands in for the connection controller where a test needs failures the
// real one cannot produce, or to count what the audio stores ask of it.
// Completions wait until answered unless answerAtOnce is set.
class FakeAudioDeviceControl : public AudioDeviceControl
{
public:
    AudioDeviceCatalog availableAudioDevices() override
    {
        ++catalogReads;
        return catalog;
    }
    AudioDeviceCatalog refreshAvailableAudioDevices() override
    {
        ++catalogRefreshes;
        return catalog;
    }
    void applyAudioPreferences(const AppPreferences &preferences, Completion completion) override
    {
        applied.append(preferences);
        if (answerAtOnce)
            completion(applyError);
        else
            pendingApplies.append(std::move(completion));
    }
    void restartSoundSystem(Completion completion) override
    {
        ++restarts;
        pendingRestarts.append(std::move(completion));
    }

    static AudioDeviceOption device(const QString &id, const QString &name) { return {id, id, name}; }

    AudioDeviceCatalog catalog;
    int catalogReads = 0;
    int catalogRefreshes = 0;
    QList<AppPreferences> applied;
    QList<Completion> pendingApplies;
    bool answerAtOnce = true;
    std::optional<QString> applyError;
    int restarts = 0;
    QList<Completion> pendingRestarts;
};
