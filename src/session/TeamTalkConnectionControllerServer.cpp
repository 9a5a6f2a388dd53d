/*
 * Reads the server's properties and the client's statistics, changes the properties, and has the
 * server save its configuration or report its own statistics. The two reads share one pattern: a
 * Locked helper does the work, a get function waits for it on m_queue, and a request function
 * answers later on the main thread. Updating and saving go through runInstanceCommand and wait for
 * the server's answer, while the query for server statistics is sent without waiting.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/SdkRecord.h"
#include "session/ServerPropertiesRecord.h"
#include "session/StatisticsRecords.h"

// Server properties, configuration and statistics.

std::optional<ServerPropertiesData> TeamTalkConnectionController::serverPropertiesLocked() const
{
    ServerProperties record = zeroedRecord<ServerProperties>();
    // The instance is tested first, so the SDK is not called without one. Both failures look the
    // same to the caller: no value.
    if (!m_instance || !TT_GetServerProperties(m_instance, &record))
        return std::nullopt;
    return ServerPropertiesRecord::read(record);
}

std::optional<ServerPropertiesData> TeamTalkConnectionController::getServerProperties() const
{
    // Capturing by reference is fine because the caller stays in this call until the result is
    // there.
    return m_queue->syncResult<std::optional<ServerPropertiesData>>([&] { return serverPropertiesLocked(); });
}

void TeamTalkConnectionController::requestServerProperties(ServerPropertiesCompletion completion)
{
    if (!completion)
        return;
    m_queue->async([this, completion = std::move(completion)] {
        // During shutdown the instance is left alone, yet the completion still gets an answer, an
        // empty one.
        const std::optional<ServerPropertiesData> properties =
            m_shuttingDown ? std::nullopt : serverPropertiesLocked();
        DispatchQueue::mainAsync(this, [completion, properties] { completion(properties); });
    });
}

void TeamTalkConnectionController::updateServerProperties(const ServerPropertiesData &data, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this, data](TTInstance *instance) -> Error {
                           ServerProperties record = zeroedRecord<ServerProperties>();
                           // The current properties are read first and the new data written over
                           // them. The update sends the whole record, so fields that the write
                           // leaves alone go back as the server had them; starting from a zeroed
                           // record would blank them.
                           if (!TT_GetServerProperties(instance, &record))
                               return TeamTalkConnectionError::connectionFailed();
                           ServerPropertiesRecord::write(data, record);
                           const qint32 commandID = TT_DoUpdateServer(instance, &record);
                           // An id below 1 means the SDK did not issue the command, so there would
                           // be no answer to wait for.
                           if (commandID < 1)
                               return TeamTalkConnectionError::connectionFailed();
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::saveServerConfig(Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::connectionFailed(),
                       [this](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoSaveConfig(instance);
                           if (commandID < 1)
                               return TeamTalkConnectionError::connectionFailed();
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::queryServerStats()
{
    m_queue->async([this] {
        // The command id is dropped, so a failure goes unreported. The SDK delivers the statistics
        // later as an event of its own.
        if (!m_shuttingDown && m_instance)
            TT_DoQueryServerStats(m_instance);
    });
}

std::optional<ClientStatisticsData> TeamTalkConnectionController::clientStatisticsLocked() const
{
    ClientStatistics statistics = zeroedRecord<ClientStatistics>();
    if (!m_instance || !TT_GetClientStatistics(m_instance, &statistics))
        return std::nullopt;
    return StatisticsRecords::read(statistics);
}

std::optional<ClientStatisticsData> TeamTalkConnectionController::getClientStatistics() const
{
    return m_queue->syncResult<std::optional<ClientStatisticsData>>([&] { return clientStatisticsLocked(); });
}

void TeamTalkConnectionController::requestClientStatistics(ClientStatisticsCompletion completion)
{
    if (!completion)
        return;
    m_queue->async([this, completion = std::move(completion)] {
        // As with the properties, a shutdown gives an empty result instead of silence.
        const std::optional<ClientStatisticsData> statistics =
            m_shuttingDown ? std::nullopt : clientStatisticsLocked();
        DispatchQueue::mainAsync(this, [completion, statistics] { completion(statistics); });
    });
}
