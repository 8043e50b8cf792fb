#pragma once

// Connection addresses the desktop hands to the program ("velmo://postgres://…" or a bare
// address): each opens the New Connection window filled in from it, without its password, or
// tells the user in the welcome window why it cannot be used.

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "connection_url/parsed_address.h"

namespace velmo::ui::welcome {

// Trimmed, with one leading "velmo://" (any letter case) taken off.
std::string strip_address_prefix(std::string_view text);

struct AddressHandoff {
    // The welcome window, opened or activated; null when it could not be.
    std::function<QWidget*()> open_welcome_window;
    // Hands the address to the New Connection window, opened or activated; false when none.
    std::function<bool(const connection_url::ParsedConnectionAddress& address)> fill_new_connection;
};

// The application's windows.
AddressHandoff default_address_handoff();

void open_connection_address(std::string_view text,
                             const AddressHandoff& handoff = default_address_handoff());

}  // namespace velmo::ui::welcome
