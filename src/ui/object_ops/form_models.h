#pragma once

// The decisions of the object-operation forms without a window: the reset-sequence start value,
// the extension search, the rename and copy form's checks and statements, and the preview lines
// of a statement list.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/driver/new_name_check.h"
#include "db/driver/schema_objects.h"
#include "db/driver/sql_with_params.h"

namespace velmo::ui::object_ops {

// Reset sequence: an empty text restarts at START; otherwise a decimal signed 64-bit integer with
// an optional single sign.
struct StartBlank {};
struct StartValue {
    std::int64_t value = 0;
};
struct StartInvalid {};
using StartValueInput = std::variant<StartBlank, StartValue, StartInvalid>;
StartValueInput parse_start_value(std::string_view text);

// The trimmed, lower-cased query matches an entry's name, or failing that its comment.
bool extension_matches(std::string_view query, const db::driver::ExtensionEntry& entry);

// The rename and copy form (modes: 0 rename view, 1 rename materialized view, 2 rename table,
// 3 copy table).
std::string initial_table_name(std::uint8_t mode, const std::string& current);

// What a submitted name leads to: the statements to preview, the copy that still needs the
// driver's statements, or the error text the form shows.
struct RenameStatements {
    std::vector<db::driver::SqlWithParams> statements;
    std::string new_name;
    std::vector<db::driver::NewName> typed_names = {};  // checked by the run before anything runs
};
struct CopyRequest {
    std::string new_name;
};
using TableNameResult = std::expected<std::variant<RenameStatements, CopyRequest>, std::string>;
TableNameResult submit_table_name(std::uint8_t mode, const std::string& schema,
                                  std::uint8_t dialect, const std::string& current,
                                  std::string_view typed);

// A copy's statements as the driver built them, under the typed name.
RenameStatements copy_statements(std::vector<db::driver::SqlWithParams> statements,
                                 std::string new_name);

// Each statement followed by the terminator, split into its lines.
std::vector<std::string> preview_lines(const std::vector<std::string>& statements,
                                       std::string_view terminator);

}  // namespace velmo::ui::object_ops
