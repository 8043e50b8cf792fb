#include "ui/app_state/window_activation.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace velmo::ui::app_state::windows {
namespace {

std::optional<xcb_atom_t> atom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    if (!reply) return std::nullopt;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

// The virtual desktop the window manager keeps the window on; none when it is on all of them or
// the window manager does not say.
std::optional<std::uint32_t> desktop_of(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t desktop) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, desktop, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::uint32_t> found;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
        if (value != 0xFFFFFFFFU) found = value;
    }
    std::free(reply);
    return found;
}

// A request to the window manager, sent to the root window as the EWMH asks.
void send_request(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                  xcb_atom_t type, std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::size_t at = 0;
    for (const std::uint32_t value : data) message.data.data32[at++] = value;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

}  // namespace

void ask_window_manager_to_activate(QWidget* window) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QWindow* handle = window->windowHandle();
    if (!handle || handle->isExposed()) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const auto active = atom(connection, "_NET_ACTIVE_WINDOW");
    const auto wm_desktop = atom(connection, "_NET_WM_DESKTOP");
    const auto current = atom(connection, "_NET_CURRENT_DESKTOP");
    if (!active || !wm_desktop || !current) return;
    const auto id = static_cast<xcb_window_t>(handle->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Window managers do not leave the desktop in sight for an application's activation, so the
    // program goes to the window's desktop first, as a pager would; the user asked for what
    // needs the window (an answer before quitting).
    if (const auto desktop = desktop_of(connection, id, *wm_desktop))
        send_request(connection, root, root, *current, {*desktop, XCB_CURRENT_TIME});
    // Source 2: on the user's behalf.
    send_request(connection, root, id, *active, {2, XCB_CURRENT_TIME, 0});
    xcb_flush(connection);
}

}  // namespace velmo::ui::app_state::windows
