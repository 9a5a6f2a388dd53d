/*
 * Gives each kind of background event a text identity and lists the kinds in a fixed order.
 */
#include "settings/BackgroundMessageAnnouncementType.h"

#include <QtGlobal>

QString id(BackgroundMessageAnnouncementType type)
{
    switch (type) {
    case BackgroundMessageAnnouncementType::privateMessages:
        // QT_TRID_NOOP only marks the text for the translation tools and yields it unchanged, so
        // the result is the key and not a translated label.
        return QStringLiteral(QT_TRID_NOOP("preferences.notifications.background.privateMessages"));
    case BackgroundMessageAnnouncementType::channelMessages:
        return QStringLiteral(QT_TRID_NOOP("preferences.notifications.background.channelMessages"));
    case BackgroundMessageAnnouncementType::broadcastMessages:
        return QStringLiteral(QT_TRID_NOOP("preferences.notifications.background.broadcastMessages"));
    case BackgroundMessageAnnouncementType::sessionHistory:
        return QStringLiteral(QT_TRID_NOOP("preferences.notifications.background.sessionHistory"));
    }
    return {};
}

const QList<BackgroundMessageAnnouncementType> &allBackgroundMessageAnnouncementTypes()
{
    // Built on the first call and handed out by reference afterwards. A new kind has to be added
    // here as well as in id.
    static const QList<BackgroundMessageAnnouncementType> all{
        BackgroundMessageAnnouncementType::privateMessages,
        BackgroundMessageAnnouncementType::channelMessages,
        BackgroundMessageAnnouncementType::broadcastMessages,
        BackgroundMessageAnnouncementType::sessionHistory};
    return all;
}
