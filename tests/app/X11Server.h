#pragma once

// The X server as the user's screen shows it, asked and told directly rather
// than through Qt: where a window stands with the frame round it, the
// screen's free area, and the window manager's part (asking it for a state
// or a move as the user does, or playing a manager that tells frames).
#include <QGuiApplication>
#include <QMargins>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

// All in the server's own pixels, whatever scale the program runs at.
class X11Server
{
public:
    // Nothing where the program is not on X11.
    static std::optional<X11Server> connect()
    {
        // The offscreen platform may answer as X11 without a display.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return std::nullopt;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return std::nullopt;
        return X11Server(x11->connection());
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    xcb_atom_t atom(const char *name) const
    {
        auto reply = take(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A property of 32-bit numbers, as many as it holds up to `count`.
    std::vector<uint32_t> numbers(xcb_window_t window, const char *name, xcb_atom_t type, uint32_t count) const
    {
        auto reply = take(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, count), nullptr));
        if (!reply || reply->type != type || reply->format != 32)
            return {};
        const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    void setNumbers(xcb_window_t window, const char *name, xcb_atom_t type, const std::vector<uint32_t> &values)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32,
                            uint32_t(values.size()), values.data());
        xcb_flush(m_connection);
    }

    // The frame the window manager says it put round the window; none
    // before it framed it.
    std::optional<QMargins> frameExtents(xcb_window_t window) const
    {
        const std::vector<uint32_t> sides = numbers(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4);
        if (sides.size() != 4)
            return std::nullopt;
        return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
    }

    // Where the window stands on the screen with all that is round it: the
    // frame window its manager put it in; without one, the window with the
    // frame its manager tells.
    QRect onScreen(xcb_window_t window) const
    {
        xcb_window_t outermost = window;
        for (;;) {
            auto tree = take(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, outermost), nullptr));
            if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
                break;
            outermost = tree->parent;
        }
        auto geometry =
            take(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, outermost), nullptr));
        if (!geometry)
            return {};
        const int border = geometry->border_width;
        const QRect outer(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        return outermost == window ? outer.marginsAdded(frameExtents(window).value_or(QMargins())) : outer;
    }

    // The screen without the panels, as the window manager tells it; the
    // whole screen where none does.
    QRect workArea() const
    {
        const std::vector<uint32_t> area = numbers(root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL, 4);
        if (area.size() == 4)
            return QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
        auto geometry = take(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, root()), nullptr));
        return geometry ? QRect(0, 0, geometry->width, geometry->height) : QRect();
    }

    bool managerSupports(const char *name) const
    {
        const std::vector<uint32_t> supported = numbers(root(), "_NET_SUPPORTED", XCB_ATOM_ATOM, 1024);
        return std::find(supported.begin(), supported.end(), atom(name)) != supported.end();
    }

    // Asks the window manager, as the user does through its menus, to add a
    // state to the window or take it away.
    void setState(xcb_window_t window, const char *state, bool on)
    {
        ask(window, "_NET_WM_STATE", {on ? 1u : 0u, atom(state), 0, userSource, 0});
    }

    // Asks the window manager, as the user does dragging the title bar, to
    // move the window's frame to `corner`.
    void moveFrame(xcb_window_t window, QPoint corner)
    {
        constexpr uint32_t northWest = 1;
        constexpr uint32_t xAndY = (1u << 8) | (1u << 9);
        ask(window, "_NET_MOVERESIZE_WINDOW",
            {northWest | xAndY | (userSource << 12), uint32_t(corner.x()), uint32_t(corner.y()), 0, 0});
    }

    // As a window manager: says which of the managers' words it speaks.
    void announce(const std::vector<const char *> &supported)
    {
        std::vector<uint32_t> atoms;
        for (const char *name : supported)
            atoms.push_back(atom(name));
        setNumbers(root(), "_NET_SUPPORTED", XCB_ATOM_ATOM, atoms);
    }

    // As a window manager: tells the frame it put round the window.
    void tellFrame(xcb_window_t window, const QMargins &frame)
    {
        setNumbers(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL,
                   {uint32_t(frame.left()), uint32_t(frame.right()), uint32_t(frame.top()), uint32_t(frame.bottom())});
    }

private:
    explicit X11Server(xcb_connection_t *connection) : m_connection(connection) {}

    template <typename Reply> static std::unique_ptr<Reply, decltype(&std::free)> take(Reply *reply)
    {
        return {reply, &std::free};
    }

    void ask(xcb_window_t window, const char *message, std::array<uint32_t, 5> data)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(message);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_connection, 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    static constexpr uint32_t userSource = 2;
    xcb_connection_t *m_connection;
};
