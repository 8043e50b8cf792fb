#pragma once

// The one-field Extended JSON forms ({ $oid: ... }, { $date: ... }), for the value reader, which
// recognises them before it encodes the document.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/mongo/shell/value.h"

namespace velmo::db::mongo::shell {

// None when `name` is no Extended JSON form; else the value it stands for or a message.
std::optional<std::expected<Value, std::string>> extended_json_form(std::string_view name,
                                                                    const Value& value);

}  // namespace velmo::db::mongo::shell
