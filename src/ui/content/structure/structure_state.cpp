/*
 * Decides, as functions that keep no state of their own, which sections, buttons and body page
 * stand for a given state and what a press of Add or Delete leads to. The view packs its fields
 * into a StructureStanding, shows the toolbar and body it gets back, and switches on the returned
 * run values. Texts come back as translation keys, so translating them stays with the caller.
 */
#include "ui/content/structure/structure_state.h"

#include <algorithm>

#include "ui/kit/search_fold.h"

namespace velmo::ui::content::structure {

namespace {

bool is_clickhouse(db::driver::SqlDialect dialect) {
    return dialect == db::driver::kDialectClickHouse;
}

}  // namespace

std::vector<StructureSection> offered_sections(db::driver::SqlDialect dialect,
                                               db::driver::DriverCapabilities capabilities) {
    // Columns is always in the list, which lets the view fall back to it. ClickHouse yields
    // Columns, Indexes, Ddl; another engine whose driver reads triggers yields all five in this
    // order.
    std::vector<StructureSection> out{StructureSection::Columns, StructureSection::Indexes};
    if (!is_clickhouse(dialect)) out.push_back(StructureSection::ForeignKeys);
    if (!is_clickhouse(dialect) && capabilities.triggers())
        out.push_back(StructureSection::Triggers);
    out.push_back(StructureSection::Ddl);
    return out;
}

// Read-only plays no part in this test: the view asks for it separately and answers with a
// warning, while a false from here makes it return without a word.
bool rows_editable(const StructureStanding& standing) {
    return standing.state == StructureLoadState::Loaded && standing.described &&
           !standing.executing && db::structure::editable_section(standing.section);
}

StructureToolbar structure_toolbar(const StructureStanding& s) {
    StructureToolbar out;
    const bool loaded = s.state == StructureLoadState::Loaded;
    // The form opens from the loaded options: before they are read the button could not act.
    out.table_options =
        is_clickhouse(s.dialect) && loaded && s.described && s.section != StructureSection::Ddl;
    out.table_options_enabled = !s.read_only;
    out.row_buttons =
        loaded && db::structure::editable_section(s.section) && !s.executing && !s.read_only;
    out.add_key = s.section == StructureSection::Indexes       ? "query.structure.add_index"
                  : s.section == StructureSection::ForeignKeys ? "query.structure.add_foreign_key"
                                                               : "query.structure.add_column";
    // Tied to table_options because that flag already requires the description, which the view
    // dereferences to fill the summary.
    out.key_summary = out.table_options;
    out.copy_ddl = s.section == StructureSection::Ddl;
    // An empty DDL leaves the button visible in its section but disabled.
    out.copy_ddl_enabled = loaded && !s.ddl_empty;
    out.new_trigger = s.section == StructureSection::Triggers && !s.read_only;
    out.search = s.section != StructureSection::Ddl;
    return out;
}

StructureBody structure_body(StructureLoadState state, StructureSection section) {
    switch (state) {
        // A load that has not begun shows the same page as one that is running.
        case StructureLoadState::NotLoaded:
        case StructureLoadState::Loading:
            return StructureBody::Reading;
        case StructureLoadState::Failed:
            return StructureBody::Failed;
        case StructureLoadState::Loaded:
            break;
    }
    return section == StructureSection::Ddl ? StructureBody::Ddl : StructureBody::Grid;
}

const char* empty_section_key(StructureSection section) {
    switch (section) {
        case StructureSection::Columns:
            return "query.structure.no_columns";
        case StructureSection::Indexes:
            return "query.structure.no_indexes";
        case StructureSection::ForeignKeys:
            return "query.structure.no_foreign_keys";
        // Ddl would land here too, but its body is never the grid, so the view does not ask for
        // it.
        default:
            return "query.structure.no_triggers";
    }
}

DeleteButton delete_button(bool row_marked_deleted) {
    if (row_marked_deleted) return {"query.structure.restore", "icons/undo-2.svg"};
    return {"query.structure.delete", "icons/trash.svg"};
}

AddRowRun add_row_run(StructureSection section, db::driver::SqlDialect dialect,
                      const std::optional<std::string>& engine) {
    // ClickHouse skip indexes are added by their own statement, never as draft rows.
    if (section == StructureSection::Indexes && is_clickhouse(dialect))
        return AddRowRun::SkipIndexForm;
    if (section == StructureSection::ForeignKeys &&
        !db::structure::engine_supports_foreign_keys(engine))
        return AddRowRun::EngineRefusesForeignKeys;
    return AddRowRun::DraftRow;
}

// For a ClickHouse index primary_index decides and marked_deleted is ignored; elsewhere it is the
// reverse.
DeleteRowRun delete_row_run(StructureSection section, db::driver::SqlDialect dialect,
                            bool primary_index, bool marked_deleted) {
    if (section == StructureSection::Indexes && is_clickhouse(dialect))
        return primary_index ? DeleteRowRun::RefuseSortingKey : DeleteRowRun::DropSkipIndex;
    return marked_deleted ? DeleteRowRun::Restore : DeleteRowRun::MarkDeleted;
}

// Names are searched in full before types, so a name further down beats a type higher up: with
// note of type date in row 0 and date_id of type int in row 1, the needle date lands on row 1.
std::optional<std::size_t> search_column(const std::vector<db::driver::ColumnDescription>& columns,
                                         const QString& folded_needle) {
    auto find = [&](auto field) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (kit::search_holds(QString::fromStdString(field(columns[i])), folded_needle))
                return i;
        return std::nullopt;
    };
    if (auto row = find([](const auto& c) { return c.name; })) return row;
    return find([](const auto& c) { return c.column_type; });
}

std::size_t pending_change_count(const db::structure::StructureDraft& draft,
                                 const db::driver::TableDescription& table,
                                 const std::string& schema, db::driver::SqlDialect dialect,
                                 db::driver::DriverCapabilities capabilities,
                                 const std::optional<OpenEditor>& editor) {
    const std::size_t count = db::structure::change_count(draft);
    if (!editor) return count;
    // The edit is tried on a copy, so counting leaves the caller's draft as it was.
    db::structure::StructureDraft copy = draft;
    if (db::structure::edit_cell(copy, editor->section, table, schema, dialect, capabilities,
                                 editor->row, editor->column, editor->text))
        return db::structure::change_count(copy);
    // A refused text adds nothing to the count but keeps it from being zero: an empty draft gives
    // 1, a draft with three changes still gives 3.
    return std::max<std::size_t>(count, 1);
}

}  // namespace velmo::ui::content::structure
