#pragma once

// A connection of its own to the display DISPLAY names, with its screen's root window, for a test or
// a benchmark that watches what reaches that root window (xcb): windows mapped on it, client messages
// sent to it.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport
{
class XcbDisplay
{
public:
    // Connected, and selecting the root window's events of `rootEvents` (XCB_EVENT_MASK_*).
    explicit XcbDisplay(uint32_t rootEvents) : m_connection(xcb_connect(nullptr, &m_screen))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screen && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return;
        m_root = screens.data->root;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootEvents);
        sync();
    }
    ~XcbDisplay() { xcb_disconnect(m_connection); }
    XcbDisplay(const XcbDisplay &) = delete;
    XcbDisplay &operator=(const XcbDisplay &) = delete;

    bool connected() const { return m_root != XCB_NONE; }
    xcb_connection_t *connection() const { return m_connection; }

    // XCB_NONE where the display has none of that name.
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }
    // A round trip: whatever the server sent this connection before it has arrived.
    void sync() const
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // The next event already received, or null; the caller frees it (std::free).
    xcb_generic_event_t *poll() const { return xcb_poll_for_event(m_connection); }

private:
    int m_screen = 0;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_NONE;
};
} // namespace testsupport
