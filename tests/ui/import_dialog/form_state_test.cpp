/*
 * Feeds plain values to the functions behind the import form and compares the texts, flags and
 * pages they return, so no dialog, file or database is opened. The expected texts are partly
 * written out in English and partly looked up through the translation table, which is why the
 * fixture fixes the locale before a case runs. Larger functions are driven by tables of cases,
 * with the inputs in the message of a failed check. Many results are optional strings, where no
 * value, an empty text and a filled text mean three different things.
 */
#include "ui/import_dialog/form_state.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::import_dialog {
namespace {

using db::driver::ColumnDescription;

class FormState : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
};

TEST_F(FormState, FileLineAndImportButtonCountOnlyAShortFile) {
    // A missing part takes its separator with it: with neither row count nor size, the encoding
    // stands alone. A count of 0 is still a known count and is shown as "0 rows".
    EXPECT_EQ(file_meta_text(12, 2048, "UTF-8"),
              "12 rows \u00b7 " + size_text(2048) + " \u00b7 UTF-8");
    EXPECT_EQ(file_meta_text(std::nullopt, std::nullopt, "Latin-1"), "Latin-1");
    EXPECT_EQ(file_meta_text(0, std::nullopt, "UTF-8"), "0 rows \u00b7 UTF-8");
    transfer::csv_import::CsvPreview preview;
    // One row less than the preview can hold means the file ended inside the preview, so the
    // number is the file's exact row count. No preview at all gives no count either, and the
    // button then reads plain "Import".
    preview.rows.resize(kPreviewRows - 1);
    EXPECT_EQ(short_rows(&preview), kPreviewRows - 1);
    preview.rows.resize(kPreviewRows);
    EXPECT_EQ(short_rows(&preview), std::nullopt);  // there may be more past the preview
    EXPECT_EQ(short_rows(nullptr), std::nullopt);
    EXPECT_EQ(import_button_label(12), "Import 12 rows");
    EXPECT_EQ(import_button_label(std::nullopt), "Import");
    // Each line-break character gets a mark of its own, so "\r\n" becomes two marks and a lone
    // "\n" one. The accented text below checks that multi-byte characters pass through unchanged.
    EXPECT_EQ(one_line("a\r\nb\nc"), "a\u23ce\u23ceb\u23cec");
    EXPECT_EQ(one_line("\u00e9t\u00e9"), "\u00e9t\u00e9");
}

