/*
 * Gathers device changes from two sides: Qt's device lists, and a PulseAudio context that runs on
 * a thread of its own. Both end in handleDeviceChange(), which posts the signal to this object's
 * thread. The PulseAudio objects are guarded by the main loop's lock, the remembered names and
 * rate by m_mutex, which is released before any call into PulseAudio or handleDeviceChange(). If
 * the sound server can't be reached, m_mainloop stays null and Qt's lists remain the source of
 * changes.
 */
#include "audio/AudioDeviceChangeMonitor.h"

#include "sound/AudioLogger.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>

#include <pulse/pulseaudio.h>

namespace {

// Receives the answer to a server query. The main loop is set when a thread waits for that answer
// and null when the query is read inside a callback.
struct ServerInfo
{
    pa_threaded_mainloop *mainloop = nullptr;
    QString defaultSource;
    QString defaultSink;
};

// A null info leaves the names as they were but still signals, so that a waiting thread wakes
// after a failed query too.
void readServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *result = static_cast<ServerInfo *>(userdata);
    if (info) {
        result->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        result->defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    }
    if (result->mainloop)
        pa_threaded_mainloop_signal(result->mainloop, 0);
}

} // namespace

AudioDeviceChangeMonitor::AudioDeviceChangeMonitor(QObject *parent)
    : QObject(parent)
{
}

AudioDeviceChangeMonitor::~AudioDeviceChangeMonitor()
{
    // The server's callbacks carry a bare pointer to this object, so their thread has to end
    // before the members go.
    stop();
}

QString AudioDeviceChangeMonitor::propertyName(Property property)
{
    switch (property) {
    case Property::devices:
        return QStringLiteral("kAudioHardwarePropertyDevices");
    case Property::defaultInputDevice:
        return QStringLiteral("kAudioHardwarePropertyDefaultInputDevice");
    case Property::defaultOutputDevice:
        return QStringLiteral("kAudioHardwarePropertyDefaultOutputDevice");
    case Property::nominalSampleRate:
        return QStringLiteral("kAudioDevicePropertyNominalSampleRate");
    }
    // Reached only by a value outside the enum: 4 would give 0x00000004.
    return QString::asprintf("0x%08X", static_cast<unsigned>(property));
}

bool AudioDeviceChangeMonitor::isListening() const
{
    std::lock_guard lock(m_mutex);
    return m_isListening;
}

QString AudioDeviceChangeMonitor::monitoredInputDeviceID() const
{
    std::lock_guard lock(m_mutex);
    return m_monitoredInputDeviceID;
}

void AudioDeviceChangeMonitor::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_isListening)
            return;
        m_isListening = true;
    }
    m_mediaDevices = new QMediaDevices(this);
    connect(m_mediaDevices, &QMediaDevices::audioInputsChanged, this,
            [this] { handleDeviceChange(Property::devices); });
    connect(m_mediaDevices, &QMediaDevices::audioOutputsChanged, this,
            [this] { handleDeviceChange(Property::devices); });
    // Comes before the rate watch, which needs the default source's name and the connection that
    // this call sets up. It blocks until the server is ready or the attempt has failed.
    connectToSoundServer();
    updateSampleRateMonitoringToDefault();
}

// The mutex is released before the disconnect: a callback on the server's thread may be waiting
// for it, and joining that thread while holding it would deadlock. A notification posted earlier
// can still be delivered after this returns.
void AudioDeviceChangeMonitor::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_isListening)
            return;
        m_isListening = false;
        m_monitoredInputDeviceID.clear();
        m_monitoredRate = 0;
    }
    // Joins the sound server's thread: no callback runs after this.
    disconnectFromSoundServer();
    delete m_mediaDevices;
    m_mediaDevices = nullptr;
}

void AudioDeviceChangeMonitor::monitorSampleRate(const std::optional<QString> &deviceID)
{
    if (!isListening())
        return;
    if (!deviceID || deviceID->isEmpty()) {
        updateSampleRateMonitoringToDefault();
        return;
    }
    watchSampleRate(*deviceID);
}

