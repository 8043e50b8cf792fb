#pragma once

// Per-kind defaults of the dialog: the hints of the port, database and user inputs, what a change
// of kind writes into them, and filling the inputs from a parsed address.

#include <optional>
#include <span>
#include <string>
#include <string_view>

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
// Redis and Valkey either encrypt or do not: they offer no "Preferred", which stands for Disabled.
bool offers_preferred_ssl(storage::DbKind kind);
storage::SslMode offered_ssl_mode(storage::DbKind kind, storage::SslMode mode);
// The port text after the SSL mode changes from `from` to `to`: a ClickHouse port still at the old
// mode's default follows to the new one's (8123 or 8443); any other port stays.
std::string port_for_ssl_mode(std::string_view port, storage::DbKind kind, storage::SslMode from,
                              storage::SslMode to, storage::RedisMode redis);
// The SQL Server sign-in methods in the order of their menu.
std::span<const storage::SqlServerAuth> sqlserver_auth_choices();

// Switches the inputs to another kind (port, user and SSL mode follow when they held defaults).
void change_kind(FormInputs& inputs, storage::DbKind kind);
// Kind, host, port, user (else the kind's default), database and SSL mode of the address; a
// password in it is dropped, never put into the form.
void fill_from_address(FormInputs& inputs, const connection_url::ParsedConnectionAddress& address);
// The address a clipboard text offers, without its password; none for a text that does not parse
// or has no "://" (a bare file path is too common to be meant as a connection).
std::optional<connection_url::ParsedConnectionAddress> offered_address(std::string_view text);

}  // namespace velmo::ui::connection_modal
