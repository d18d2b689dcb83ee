/*
 * Makes two window-system requests on X11 through raw XCB, reached via Qt's native X11 interface:
 * blur behind a window, and the skip-taskbar state. Both do nothing XCB-related when the platform
 * is not xcb or the build lacks XCB support. applyWindowBlur stays silent in those cases, while
 * setTaskbarEntryHidden returns a reason text. The helpers intern atoms and find a window's root,
 * freeing each XCB reply with std::free as XCB replies are malloc-allocated.
 */
#include "desktop/window_effects.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef ORVO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>
#endif

namespace orvo {

#ifdef ORVO_HAVE_XCB
namespace {
// Returns null on any other platform, such as Wayland, so callers skip every XCB call.
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// XCB_ATOM_NONE when `onlyIfExists` and no client has named the atom yet.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name, bool onlyIfExists)
{
    // A failed request gives no reply here, since no error pointer is passed, and is reported as
    // XCB_ATOM_NONE just like an atom that does not exist.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    // The root window is the destination for the EWMH client message sent by
    // setTaskbarEntryHidden.
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t root = reply->root;
    std::free(reply);
    return root;
}
} // namespace
#endif

void applyWindowBlur(QWindow *window)
{
    if (!window)
        return;
#ifdef ORVO_HAVE_XCB
    // KWin names this atom when its blur effect is available; an empty region blurs the whole
    // window. Nowhere else is there a blur to ask for.
    if (xcb_connection_t *connection = x11Connection()) {
        // Asked with onlyIfExists so that this program never creates the atom itself; otherwise
        // the check would always succeed.
        const xcb_atom_t blur = internAtom(connection, "_KDE_NET_WM_BLUR_BEHIND_REGION", true);
        if (blur != XCB_ATOM_NONE) {
            // winId() creates the native window if it does not exist yet, so the property always
            // has a target.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), blur,
                                XCB_ATOM_CARDINAL, 32, 0, nullptr);
            // Flushed so the request leaves at once instead of waiting for Qt's next flush of the
            // connection.
            xcb_flush(connection);
        }
    }
#endif
}

QString setTaskbarEntryHidden(QWindow *window, bool hidden)
{
    if (!window)
        return QStringLiteral("no window");
    const QString platform = QGuiApplication::platformName();
#ifdef ORVO_HAVE_XCB
    if (xcb_connection_t *connection = x11Connection()) {
        const auto id = xcb_window_t(window->winId());
        // These standard atoms are created if absent, so NONE here means only that the request
        // failed.
        const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE", false);
        const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR", false);
        if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
            return QStringLiteral("the X server did not name the taskbar hint");
        // A visible window is taken as mapped, so its state is changed through the window manager;
        // a hidden one is edited directly.
        if (window->isVisible()) {
            // A mapped window's state belongs to the window manager: ask it (EWMH).
            const xcb_window_t root = rootOf(connection, id);
            if (root == XCB_WINDOW_NONE)
                return QStringLiteral("the window has no root window");
            // Zero-initialised, so the unused data slots stay 0 and no second property is named.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = state;
            // For example, hidden true sends 1 (add skip-taskbar) and hidden false sends 0
            // (remove).
            event.data.data32[0] = hidden ? 1 : 0; // add or remove
            event.data.data32[1] = skipTaskbar;
            event.data.data32[3] = 1; // from a normal application
            // Sent to the root with the substructure masks so that the window manager, which
            // selects substructure redirect on the root, receives it.
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&event));
        } else {
            // Before mapping the client sets the property; Qt keeps hints it does not manage.
            std::vector<xcb_atom_t> atoms;
            // Reads up to 1024 32-bit values, since the length is counted in 4-byte units.
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
            if (reply) {
                // A property of another type or format is ignored, and the new list starts empty.
                if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
                    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
                    for (int i = 0; i < count; ++i) {
                        // Any existing skip-taskbar entry is dropped first so it is never listed
                        // twice. For example, a list holding above and skip-taskbar with hidden
                        // false becomes just the above state.
                        if (values[i] != skipTaskbar)
                            atoms.push_back(values[i]);
                    }
                }
                std::free(reply);
            }
            if (hidden)
                atoms.push_back(skipTaskbar);
            // Replace mode writes the whole list; an empty list writes zero elements.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.data());
        }
        xcb_flush(connection);
        // An empty text means the request was sent.
        return {};
    }
    // The platform is xcb, yet no X11 connection was obtained.
    if (platform == QLatin1String("xcb"))
        return QStringLiteral("no connection to the X server");
#else
    if (platform == QLatin1String("xcb"))
        return QStringLiteral("built without X11 support");
#endif
    // startsWith also covers variants such as wayland-egl.
    if (platform.startsWith(QLatin1String("wayland")))
        return QStringLiteral("Wayland offers applications no way to hide their taskbar entry");
    return QStringLiteral("the \"%1\" window system has no taskbar hint").arg(platform);
}

} // namespace orvo
