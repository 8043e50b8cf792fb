#pragma once

// What the Structure mode shows and runs for where it stands, without a window: the sections an
// engine offers, the toolbar's buttons, the page in place of the grid, what the add and delete
// buttons run, and the row a search lands on.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/structure/draft.h"

namespace velmo::ui::content::structure {

using db::structure::StructureSection;

enum class StructureLoadState : std::uint8_t { NotLoaded, Loading, Loaded, Failed };

// The sections in order: ClickHouse has no foreign keys or triggers; other engines have triggers
// where the driver reads them.
std::vector<StructureSection> offered_sections(db::driver::SqlDialect dialect,
                                               db::driver::DriverCapabilities capabilities);

struct StructureStanding {
    db::driver::SqlDialect dialect = db::driver::kDialectMySql;
    StructureLoadState state = StructureLoadState::NotLoaded;
    bool described = false;  // the table's description is read
    StructureSection section = StructureSection::Columns;
    bool executing = false;
    bool read_only = false;
    bool ddl_empty = true;
};

// Rows can be added, edited and deleted: a loaded, editable section while nothing runs.
bool rows_editable(const StructureStanding& standing);

struct StructureToolbar {
    bool table_options = false;  // ClickHouse, once its options are read, outside the DDL
    bool table_options_enabled = false;
    bool row_buttons = false;  // add and delete
    const char* add_key = "query.structure.add_column";
    bool key_summary = false;
    bool copy_ddl = false;
    bool copy_ddl_enabled = false;
    bool new_trigger = false;
    bool search = false;
    bool operator==(const StructureToolbar&) const = default;
};
StructureToolbar structure_toolbar(const StructureStanding& standing);

// What stands in the body: the status page while reading or after a failure, else the DDL or the
// grid (the grid gives way to `empty_section_key` when the section has no rows).
enum class StructureBody : std::uint8_t { Reading, Failed, Grid, Ddl };
StructureBody structure_body(StructureLoadState state, StructureSection section);
const char* empty_section_key(StructureSection section);

// The delete button of the selected row: Restore for a row marked deleted.
struct DeleteButton {
    const char* text_key;
    const char* icon;
    bool operator==(const DeleteButton&) const = default;
};
DeleteButton delete_button(bool row_marked_deleted);

// What Add runs in an editable section: a draft row, ClickHouse's skip-index form, or the
// warning of an engine that refuses foreign keys.
enum class AddRowRun : std::uint8_t { DraftRow, SkipIndexForm, EngineRefusesForeignKeys };
AddRowRun add_row_run(StructureSection section, db::driver::SqlDialect dialect,
                      const std::optional<std::string>& engine);

// What Delete runs on a row: a ClickHouse skip index is dropped by its own statement and its key
// is the table's sorting options; other rows are marked deleted or restored in the draft.
enum class DeleteRowRun : std::uint8_t { MarkDeleted, Restore, DropSkipIndex, RefuseSortingKey };
DeleteRowRun delete_row_run(StructureSection section, db::driver::SqlDialect dialect,
                            bool primary_index, bool marked_deleted);

// What the pending bar announces: the draft's changes with the open editor's text applied as the
// commit would apply it; a text the rules refuse still leaves something to run or discard.
struct OpenEditor {
    StructureSection section = StructureSection::Columns;
    std::size_t row = 0;
    std::size_t column = 0;
    std::string text;
};
std::size_t pending_change_count(const db::structure::StructureDraft& draft,
                                 const db::driver::TableDescription& table,
                                 const std::string& schema, db::driver::SqlDialect dialect,
                                 db::driver::DriverCapabilities capabilities,
                                 const std::optional<OpenEditor>& editor);

// The first column whose name holds the folded needle, else the first whose type does.
std::optional<std::size_t> search_column(const std::vector<db::driver::ColumnDescription>& columns,
                                         const QString& folded_needle);

}  // namespace velmo::ui::content::structure
