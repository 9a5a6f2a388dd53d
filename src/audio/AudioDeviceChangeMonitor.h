#pragma once

#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

class QMediaDevices;
struct pa_context;
struct pa_threaded_mainloop;

// Turns audio hardware changes into one application-wide notification,
// "QuillmereAudioDevicesDidChange", delivered as audioDevicesDidChange() on
// the main thread. It watches the device lists (Qt Multimedia and the sound
// server's subscription events), the default input and output, and the
// sample rate of one input device, compared at each change of that device.
class AudioDeviceChangeMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *audioDevicesDidChangeName = "QuillmereAudioDevicesDidChange";

    enum class Property { devices, defaultInputDevice, defaultOutputDevice, nominalSampleRate };

    explicit AudioDeviceChangeMonitor(QObject *parent = nullptr);
    ~AudioDeviceChangeMonitor() override;

    // Main thread. Does nothing when already listening.
    void start();
    void stop();
    bool isListening() const;

    // Watches the sample rate of the device with that persistent id; none or
    // an empty id means the default input. Ignored while not listening.
    void monitorSampleRate(const std::optional<QString> &deviceID);
    QString monitoredInputDeviceID() const;

    // The name written in the log for a changed property.
    static QString propertyName(Property property);

signals:
    void audioDevicesDidChange();

private:
    void handleDeviceChange(Property property);
    void watchSampleRate(const QString &deviceID);
    void updateSampleRateMonitoringToDefault();
    void connectToSoundServer();
    void disconnectFromSoundServer();

    // Sound-server thread.
    static void subscriptionCallback(pa_context *context, int type, uint32_t index, void *userdata);
    void handleServerChange();
    void handleSourceChange(uint32_t index);
    void sourceRateRead(const QString &name, int rate);

    QMediaDevices *m_mediaDevices = nullptr;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;

    mutable std::mutex m_mutex;
    bool m_isListening = false;
    QString m_monitoredInputDeviceID;
    int m_monitoredRate = 0; // 0: not read yet
    QString m_defaultSource; // as last seen
    QString m_defaultSink;
};
