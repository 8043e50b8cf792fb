#pragma once

// The server's text of the built-in types whose binary form is neither a number nor text:
// full-text vectors and queries, object-identifier aliases, xid8, LSNs, MAC addresses, the
// geometric types, jsonpath and snapshots. Their input takes this text back unchanged.

#include <optional>
#include <string_view>

#include "db/postgres/value_decoded.h"

namespace velmo::db::postgres::value {

// None when `oid` is not one of these types.
std::optional<Decoded<std::string>> builtin_text(Oid oid, std::string_view bytes);
// The same for the types of common extensions (hstore, ltree and its queries), by type name.
std::optional<Decoded<std::string>> extension_text(std::string_view type_name,
                                                   std::string_view bytes);

}  // namespace velmo::db::postgres::value
