/*
 * Decides whether an edit may go ahead and, if not, which notice explains it. The checks read only
 * the EditState passed in and return at the first reason found, so their order decides which
 * notice is seen. general_refusal() covers the state of the tab, while the column and engine
 * checks add limits that need the loaded structure. Those two let the edit pass while the
 * structure is missing, so they rely on general_refusal() having been asked first.
 */
#include "ui/content/table_tab/edit_checks.h"

#include <algorithm>

#include "db/clickhouse/value_check.h"
#include "ui/content/editing/read_only_reason.h"

namespace velmo::ui::content::table_tab {

std::optional<EditRefusal> general_refusal(const EditState& state) {
    // The rows stay on screen while a page loads, a commit or a structure change runs: an edit
    // made on them then would be lost, and the press says so rather than doing nothing.
    if (state.loading) return EditRefusal{kit::ToastKind::Info, "table.msg.rows_loading", {}, {}};
    if (state.committing)
        return EditRefusal{kit::ToastKind::Info, "table.msg.commit_running", {}, {}};
    if (state.structure_running)
        return EditRefusal{kit::ToastKind::Info, "table.msg.structure_running", {}, {}};
    // The default refusal has an empty text key, so the edit is stopped without a notice.
    if (!state.has_table) return EditRefusal{};
    if (state.read_only)
        return EditRefusal{kit::ToastKind::Warning, "table.msg.read_only_data", {}, {}};
    // This has to come before the key check: until the structure is loaded an empty key list does
    // not mean that the table has no key.
    if (!state.structure_loaded)
        return EditRefusal{kit::ToastKind::Info, "table.msg.checking_schema", {}, {}};
    if (state.key_columns.empty()) {
        // ClickHouse locates rows by their values; floats and composite values cannot do it.
        return EditRefusal{kit::ToastKind::Warning,
                           state.dialect == db::driver::kDialectClickHouse
                               ? "table.msg.no_locate_column"
                               : "table.msg.no_primary_key",
                           {},
                           {}};
    }
    return std::nullopt;
}

// These are the first three conditions of general_refusal(); a new passing state has to be added
// in both places.
bool refusal_passes(const EditState& state) {
    return state.loading || state.committing || state.structure_running;
}

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

std::optional<EditRefusal> read_only_column_refusal(const EditState& state,
                                                    const std::string& column) {
    if (!state.structure_loaded) return std::nullopt;
    auto reason =
        editing::read_only_reason(state.dialect, state.read_only_columns, state.generated_columns,
                                  state.read_only_described, column);
    if (!reason) return std::nullopt;
    return EditRefusal{
        kit::ToastKind::Warning, std::move(reason->text_key), {}, std::move(reason->type)};
}

std::optional<EditRefusal> engine_refusal(const EditState& state, EngineEdit edit,
                                          const std::string* column) {
    if (state.dialect != db::driver::kDialectClickHouse || !state.structure_loaded)
        return std::nullopt;
    // An unknown engine is looked up under an empty name, and the same empty name goes into the
    // notice.
    const std::string engine = state.engine.value_or("");
    const auto can = db::clickhouse::engine_capabilities(engine);
    const auto refuse = [&](const char* key) {
        return EditRefusal{kit::ToastKind::Warning, key, engine, {}};
    };
    switch (edit) {
        case EngineEdit::Delete:
            if (!can.remove) return refuse("table.msg.engine_no_delete");
            return std::nullopt;
        case EngineEdit::Insert:
            if (!can.insert) return refuse("table.msg.engine_no_insert");
            return std::nullopt;
        case EngineEdit::Update:
            if (!can.update) return refuse("table.msg.engine_no_update");
            // The column is checked only after the engine allows updates, so an engine that allows
            // none gives its own reason. A null column asks about the engine alone.
            if (column && listed(state.read_only_columns, *column))
                return refuse("table.msg.readonly_column");
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velmo::ui::content::table_tab