// The note has three states: no value leaves the choices usable, an empty text turns them off with
// nothing to say, and a filled text turns them off and tells why.
TEST_F(FormState, ExistingRowChoicesAreOffWithTheirReason) {
    const std::string unsupported = "This database cannot handle existing rows";
    struct Case {
        storage::DbKind kind;
        bool loaded;
        bool has_key;
        std::optional<std::string> note;  // "?" stands for the no-key text
    };
    // The engine is judged before the table's structure: Redis gets its reason although nothing is
    // loaded yet. Postgres without a loaded structure gives the empty note, even with a key, and
    // once loaded it needs the key.
    const Case cases[] = {
        {storage::DbKind::ClickHouse, true, true, unsupported},
        {storage::DbKind::Redis, false, false, unsupported},
        {storage::DbKind::Postgres, false, true, ""},
        {storage::DbKind::Postgres, true, false, "?"},
        {storage::DbKind::Sqlite, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto note = conflict_note(c.kind, c.loaded, c.has_key);
        // An expected note without a value compares unequal to "?", so the Sqlite case takes the
        // other branch.
        if (c.note == "?") {
            ASSERT_TRUE(note);
            EXPECT_EQ(*note, lib::i18n::t("admin.import_dialog.conflict_no_primary_key"));
        } else {
            // Compares the optionals themselves, as no value and an empty text must not pass for
            // each other.
            EXPECT_EQ(note, c.note) << static_cast<int>(c.kind) << c.loaded << c.has_key;
        }
    }
    const std::optional<std::string> reason = unsupported;
    // Fail stays open when a reason is given, while Skip takes that reason over. With the second
    // argument true the result is the empty text for Fail too, and a given reason is not repeated.
    EXPECT_EQ(policy_reason(ConflictPolicy::Fail, false, reason), std::nullopt);
    EXPECT_EQ(policy_reason(ConflictPolicy::Skip, false, reason), unsupported);
    EXPECT_EQ(policy_reason(ConflictPolicy::Replace, false, std::nullopt), std::nullopt);
    EXPECT_EQ(policy_reason(ConflictPolicy::Fail, true, std::nullopt), "");
    EXPECT_EQ(policy_reason(ConflictPolicy::Update, true, reason), "");
    const auto tx = lib::i18n::t("admin.import_dialog.clear_before_import_desc_tx");
    const auto plain = lib::i18n::t("admin.import_dialog.clear_before_import_desc");
    // The transaction wording needs both the true flag and Stop. Changing either one gives the
    // plain wording, since skipping bad rows does not end in a rollback of everything.
    EXPECT_EQ(clear_note(true, OnErrorChoice::Stop), tx);
    EXPECT_EQ(clear_note(true, OnErrorChoice::SkipAndContinue), plain);
    EXPECT_EQ(clear_note(false, OnErrorChoice::Stop), plain);
}

TEST_F(FormState, TheLineUnderTheChoicesAndWhenTheyAreLocked) {
    const std::string why = "This database cannot handle existing rows";
    // A note that has a value takes the line over, even when it is empty. The policy's own
    // description appears when there is no note, as the loop checks for the four policies.
    EXPECT_EQ(conflict_line(storage::DbKind::ClickHouse, ConflictPolicy::Fail, why), why);
    EXPECT_EQ(conflict_line(storage::DbKind::Postgres, ConflictPolicy::Update, ""), "");
    for (const auto policy : {ConflictPolicy::Fail, ConflictPolicy::Skip, ConflictPolicy::Update,
                              ConflictPolicy::Replace})
        EXPECT_EQ(conflict_line(storage::DbKind::Postgres, policy, std::nullopt),
                  policy_description(storage::DbKind::Postgres, policy));
    // Either flag is enough to lock the choices.
    EXPECT_FALSE(policies_locked(false, false));
    EXPECT_TRUE(policies_locked(true, false));
    EXPECT_TRUE(policies_locked(false, true));
}

// The first argument is the name the table was created under, empty until that has happened; the
// second is the name now in the form. The lock compares them exactly, so a change of case or a
// cleared name opens the form again.
TEST_F(FormState, ANewTableLocksUnderTheNameItWasCreatedWith) {
    EXPECT_FALSE(new_table_locked(std::nullopt, "items"));
    EXPECT_TRUE(new_table_locked("items", "items"));
    EXPECT_FALSE(new_table_locked("items", "items2")) << "another name makes another table";
    EXPECT_FALSE(new_table_locked("items", "Items"));
    EXPECT_FALSE(new_table_locked("items", ""));
}

TEST_F(FormState, ThePageFollowsTheRun) {
    // The second flag outranks the first: with both set the page is Done, not Progress.
    EXPECT_EQ(import_page(false, false), ImportPage::Form);
    EXPECT_EQ(import_page(true, false), ImportPage::Progress);
    EXPECT_EQ(import_page(false, true), ImportPage::Done);
    EXPECT_EQ(import_page(true, true), ImportPage::Done);
}

// The cases build on one another: `in` keeps what earlier steps set, so each new expectation also
// shows which note outranks those before it. Moving a step changes what the later ones prove.
TEST_F(FormState, FooterSaysTheFirstThingThatApplies) {
    using Kind = FooterNote::Kind;
    const auto base = [] { return FooterInputs{}; };
    struct Case {
        const char* name;
        FooterInputs in;
        Kind kind;
        std::string text;
    };
    // A case stores its own copy of `in`, so later changes to `in` do not reach the cases already
    // in the list.
    std::vector<Case> cases;
    auto in = base();
    cases.push_back({"all well", in, Kind::Info, lib::i18n::t("admin.import_dialog.tx_note")});
    in.on_error = OnErrorChoice::SkipAndContinue;
    cases.push_back(
        {"skipping", in, Kind::Info, lib::i18n::t("admin.import_conflict.on_error_desc_skip")});
    in.engine_transactional = false;
    cases.push_back({"engine keeps no transactions", in, Kind::Warning,
                     lib::i18n::t("admin.import_dialog.engine_no_import_tx")});
    // Both transaction flags are false from here on, and the connection's text wins over the
    // engine's.
    in.transactional = false;
    cases.push_back({"connection keeps no transactions", in, Kind::Warning,
                     lib::i18n::t("admin.import_dialog.clickhouse_no_import_tx")});
    // Several columns are joined with a comma and a space, in the order given.
    in.required_unmapped = {"a", "b"};
    cases.push_back({"required unmapped", in, Kind::Warning, "Required columns not mapped: a, b"});
    in.unmapped_keys = {"id"};
    cases.push_back(
        {"key unmapped", in, Kind::Warning,
         lib::i18n::t("admin.import_dialog.conflict_key_unmapped", {{"columns", "id"}})});
    in.new_table = true;
    // A problem that is present but empty does not claim the footer: the unmapped key from the
    // step before still shows.
    in.new_table_problem = "";
    cases.push_back(
        {"empty problem says nothing", in, Kind::Warning,
         lib::i18n::t("admin.import_dialog.conflict_key_unmapped", {{"columns", "id"}})});
    in.new_table_problem = "Name the table";
    cases.push_back({"new table's problem", in, Kind::Warning, "Name the table"});
    // The problem "Name the table" is still set, so this shows the failed preparation winning over
    // it, and as an error instead of a warning.
    in.new_table_failed = true;
    in.new_table_failure = "no types";
    cases.push_back({"preparation failed", in, Kind::Error, "no types"});
    // A failed preview silences the new table's failure and its problem together, though both are
    // still set. The footer falls back to the unmapped key.
    in.preview_failed = true;
    cases.push_back(
        {"a failed read is told by the preview", in, Kind::Warning,
         lib::i18n::t("admin.import_dialog.conflict_key_unmapped", {{"columns", "id"}})});
    // The run's error comes before everything else, including the failed preview that silenced the
    // notes above.
    in.error = "disk full";
    cases.push_back({"the run's error", in, Kind::Error, "disk full"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = footer_note(c.in);
        EXPECT_EQ(note.kind, c.kind);
        EXPECT_EQ(note.text, c.text);
    }
}

TEST_F(FormState, MappingRowsNameTheirSourceAndExample) {
    ColumnDescription required;
    required.name = "id";
    required.nullable = false;
    ColumnDescription optional_column;
    optional_column.name = "note";
    const std::vector<std::string> names = {"id", "note"};
    // One field more than there are names, so that index 2 has a value but no heading.
    const std::vector<std::string> first = {"7", "two\nlines", "past"};
    struct Case {
        // Points at the column descriptions above, which live as long as the cases do.
        const ColumnDescription* column;
        std::optional<std::size_t> entry;
        const std::vector<std::string>* first_row;
        std::string source;
        std::string example;
        bool missing;
    };
    // A row counts as missing when its column is not nullable and has no source. A source without
    // a heading is named by its position counted from 1, so index 2 reads "Column 3". Index 3 lies
    // past the first row as well and has no example, just as when there is no first row.
    const Case cases[] = {
        {&required, std::nullopt, &first, "Do not import (default)", "", true},
        {&optional_column, std::nullopt, &first, "Do not import (default)", "", false},
        {&required, 0, &first, "id", "7", false},
        {&optional_column, 1, &first, "note", "two\u23celines", false},
        {&optional_column, 2, &first, "Column 3", "past", false},
        {&optional_column, 3, &first, "Column 4", "", false},
        {&optional_column, 1, nullptr, "note", "", false},
    };
    for (const auto& c : cases) {
        const auto row = mapping_row(*c.column, c.entry, names, c.first_row);
        // 99 stands for "no source" in the failure message; it is not an index used by a case.
        EXPECT_EQ(row.source, c.source) << c.column->name << " " << c.entry.value_or(99);
        EXPECT_EQ(row.example, c.example) << c.column->name << " " << c.entry.value_or(99);
        EXPECT_EQ(row.missing, c.missing) << c.column->name << " " << c.entry.value_or(99);
    }
    // The total is the first argument, whatever the list's length. Of 0, none, 2 and 4 two are
    // counted: the empty entry is not, and neither is the fourth, which lies past the three
    // columns. A list shorter than the total is allowed too.
    EXPECT_EQ(mapped_count_text(3, {0, std::nullopt, 2, 4}), "Mapped 2 / 3");
    EXPECT_EQ(mapped_count_text(3, {0}), "Mapped 1 / 3");
}

TEST_F(FormState, ColumnsCardTellsWhyItHasNoRows) {
    using Kind = ColumnsMessage::Kind;
    // Without reading or a failure there is no message, even when the third flag, the failed
    // preview, is set.
    EXPECT_FALSE(columns_message(false, false, false, ""));
    EXPECT_FALSE(columns_message(false, false, true, ""));
    // Reading wins over the other inputs, and the failure text "x" is not shown.
    const auto reading = columns_message(true, false, true, "x");
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->kind, Kind::Reading);
    EXPECT_EQ(reading->text, lib::i18n::t("admin.import_dialog.reading"));
    const auto failed = columns_message(false, true, false, "no types");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Kind::Error);
    EXPECT_EQ(failed->text, "no types");
    // The same failure as above, but with the preview failed too: the card points to the preview
    // instead of repeating the text.
    const auto unread = columns_message(false, true, true, "no types");
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->kind, Kind::SeePreview);
    EXPECT_EQ(unread->text, lib::i18n::t("admin.import_dialog.file_read_failed_see_preview"));
}