void AudioDeviceChangeMonitor::updateSampleRateMonitoringToDefault()
{
    QString defaultInput;
    {
        std::lock_guard lock(m_mutex);
        // Cleared first, so that the old device is no longer watched if no default input is found
        // below.
        m_monitoredInputDeviceID.clear();
        m_monitoredRate = 0;
        // Copied out, because watchSampleRate() takes the same mutex, which is not recursive.
        defaultInput = m_defaultSource;
    }
    // Qt's default stands in while the sound server has named none.
    if (defaultInput.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        defaultInput = QString::fromUtf8(device.id());
    }
    if (defaultInput.isEmpty())
        return;
    watchSampleRate(defaultInput);
}

void AudioDeviceChangeMonitor::watchSampleRate(const QString &deviceID)
{
    {
        std::lock_guard lock(m_mutex);
        m_monitoredInputDeviceID = deviceID;
        // Forgets the previous device's rate, so that a different rate on the new device does not
        // pass for a change.
        m_monitoredRate = 0;
    }
    AudioLogger::log(QStringLiteral("AudioDeviceChangeMonitor: monitoring sample rate on device %1").arg(deviceID));
    if (!m_mainloop)
        return;
    // The rate as it is now, so that a later change can be told apart. A
    // change of the default input arrives on the server's thread, which
    // already holds the lock.
    const bool onServerThread = pa_threaded_mainloop_in_thread(m_mainloop);
    // PulseAudio forbids taking this lock from the loop's own thread.
    if (!onServerThread)
        pa_threaded_mainloop_lock(m_mainloop);
    const QByteArray name = deviceID.toUtf8();
    // The id has to be the server's name for the source, since it is looked up by it here and
    // compared with it in sourceRateRead(). The answer arrives later on the server's thread; the
    // call that ends the list has no info and is skipped. Dropping the operation's reference does
    // not cancel the query.
    if (pa_operation *operation = pa_context_get_source_info_by_name(
            m_context, name.constData(),
            [](pa_context *, const pa_source_info *info, int, void *userdata) {
                if (info)
                    static_cast<AudioDeviceChangeMonitor *>(userdata)->sourceRateRead(
                        QString::fromUtf8(info->name), static_cast<int>(info->sample_spec.rate));
            },
            this))
        pa_operation_unref(operation);
    if (!onServerThread)
        pa_threaded_mainloop_unlock(m_mainloop);
}

// Runs on the main thread for Qt's signals and on the sound server's thread for its events, so it
// must not touch what belongs to the main thread alone.
void AudioDeviceChangeMonitor::handleDeviceChange(Property property)
{
    AudioLogger::log(QStringLiteral("AudioDeviceChangeMonitor: property changed — %1").arg(propertyName(property)));
    if (property == Property::defaultInputDevice)
        updateSampleRateMonitoringToDefault();
    // Always posted, also from the main thread; observers debounce.
    QMetaObject::invokeMethod(this, [this] { emit audioDevicesDidChange(); }, Qt::QueuedConnection);
}

// Each failure on the way ends in disconnectFromSoundServer(), which resets both pointers, so
// later code has only m_mainloop to test.
void AudioDeviceChangeMonitor::connectToSoundServer()
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Quillmere device monitor");
    if (!m_context) {
        disconnectFromSoundServer();
        return;
    }
    // Wakes the wait below at each change of state; without it that loop would sleep on after the
    // connection is ready.
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *mainloop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainloop), 0); },
        m_mainloop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(m_mainloop) < 0) {
        disconnectFromSoundServer();
        return;
    }
    // From here on the loop's thread runs, so this thread may use the context only under the lock.
    pa_threaded_mainloop_lock(m_mainloop);
    pa_context_state_t state;
    // Waiting gives up the lock, which lets the loop's thread work. A wake-up says only that
    // something happened, so the state is read again; a failed or ended connection leaves the loop
    // as well.
    while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(m_mainloop);
    if (state != PA_CONTEXT_READY) {
        // disconnectFromSoundServer() takes the lock itself and joins the thread, which must not
        // be done with the lock still held here.
        pa_threaded_mainloop_unlock(m_mainloop);
        disconnectFromSoundServer();
        return;
    }
    // Lives on this stack while the callback writes to it, so the function must not go on before
    // the operation has stopped running.
    ServerInfo info{m_mainloop, {}, {}};
    if (pa_operation *operation = pa_context_get_server_info(m_context, readServerInfo, &info)) {
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_mainloop);
        pa_operation_unref(operation);
    }
    {
        std::lock_guard lock(m_mutex);
        m_defaultSource = info.defaultSource;
        m_defaultSink = info.defaultSink;
    }
    // Set after the defaults are stored and still under the lock, so the first server event is
    // compared with real names and not with empty ones.
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata) {
            subscriptionCallback(context, static_cast<int>(type), index, userdata);
        },
        this);
    if (pa_operation *operation = pa_context_subscribe(
            m_context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_mainloop);
}

