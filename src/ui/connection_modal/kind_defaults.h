#pragma once

// Per-kind defaults of the dialog: the hints of the port, database and user inputs, what a change
// of kind writes into them, and filling the inputs from a parsed address.

#include <string>

#include "connection_url/parsed_address.h"
#include "ui/connection_modal/form_inputs.h"

namespace velmo::ui::connection_modal {

// The port hint; empty for the file engines.
std::string default_port_text(storage::DbKind kind, storage::SslMode ssl, storage::RedisMode redis);
// The user a change of kind writes: root, postgres, default, sa or empty.
std::string default_user(storage::DbKind kind);
std::string database_placeholder(storage::DbKind kind);
std::string user_placeholder(storage::DbKind kind, storage::SqlServerAuth auth);

std::string sqlserver_auth_label(storage::SqlServerAuth auth);
// The line under the SSL mode choice.
std::string ssl_mode_hint(storage::DbKind kind, storage::SslMode mode);

// Switches the inputs to another kind (port, user and SSL mode follow when they held defaults).
void change_kind(FormInputs& inputs, storage::DbKind kind);
// Kind, host, port, user (else the kind's default), database and SSL mode of the address; a
// password in it is dropped, never put into the form.
void fill_from_address(FormInputs& inputs, const connection_url::ParsedConnectionAddress& address);

}  // namespace velmo::ui::connection_modal