TEST_F(FormState, NewColumnControlsFollowIncludeKeyAndLock) {
    struct Case {
        bool include, nullable, primary, locked, running;
        NewColumnControls want;
    };
    // In order: a free column has all controls on; a key column shows nullable unticked and
    // disabled although its stored value is true; an excluded column keeps just the include box,
    // so it can be brought back; a locked table and a running import disable everything. While
    // running, the nullable tick still shows its stored value.
    const Case cases[] = {
        {true, true, false, false, false, {true, true, true, true, true}},
        {true, true, true, false, false, {true, true, false, false, true}},
        {false, true, false, false, false, {true, false, true, false, false}},
        {true, false, false, true, false, {false, false, false, false, false}},
        {true, true, false, false, true, {false, false, true, false, false}},
    };
    for (const auto& c : cases) {
        const auto got = new_column_controls(c.include, c.nullable, c.primary, c.locked, c.running);
        const auto trace = ::testing::Message()
                           << c.include << c.nullable << c.primary << c.locked << c.running;
        EXPECT_EQ(got.include_enabled, c.want.include_enabled) << trace;
        EXPECT_EQ(got.inputs_enabled, c.want.inputs_enabled) << trace;
        EXPECT_EQ(got.nullable_checked, c.want.nullable_checked) << trace;
        EXPECT_EQ(got.nullable_enabled, c.want.nullable_enabled) << trace;
        EXPECT_EQ(got.primary_enabled, c.want.primary_enabled) << trace;
    }
}

