/*
 * Turns an address handed over by the desktop into a filled-in New Connection window or an error
 * notice. open_connection_address() strips and parses the text first and opens a window only once
 * it knows which one is needed. It reaches windows solely through the two functions of
 * AddressHandoff, so a caller can supply others.
 */
#include "ui/welcome/connection_address.h"

#include <QString>

#include "connection_url/address_text.h"
#include "connection_url/parse_address.h"
#include "lib/ascii_case.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/windows.h"
#include "ui/connection_window/connection_window.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::welcome {
namespace {

constexpr std::string_view kPrefix = "velmo://";

bool starts_with_prefix(std::string_view text) {
    // A text shorter than the prefix gives a shorter piece, which does not compare equal.
    return lib::ascii_iequal(text.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace

std::string strip_address_prefix(std::string_view text) {
    std::string trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
    if (starts_with_prefix(trimmed)) trimmed.erase(0, kPrefix.size());
    return trimmed;
}

AddressHandoff default_address_handoff() {
    AddressHandoff handoff;
    handoff.open_welcome_window = []() -> QWidget* {
        app_state::windows::open_welcome_window();
        auto* state = app_state::AppState::global();
        return state ? state->welcome_window().data() : nullptr;
    };
    handoff.fill_new_connection = [](const connection_url::ParsedConnectionAddress& address) {
        app_state::windows::open_connection_window(std::nullopt);
        auto* state = app_state::AppState::global();
        if (!state) return false;
        // The window for a new connection is kept under the empty key, the same value passed to
        // open_connection_window() above.
        auto it = state->connection_windows().find(std::nullopt);
        // The entry may be absent or hold a pointer to a window that is gone; both count as not
        // handed over.
        if (it == state->connection_windows().end() || !it->second) return false;
        auto* window = qobject_cast<connection_window::ConnectionWindow*>(it->second.data());
        if (!window) return false;
        window->use_address({address.kind, connection_url::address_summary(address), address});
        return true;
    };
    return handoff;
}

void open_connection_address(std::string_view text, const AddressHandoff& handoff) {
    auto parsed = connection_url::parse_connection_address(strip_address_prefix(text));
    if (!parsed) {
        // Either function of the handoff may be left unset; the step is then skipped.
        QWidget* window = handoff.open_welcome_window ? handoff.open_welcome_window() : nullptr;
        if (!window) return;
        kit::push_notification(
            window,
            kit::make_notification(kit::ToastKind::Error,
                                   kit::tr("connection.app_state.failed_open_connection_address",
                                           {{"err", parsed.error()}})));
        return;
    }
    // A password in an address handed over from outside never reaches the form.
    parsed->password.reset();
    if (handoff.fill_new_connection) (void)handoff.fill_new_connection(*parsed);
}

}  // namespace velmo::ui::welcome
