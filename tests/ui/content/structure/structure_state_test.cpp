// What the Structure mode shows and runs for where it stands, without a window.
#include "ui/content/structure/structure_state.h"

#include <gtest/gtest.h>

#include "ui/content/structure/apply_notices.h"
#include "ui/content/structure/draft_history.h"
#include "ui/content/structure/format.h"
#include "ui/content/structure/section_grid.h"
#include "ui/kit/search_fold.h"

namespace velmo::ui::content::structure {
namespace {

using db::driver::kDialectClickHouse;
using db::driver::kDialectMySql;
using db::driver::kDialectPostgres;
using Section = StructureSection;
using State = StructureLoadState;

// The lists are compared element by element, so the order of the sections is pinned as well as
// which are offered. TiDB keeps the MySQL dialect and loses Triggers through its capabilities
// alone, while ClickHouse loses both ForeignKeys and Triggers through its dialect, under the
// default capabilities.
TEST(StructureState, SectionsFollowTheEngine) {
    using V = std::vector<Section>;
    EXPECT_EQ(offered_sections(kDialectMySql, db::driver::kDefaultCapabilities),
              (V{Section::Columns, Section::Indexes, Section::ForeignKeys, Section::Triggers,
                 Section::Ddl}));
    EXPECT_EQ(offered_sections(kDialectMySql, db::driver::kTidbCapabilities),
              (V{Section::Columns, Section::Indexes, Section::ForeignKeys, Section::Ddl}));
    EXPECT_EQ(offered_sections(kDialectClickHouse, db::driver::kDefaultCapabilities),
              (V{Section::Columns, Section::Indexes, Section::Ddl}));
}

// The baseline the cases below start from: a finished load with a description and DDL text. The
// read-only and executing flags keep their defaults, and the editable cases depend on those being
// false.
StructureStanding loaded(Section section, db::driver::SqlDialect dialect = kDialectMySql) {
    StructureStanding s;
    s.dialect = dialect;
    s.state = State::Loaded;
    s.described = true;
    s.section = section;
    // Set explicitly because the DDL cases expect an enabled copy button; the case without text
    // turns only this flag around.
    s.ddl_empty = false;
    return s;
}

// Each case changes one condition of the loaded baseline, so a failure points at the rule that
// moved. Read-only clears both the enabled flag and the row buttons, while a running change takes
// away the row buttons and leaves the toolbar enabled. Triggers and DDL still carry the add-column
// key, although their row buttons are off.
TEST(StructureState, TheToolbarFollowsSectionLoadAndProtection) {
    struct Case {
        const char* name;
        StructureStanding standing;
        // Filled by position in the order listed above the cases, so adding or moving a field of
        // the toolbar struct shifts the meaning of every row in the table.
        StructureToolbar toolbar;
    };
    // Takes the standing by value and hands back the changed copy, which lets a case adjust a
    // fresh baseline inside the initializer list. The generic parameter accepts a different lambda
    // for each case.
    auto with = [](StructureStanding s, auto change) {
        change(s);
        return s;
    };
    // table_options, enabled, row_buttons, add_key, key_summary, copy, copy enabled, trigger,
    // search
    const Case cases[] = {
        {"columns",
         loaded(Section::Columns),
         {false, true, true, "query.structure.add_column", false, false, true, false, true}},
        {"indexes",
         loaded(Section::Indexes),
         {false, true, true, "query.structure.add_index", false, false, true, false, true}},
        {"foreign keys",
         loaded(Section::ForeignKeys),
         {false, true, true, "query.structure.add_foreign_key", false, false, true, false, true}},
        {"triggers",
         loaded(Section::Triggers),
         {false, true, false, "query.structure.add_column", false, false, true, true, true}},
        {"ddl",
         loaded(Section::Ddl),
         {false, true, false, "query.structure.add_column", false, true, true, false, false}},
        {"ddl without text",
         with(loaded(Section::Ddl), [](auto& s) { s.ddl_empty = true; }),
         {false, true, false, "query.structure.add_column", false, true, false, false, false}},
        {"read-only triggers",
         with(loaded(Section::Triggers), [](auto& s) { s.read_only = true; }),
         {false, false, false, "query.structure.add_column", false, false, true, false, true}},
        {"read-only columns",
         with(loaded(Section::Columns), [](auto& s) { s.read_only = true; }),
         {false, false, false, "query.structure.add_column", false, false, true, false, true}},
        {"running",
         with(loaded(Section::Columns), [](auto& s) { s.executing = true; }),
         {false, true, false, "query.structure.add_column", false, false, true, false, true}},
        {"reading",
         with(loaded(Section::Columns),
              [](auto& s) {
                  // State and description change together, since a table still being read has
                  // nothing to describe. The copy button is then disabled, though the section and
                  // its search box stay as they were.
                  s.state = State::Loading;
                  s.described = false;
              }),
         {false, true, false, "query.structure.add_column", false, false, false, false, true}},
        {"clickhouse columns",
         loaded(Section::Columns, kDialectClickHouse),
         {true, true, true, "query.structure.add_column", true, false, true, false, true}},
        {"clickhouse ddl",
         loaded(Section::Ddl, kDialectClickHouse),
         {false, true, false, "query.structure.add_column", false, true, true, false, false}},
        {"clickhouse read-only",
         with(loaded(Section::Indexes, kDialectClickHouse), [](auto& s) { s.read_only = true; }),
         {true, false, false, "query.structure.add_index", true, false, true, false, true}},
        {"clickhouse failed",
         with(loaded(Section::Columns, kDialectClickHouse),
              [](auto& s) {
                  // A loaded ClickHouse table shows its table options and key summary in the
                  // Columns section; after a failed load both are gone, because there is no
                  // description to take them from.
                  s.state = State::Failed;
                  s.described = false;
              }),
         {false, true, false, "query.structure.add_column", false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        const auto toolbar = structure_toolbar(c.standing);
        EXPECT_EQ(toolbar, c.toolbar) << c.name;
        // Compares the characters of the key, and on a mismatch prints both keys as text beside
        // the case's name.
        EXPECT_STREQ(toolbar.add_key, c.toolbar.add_key) << c.name;
    }
}

// Four conditions have to hold at once: the table is loaded, it is described, the section has
// editable rows, and nothing is executing. Triggers and DDL fail on the section alone, even with
// everything else in place.
TEST(StructureState, RowsAreEditableInALoadedEditableSectionWhileNothingRuns) {
    EXPECT_TRUE(rows_editable(loaded(Section::Columns)));
    EXPECT_TRUE(rows_editable(loaded(Section::ForeignKeys)));
    EXPECT_FALSE(rows_editable(loaded(Section::Triggers)));
    EXPECT_FALSE(rows_editable(loaded(Section::Ddl)));
    auto running = loaded(Section::Columns);
    running.executing = true;
    EXPECT_FALSE(rows_editable(running));
    // The state stays Loaded here, so only the missing description can make the answer false.
    auto undescribed = loaded(Section::Columns);
    undescribed.described = false;
    EXPECT_FALSE(rows_editable(undescribed));
}

// The load state decides first and the section matters only once loaded: DDL gives Reading, Failed
// or Ddl depending on the state. A table that was never asked for reads the same as one being
// loaded.
TEST(StructureState, TheBodyAndTheEmptySectionText) {
    EXPECT_EQ(structure_body(State::NotLoaded, Section::Columns), StructureBody::Reading);
    EXPECT_EQ(structure_body(State::Loading, Section::Ddl), StructureBody::Reading);
    EXPECT_EQ(structure_body(State::Failed, Section::Ddl), StructureBody::Failed);
    EXPECT_EQ(structure_body(State::Loaded, Section::Ddl), StructureBody::Ddl);
    EXPECT_EQ(structure_body(State::Loaded, Section::Indexes), StructureBody::Grid);
    EXPECT_STREQ(empty_section_key(Section::Columns), "query.structure.no_columns");
    EXPECT_STREQ(empty_section_key(Section::Indexes), "query.structure.no_indexes");
    EXPECT_STREQ(empty_section_key(Section::ForeignKeys), "query.structure.no_foreign_keys");
    EXPECT_STREQ(empty_section_key(Section::Triggers), "query.structure.no_triggers");
}

TEST(StructureState, WhatAddAndDeleteRun) {
    EXPECT_EQ(add_row_run(Section::Columns, kDialectClickHouse, std::nullopt), AddRowRun::DraftRow);
    // A ClickHouse index goes through a form of its own instead of an editable draft row, whereas
    // a ClickHouse column is drafted in the grid like any other.
    EXPECT_EQ(add_row_run(Section::Indexes, kDialectClickHouse, std::nullopt),
              AddRowRun::SkipIndexForm);
    // The engine name matters only for foreign keys: MyISAM takes a new index as a draft row but
    // refuses a foreign key, since it does not enforce them. With no engine name, as on Postgres,
    // nothing is refused.
    EXPECT_EQ(add_row_run(Section::Indexes, kDialectMySql, "MyISAM"), AddRowRun::DraftRow);
    EXPECT_EQ(add_row_run(Section::ForeignKeys, kDialectMySql, "MyISAM"),
              AddRowRun::EngineRefusesForeignKeys);
    EXPECT_EQ(add_row_run(Section::ForeignKeys, kDialectMySql, "InnoDB"), AddRowRun::DraftRow);
    EXPECT_EQ(add_row_run(Section::ForeignKeys, kDialectPostgres, std::nullopt),
              AddRowRun::DraftRow);

    struct Case {
        Section section;
        db::driver::SqlDialect dialect;
        bool primary;
        bool deleted;
        DeleteRowRun run;
    };
    // A row already marked deleted is restored. Otherwise ClickHouse indexes split on the primary
    // flag: the sorting key is refused and a skip index is dropped by a run of its own. The same
    // primary flag on MySQL leads to an ordinary deletion mark.
    const Case cases[] = {
        {Section::Columns, kDialectMySql, false, false, DeleteRowRun::MarkDeleted},
        {Section::Columns, kDialectMySql, false, true, DeleteRowRun::Restore},
        {Section::Indexes, kDialectMySql, true, false, DeleteRowRun::MarkDeleted},
        {Section::Indexes, kDialectClickHouse, false, false, DeleteRowRun::DropSkipIndex},
        {Section::Indexes, kDialectClickHouse, true, false, DeleteRowRun::RefuseSortingKey},
        {Section::Columns, kDialectClickHouse, false, true, DeleteRowRun::Restore},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delete_row_run(c.section, c.dialect, c.primary, c.deleted), c.run)
            << static_cast<int>(c.section) << " " << int(c.dialect) << c.primary << c.deleted;
    // The button names what the next click does, so a row already deleted offers Restore.
    EXPECT_EQ(delete_button(true), (DeleteButton{"query.structure.restore", "icons/undo-2.svg"}));
    EXPECT_EQ(delete_button(false), (DeleteButton{"query.structure.delete", "icons/trash.svg"}));
}

TEST(StructureState, ASearchFindsANameBeforeAType) {
    std::vector<db::driver::ColumnDescription> columns(3);
    columns[0].name = "id";
    columns[0].column_type = "integer";
    columns[1].name = "Straße";
    columns[1].column_type = "text";
    columns[2].name = "notes";
    columns[2].column_type = "IDENTITY";
    struct Case {
        QString needle;
        std::optional<std::size_t> row;
    };
    // "STRASSE" finds "Straße" because folding turns ß into ss. "ident" is in no name and reaches
    // row 2 through its type, IDENTITY. "id" occurs in that type too, yet the answer is row 0,
    // whose name it is.
    const Case cases[] = {
        {"id", 0},
        {"STRASSE", 1},
        {"straße", 1},
        {"TEXT", 1},
        {"notes", 2},
        {"ident", 2},
        {"missing", std::nullopt},
    };
    // The caller folds the needle while the columns are passed as they were read, so the search
    // has to fold names and types itself.
    for (const auto& c : cases)
        EXPECT_EQ(search_column(columns, kit::search_fold(c.needle)), c.row)
            << c.needle.toStdString();
}

TEST(StructureState, ToggleCellsAndEditorSuggestions) {
    EXPECT_TRUE(is_toggle_cell(Section::Columns, db::structure::kColumnNullable));
    EXPECT_TRUE(is_toggle_cell(Section::Indexes, db::structure::kIndexUnique));
    EXPECT_FALSE(is_toggle_cell(Section::Columns, db::structure::kColumnType));
    // Column numbers mean something only together with their section: the number of the Unique
    // cell is no toggle under foreign keys.
    EXPECT_FALSE(is_toggle_cell(Section::ForeignKeys, db::structure::kIndexUnique));
    db::driver::TableDescription table;
    table.columns.columns.resize(1);
    table.columns.columns[0].name = "id";
    table.columns.columns[0].column_type = "int";
    // An empty draft over a table of one column, so row 0 is the loaded column with no change on
    // it.
    const db::structure::StructureDraft draft;
    EXPECT_FALSE(editor_suggestions(draft, Section::Columns, table, "", kDialectMySql, 0,
                                    db::structure::kColumnType)
                     .empty());
    EXPECT_TRUE(editor_suggestions(draft, Section::Columns, table, "", kDialectMySql, 0,
                                   db::structure::kColumnName)
                    .empty());
    EXPECT_TRUE(editor_suggestions(draft, Section::Indexes, table, "", kDialectMySql, 0,
                                   db::structure::kColumnType)
                    .empty());
}

TEST(StructureState, AnOpenEditorCountsAsTheCommitWouldCountIt) {
    db::driver::TableDescription table;
    table.columns.columns.resize(1);
    table.columns.columns[0].name = "id";
    table.columns.columns[0].column_type = "int";
    db::structure::StructureDraft draft;
    // Captures the draft by reference, so the last count below sees the changes made to it after
    // the lambda was created.
    const auto count = [&](const std::optional<OpenEditor>& editor) {
        return pending_change_count(draft, table, "", kDialectMySql,
                                    db::driver::kDefaultCapabilities, editor);
    };
    EXPECT_EQ(count(std::nullopt), 0u);
    // The draft is still empty; the one change is the editor's text, bigint, against the loaded
    // int.
    EXPECT_EQ(count(OpenEditor{Section::Columns, 0, db::structure::kColumnType, "bigint"}), 1u);
    EXPECT_EQ(count(OpenEditor{Section::Columns, 0, db::structure::kColumnName, ""}), 1u)
        << "a refused text still leaves something to discard";
    // One deleted column and one new one make two changes, even though the new column has not been
    // given a name.
    draft.deleted_columns = {0};
    draft.new_columns.resize(1);
    EXPECT_EQ(count(std::nullopt), 2u);
}

TEST(StructureState, ThePreviewAndAFailedPlanning) {
    db::structure::TableChangePlan plan;
    plan.statements = {"ALTER TABLE t ADD c int", "ALTER TABLE t DROP d"};
    // Statements that run after the commit are listed last, so the preview holds two plus one
    // entries in the order they run.
    plan.after_commit = {"PRAGMA foreign_key_check"};
    EXPECT_EQ(preview_statements(plan),
              (QStringList{"ALTER TABLE t ADD c int", "ALTER TABLE t DROP d",
                           "PRAGMA foreign_key_check"}));
    // The second field picks the kind of notice: false, a change that was refused, gives a
    // warning, and true, a table that could not be read, gives an error.
    db::structure::PlanFailure refused{db::driver::DbError::query("a view depends on it"), false};
    EXPECT_EQ(plan_failure_notice(refused).first, kit::ToastKind::Warning);
    db::structure::PlanFailure unread{db::driver::DbError::query("the table is gone"), true};
    EXPECT_EQ(plan_failure_notice(unread).first, kit::ToastKind::Error);
    EXPECT_EQ(plan_failure_notice(unread).second, QString::fromStdString(unread.display()));
}

TEST(StructureState, TheClickHouseDefinitionShowsTheSetClauses) {
    db::driver::TableOptions options;
    options.order_by = "id";
    // Present but empty, which counts as not set: three options are assigned and two entries come
    // out.
    options.partition_by = "";
    options.sample_by = "intHash32(id)";
    const auto definition = format::clickhouse_definition(options);
    // Stops the test here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(definition.size(), 2u);
    EXPECT_EQ(definition[0].first,
              format::clickhouse_option_label(format::ClickHouseTableOption::OrderBy));
    EXPECT_EQ(definition[0].second, "id");
    EXPECT_EQ(definition[1].first,
              format::clickhouse_option_label(format::ClickHouseTableOption::SampleBy));
    EXPECT_EQ(definition[1].second, "intHash32(id)");
    EXPECT_TRUE(format::clickhouse_definition({}).empty());
}

TEST(DraftHistory, EachChangeIsOneUndoStepWithinTheLimit) {
    DraftHistory history;
    EXPECT_FALSE(history.undo());
    db::structure::StructureDraft one;
    one.deleted_columns = {0};
    EXPECT_TRUE(history.commit(one));
    // A draft equal to the current one is turned down and the size stays at one, so an edit that
    // changes nothing costs no undo.
    EXPECT_FALSE(history.commit(one)) << "the same draft is no step";
    EXPECT_EQ(history.size(), 1u);
    db::structure::StructureDraft two = one;
    two.deleted_columns.insert(1);
    EXPECT_TRUE(history.commit(two));
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(history.draft(), one);
    // The second undo returns to the empty draft the history started with, which is no step
    // itself, so nothing is left to undo.
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(history.draft(), db::structure::StructureDraft{});
    EXPECT_FALSE(history.can_undo());

    // Each draft deletes a different column and so differs from the one before it. All of them
    // count as steps, five more than the limit, and the size still ends at the limit.
    for (std::size_t i = 0; i < DraftHistory::kLimit + 5; ++i) {
        db::structure::StructureDraft next;
        next.deleted_columns = {i};
        history.commit(next);
    }
    EXPECT_EQ(history.size(), DraftHistory::kLimit);
    // Clearing drops the current draft along with the steps, leaving the history as if newly made.
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(history.draft(), db::structure::StructureDraft{});
}

}  // namespace
}  // namespace velmo::ui::content::structure
