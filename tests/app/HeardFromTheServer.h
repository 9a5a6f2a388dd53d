#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <map>
#include <utility>
#include <xcb/xcb.h>

// What the program has been told by the X server, counted as it handles it:
// each change of a window's property, each move or resize of a window. A
// count that went up says the program has heard (and handled) the news.
class HeardFromTheServer : public QAbstractNativeEventFilter
{
public:
    HeardFromTheServer() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~HeardFromTheServer() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    HeardFromTheServer(const HeardFromTheServer &) = delete;
    HeardFromTheServer &operator=(const HeardFromTheServer &) = delete;

    int changes(xcb_window_t window, xcb_atom_t property) const
    {
        const auto found = m_changes.find({window, property});
        return found == m_changes.end() ? 0 : found->second;
    }
    int configures(xcb_window_t window) const
    {
        const auto found = m_configures.find(window);
        return found == m_configures.end() ? 0 : found->second;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int type = event->response_type & ~0x80;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            ++m_changes[{change->window, change->atom}];
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            ++m_configures[reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window];
        }
        return false;
    }

private:
    std::map<std::pair<xcb_window_t, xcb_atom_t>, int> m_changes;
    std::map<xcb_window_t, int> m_configures;
};