TEST_F(FormState, ProgressAndFinishedFigures) {
    struct Case {
        bool cancelling, undoable, skip;
        std::uint64_t rows, bytes, size;
        std::string status;
        std::optional<float> fraction;
    };
    // 50 of 100 bytes is 0.5, but 100 of 100 stays at 0.99, as the run has not reported its end
    // yet. A size of 0 gives no fraction, which also avoids dividing by it. Canceling drops the
    // fraction, and the second flag decides whether rolling back is mentioned.
    const Case cases[] = {
        {false, true, false, 1200, 50, 100, "Written 1200 rows…", 0.5f},
        {false, true, true, 3, 100, 100, "Processed 3 rows", 0.99f},
        {false, true, false, 3, 100, 0, "Written 3 rows…", std::nullopt},
        {true, true, false, 3, 50, 100, "Canceling and rolling back…", std::nullopt},
        {true, false, false, 3, 50, 100, "Canceling…", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto line = progress_line(c.cancelling, c.undoable, c.skip, c.rows, c.bytes, c.size);
        EXPECT_EQ(line.status, c.status);
        EXPECT_EQ(line.fraction, c.fraction) << c.status;
    }
    using Figures = std::vector<std::pair<std::string, std::string>>;
    const auto elapsed = std::chrono::milliseconds(1500);
    // The expected elapsed text comes from the same formatter, so the cases below check where it
    // stands and not how it is written.
    const auto shown = elapsed_text(elapsed);
    // Fail with nothing skipped counts imported rows and has no "Skipped" figure. Skip counts
    // processed rows instead, because 2 of its 10 were not written.
    EXPECT_EQ(done_figures(ConflictPolicy::Fail, 1234567, 0, elapsed, "t"),
              (Figures{{"Rows imported", "1,234,567"}, {"Elapsed", shown}, {"Table", "t"}}));
    EXPECT_EQ(
        done_figures(ConflictPolicy::Skip, 10, 2, elapsed, "t"),
        (Figures{{"Rows processed", "10"}, {"Skipped", "2"}, {"Elapsed", shown}, {"Table", "t"}}));
}

}  // namespace
}  // namespace velmo::ui::import_dialog
