#pragma once

// The import dialog's rules that need no widget: the default column mapping, required columns,
// the new table's checks, and the texts the dialog composes (policy lines, notes, outcome
// messages, sizes, durations).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/table_catalog.h"
#include "storage/connection_enums.h"
#include "ui/kit/duration_text.h"

namespace velmo::ui::import_dialog {

enum class ConflictPolicy : std::uint8_t { Fail = 0, Skip = 1, Update = 2, Replace = 3 };
enum class OnErrorChoice : std::uint8_t { Stop = 0, SkipAndContinue = 1 };

// One entry per table column: the CSV column feeding it, or none.
using ColumnMapping = std::vector<std::optional<std::size_t>>;

// By trimmed header name (ASCII letters without regard to case) or, without a header, by position.
ColumnMapping auto_map_columns(const std::vector<db::driver::ColumnDescription>& columns,
                               const std::vector<std::string>& csv_names, bool has_header);
// Not nullable, no default, not filled by the engine (auto-increment or identity).
bool column_is_required(const db::driver::ColumnDescription& column);
std::vector<std::string> required_unmapped_columns(
    const std::vector<db::driver::ColumnDescription>& columns, const ColumnMapping& mapping);
// Key columns that no CSV column feeds; none for Fail.
std::vector<std::string> key_unmapped_columns(
    ConflictPolicy policy, const std::vector<std::string>& key,
    const std::vector<db::driver::ColumnDescription>& columns, const ColumnMapping& mapping);
// Generated columns take no values.
bool is_generated_column(const db::driver::ColumnDescription& column);
// Whether the table's storage engine keeps transactions: none reported, or InnoDB.
bool engine_is_transactional(const std::optional<std::string>& engine);

// One definition of a new table's column as the checks read it (texts already trimmed).
struct NewColumnCheck {
    std::string name;
    std::string type;
    bool include = true;
};
// The first problem of a new table's definition, or none.
std::optional<std::string> new_table_problem(std::string_view table_name,
                                             const std::vector<NewColumnCheck>& columns);

// Texts.
std::string policy_label(ConflictPolicy policy);
std::string on_error_label(OnErrorChoice choice);
std::string policy_description(storage::DbKind kind, ConflictPolicy policy);
std::string on_error_description(OnErrorChoice choice, bool transactional);
// The write confirmation's description, by the on-error choice and what can be undone.
std::string confirm_description(bool skip, bool connection_tx, bool engine_tx);
std::string cancelled_message(bool rolled_back);
std::string sentence_join(std::string_view first, std::string_view second);
std::string size_text(std::uint64_t bytes);
using kit::elapsed_text;
std::string display_path(const std::string& path, const std::optional<std::string>& home);
std::string thousands(std::uint64_t value);
std::string trimmed(std::string_view text);

}  // namespace velmo::ui::import_dialog
