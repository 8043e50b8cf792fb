#pragma once

// Whether a table tab's rows may be edited now, and what the table's engine lets an edit do,
// without a window: each refusal is the notice that says why (none for a tab without its table).

#include <optional>
#include <string>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/driver/table_catalog.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::table_tab {

// What the tab knows when an edit is asked for.
struct EditState {
    bool loading = false;
    bool committing = false;
    bool structure_running = false;
    bool has_table = false;
    bool read_only = false;
    bool structure_loaded = false;
    db::driver::SqlDialect dialect = db::driver::kDialectSqlite;
    // The columns that locate a row (the row locator, else the primary key).
    std::vector<std::string> key_columns;
    std::optional<std::string> engine;
    // The columns an update never changes.
    std::vector<std::string> read_only_columns;
    // Of those, the ones whose values the server computes (none on ClickHouse, which says why
    // by its own rule).
    std::vector<std::string> generated_columns;
    // How those columns are described, to say why they never change.
    std::vector<db::driver::ColumnDescription> read_only_described;
};

// What an edit does to the table, for the engine's limits.
enum class EngineEdit : std::uint8_t { Update = 0, Delete = 1, Insert = 2 };

struct EditRefusal {
    kit::ToastKind kind = kit::ToastKind::Warning;
    std::string text_key;  // empty: refused without a notice
    std::string engine;    // the %{engine} of the text
    std::string type;      // the %{type} of the text
};

// The checks every edit passes first, in order: a running page load, commit or structure
// change, a read-only
// connection, a structure not loaded yet and a table without key columns say why; a tab without
// its table refuses silently.
std::optional<EditRefusal> general_refusal(const EditState& state);
// Whether what refuses an edit now ends by itself: a page load, a commit or a structure change.
bool refusal_passes(const EditState& state);

// The engine's limits: on ClickHouse, once the structure is loaded, the table engine's
// capabilities, and for an update of `column` the columns an update never changes. Every other
// engine allows everything.
std::optional<EditRefusal> engine_refusal(const EditState& state, EngineEdit edit,
                                          const std::string* column = nullptr);

// On the other engines, once the structure is loaded, why a loaded row's `column` is never
// changed: the server computes or numbers its values, or the grid reads it as text the server
// converts. None for a column that may change.
std::optional<EditRefusal> read_only_column_refusal(const EditState& state,
                                                    const std::string& column);

}  // namespace velmo::ui::content::table_tab