// Does nothing without a main loop, so stop() may call it after a failed connection.
void AudioDeviceChangeMonitor::disconnectFromSoundServer()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context) {
        // Both callbacks are removed first, because disconnecting changes the context's state and
        // would otherwise call back in the middle of the teardown.
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Stopping waits for the loop's thread to end, and that thread needs this lock to finish.
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

void AudioDeviceChangeMonitor::subscriptionCallback(pa_context *, int type, uint32_t index, void *userdata)
{
    auto *monitor = static_cast<AudioDeviceChangeMonitor *>(userdata);
    // One number holds both parts: 0x21 masked with 0x0F gives 1, a source, and masked with 0x30
    // gives 0x20, a removal.
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        monitor->handleServerChange();
        return;
    }
    if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    // Sinks and sources that come or go change the lists. A mere change of a source leads to a
    // look at its rate, while one of a sink is ignored.
    if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        monitor->handleDeviceChange(Property::devices);
    else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
        monitor->handleSourceChange(index);
}

void AudioDeviceChangeMonitor::handleServerChange()
{
    // Runs on the sound server's thread, which holds its lock: ask, don't wait.
    if (pa_operation *operation = pa_context_get_server_info(
            m_context,
            [](pa_context *, const pa_server_info *serverInfo, void *userdata) {
                auto *monitor = static_cast<AudioDeviceChangeMonitor *>(userdata);
                // Its main loop is null, so readServerInfo() only fills in the names; nobody waits
                // for this answer.
                ServerInfo info;
                readServerInfo(nullptr, serverInfo, &info);
                bool inputChanged = false, outputChanged = false;
                {
                    std::lock_guard lock(monitor->m_mutex);
                    // Server events also come for other reasons than a new default, so the names
                    // are compared with the last ones seen, and replaced under the same lock.
                    inputChanged = info.defaultSource != monitor->m_defaultSource;
                    outputChanged = info.defaultSink != monitor->m_defaultSink;
                    monitor->m_defaultSource = info.defaultSource;
                    monitor->m_defaultSink = info.defaultSink;
                }
                if (inputChanged)
                    monitor->handleDeviceChange(Property::defaultInputDevice);
                if (outputChanged)
                    monitor->handleDeviceChange(Property::defaultOutputDevice);
            },
            this))
        pa_operation_unref(operation);
}

// The event gives just an index, so the source is asked for by it; sourceRateRead() then drops the
// sources that are not watched.
void AudioDeviceChangeMonitor::handleSourceChange(uint32_t index)
{
    if (pa_operation *operation = pa_context_get_source_info_by_index(
            m_context, index,
            [](pa_context *, const pa_source_info *info, int, void *userdata) {
                if (info)
                    static_cast<AudioDeviceChangeMonitor *>(userdata)->sourceRateRead(
                        QString::fromUtf8(info->name), static_cast<int>(info->sample_spec.rate));
            },
            this))
        pa_operation_unref(operation);
}

void AudioDeviceChangeMonitor::sourceRateRead(const QString &name, int rate)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (name != m_monitoredInputDeviceID)
            return;
        // The first rate read after a reset is only the starting point: 0 then 48000 reports
        // nothing, 48000 then 44100 reports a change, and 44100 again reports nothing.
        changed = m_monitoredRate != 0 && m_monitoredRate != rate;
        m_monitoredRate = rate;
    }
    if (changed)
        handleDeviceChange(Property::nominalSampleRate);
}
