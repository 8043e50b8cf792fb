#pragma once

// The on-error and empty-first options of an import, checked the same way against every engine:
// a table keyed by `id` holding one old row, and four imported rows of which the third repeats
// the key of the second.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::db::import::testing {

// `reset` recreates the table (id integer primary key, v text) with the single row (100, 'old');
// `count` answers its row count. In stop mode the error names the rows of the failing batch, or the
// failing row alone where the engine tells which it was (`stop_error`).
inline void check_import_options(
    const driver::Driver& driver, const std::string& schema, const std::string& table,
    const std::function<void()>& reset, const std::function<std::uint64_t()>& count,
    const std::string& stop_error = "Failed to write rows 1\u20134: ") {
    using driver::CellValue;
    const std::vector<std::vector<CellValue>> rows = {
        {CellValue::from_int(1), CellValue::from_text("a")},
        {CellValue::from_int(2), CellValue::from_text("b")},
        {CellValue::from_int(2), CellValue::from_text("again")},
        {CellValue::from_int(4), CellValue::from_text("d")},
    };
    struct Case {
        const char* name;
        bool skip;
        bool empty_first;
        bool succeeds;
        std::uint64_t rows_after;
    };
    const Case cases[] = {
        {"stop: the clash undoes the import and the emptying", false, true, false, 1},
        {"stop without emptying", false, false, false, 1},
        {"skip: the clash is skipped, the emptying stays", true, true, true, 3},
        {"skip keeps the old rows", true, false, true, 4},
    };
    const std::atomic<bool> go{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        driver::ImportOptions options;
        options.skip_failed_rows = c.skip;
        options.empty_first = c.empty_first;
        auto imported = driver.import_rows(schema, table, {"id", "v"}, rows, options, {}, go);
        if (c.succeeds) {
            ASSERT_TRUE(imported) << imported.error().display();
            EXPECT_EQ(imported->written, 3u);
            EXPECT_EQ(imported->skipped, 1u);
            ASSERT_EQ(imported->failures.size(), 1u);
            EXPECT_EQ(imported->failures[0].line, 3u);
            EXPECT_FALSE(imported->cancelled);
        } else {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error().display().rfind(stop_error, 0), 0u)
                << imported.error().display();
        }
        EXPECT_EQ(count(), c.rows_after);
    }
    // A cancel in skip mode is a normal end that keeps what was done.
    reset();
    const std::atomic<bool> stop{true};
    driver::ImportOptions skipping;
    skipping.skip_failed_rows = true;
    auto cancelled = driver.import_rows(schema, table, {"id", "v"}, rows, skipping, {}, stop);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(count(), 1u);
}

// A source that cannot read past a line (not valid in its encoding): 2,510 rows, then that line,
// then rows never asked for, against the same table as `check_import_options`. Skipping writes
// every row before the line and counts the line as skipped; stopping fails with the line's text
// and leaves the table as it was where the engine has transactions (`rolls_back`), else with
// the rows before it written.
inline void check_source_that_cannot_go_on(const driver::Driver& driver, const std::string& schema,
                                           const std::string& table,
                                           const std::function<void()>& reset,
                                           const std::function<std::uint64_t()>& count,
                                           bool rolls_back = true) {
    using driver::CellValue;
    using driver::DbError;
    constexpr std::uint64_t kGood = 2510;
    const DbError undecodable = DbError::other(
        "Line 2512: not valid UTF-8 text. Choose the file's actual encoding under Encoding.");
    const auto source = [&](std::uint64_t& asked) {
        return driver::RowSource(
            [&asked,
             &undecodable]() -> std::expected<std::optional<driver::RowSource::Row>, DbError> {
                const std::uint64_t n = ++asked;
                if (n == kGood + 1) return std::unexpected(undecodable);
                if (n > kGood + 10) return std::optional<driver::RowSource::Row>();
                return driver::RowSource::Row{
                    CellValue::from_int(static_cast<std::int64_t>(1000 + n)),
                    CellValue::from_text("r")};
            });
    };
    struct Case {
        const char* name;
        bool skip;
        bool empty_first;
        std::uint64_t rows_after;
    };
    const Case cases[] = {
        {"skip writes the rows before the line", true, false, 1 + kGood},
        {"skip after emptying", true, true, kGood},
        {"stop", false, false, rolls_back ? 1 : 1 + kGood},
        {"stop after emptying", false, true, rolls_back ? 1 : kGood},
    };
    const std::atomic<bool> go{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        driver::ImportOptions options;
        options.skip_failed_rows = c.skip;
        options.empty_first = c.empty_first;
        std::uint64_t asked = 0;
        auto imported =
            driver.import_rows(schema, table, {"id", "v"}, source(asked), options, {}, go);
        EXPECT_EQ(asked, kGood + 1);
        if (c.skip) {
            ASSERT_TRUE(imported) << imported.error().display();
            EXPECT_EQ(imported->written, kGood);
            EXPECT_EQ(imported->skipped, 1u);
            EXPECT_EQ(imported->failures,
                      (std::vector<driver::ImportFailure>{{undecodable.display(), kGood + 1}}));
            EXPECT_FALSE(imported->cancelled);
        } else {
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error().display(), undecodable.display());
        }
        EXPECT_EQ(count(), c.rows_after);
    }
}

// Each conflict policy against the same table (id integer primary key, v text, one row (100,
// 'old')); `select_v_100` is the engine's SELECT of v in row 100; `count` answers the row count.
inline void check_conflict_policies(const driver::Driver& driver, const std::string& schema,
                                    const std::string& table, const std::function<void()>& reset,
                                    const std::string& select_v_100,
                                    const std::function<std::uint64_t()>& count) {
    const auto value_of_100 = [&]() -> std::string {
        auto result = driver.execute(schema, select_v_100, 10);
        if (!result) return "error: " + result.error().display();
        const driver::CellValue* cell = result->first_cell();
        if (cell == nullptr) return "no row";
        return cell->is_null() ? "NULL" : driver::cell_display_text(*cell);
    };
    using driver::CellValue;
    using driver::ConflictPolicy;
    const std::vector<std::vector<CellValue>> both = {
        {CellValue::from_int(100), CellValue::from_text("new")},
        {CellValue::from_int(5), CellValue::from_text("five")}};
    // Without v, and the second row short of its only cell's partner: nothing but keys.
    const std::vector<std::vector<CellValue>> keys_only = {{CellValue::from_int(100)},
                                                           {CellValue::from_int(5)}};
    struct Case {
        const char* name;
        ConflictPolicy policy;
        std::vector<std::string> columns;
        const std::vector<std::vector<CellValue>>* rows;
        std::string value_after;
    };
    const Case cases[] = {
        {"skip keeps the existing row", {ConflictPolicy::Skip{{"id"}}}, {"id", "v"}, &both, "old"},
        {"update takes the imported value",
         {ConflictPolicy::Update{{"id"}}},
         {"id", "v"},
         &both,
         "new"},
        {"update of keys only keeps the row",
         {ConflictPolicy::Update{{"id"}}},
         {"id"},
         &keys_only,
         "old"},
        {"replace sets the reset column back to its default",
         {ConflictPolicy::Replace{{"id"}, {{"v", std::nullopt}}}},
         {"id"},
         &keys_only,
         "NULL"},
    };
    const std::atomic<bool> go{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        driver::ImportOptions options;
        options.conflict = c.policy;
        auto imported = driver.import_rows(schema, table, c.columns, *c.rows, options, {}, go);
        ASSERT_TRUE(imported) << imported.error().display();
        EXPECT_EQ(value_of_100(), c.value_after);
        EXPECT_EQ(count(), 2u);
    }
    // A key that is not imported is refused before the table is emptied, even when failing rows
    // would be skipped.
    reset();
    driver::ImportOptions bad_key;
    bad_key.conflict = {ConflictPolicy::Update{{"ID"}}};
    bad_key.skip_failed_rows = true;
    bad_key.empty_first = true;
    auto refused = driver.import_rows(schema, table, {"id", "v"}, both, bad_key, {}, go);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Invalid data format: Conflict key columns must all be imported");
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(value_of_100(), "old");
}

// "Update existing rows" applies a file's lines in order, whether or not a repeated key falls in
// the batch of its first line, and each line counted as written is what the table holds after it.
// `reset` recreates the table (n integer primary key, a text, b text default 'kept') empty;
// `row_one` answers a || '/' || b of its row 1; `count` its row count. `next_batch` lines put the
// repeat into another batch of the engine.
inline void check_repeated_keys_apply_in_order(const driver::Driver& driver,
                                               const std::string& schema, const std::string& table,
                                               const std::function<void()>& reset,
                                               const std::function<std::string()>& row_one,
                                               const std::function<std::uint64_t()>& count,
                                               std::size_t next_batch) {
    using driver::CellValue;
    const auto text = [](const std::string& t) { return CellValue::from_text(t); };
    struct Case {
        const char* name;
        std::string repeat;      // the repeated line's key, as the file writes it
        std::size_t filler = 0;  // lines between the two
        bool replace = false;
        bool skip = false;
    };
    const Case cases[] = {
        {"same batch", "1"},
        {"same batch, the key written otherwise", "01"},
        {"next batch", "1", next_batch},
        {"replace, same batch", "1", 0, true},
        {"skip mode, same batch", "1", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        std::vector<std::vector<CellValue>> rows{{text("1"), text("first")},
                                                 {text("2"), text("x")}};
        for (std::size_t i = 0; i < c.filler; ++i)
            rows.push_back({text(std::to_string(10 + i)), text("f")});
        rows.push_back({text(c.repeat), text("second")});
        rows.push_back({text("3"), text("y")});
        driver::ImportOptions options;
        if (c.replace)
            options.conflict.value = driver::ConflictPolicy::Replace{{"n"}, {}};
        else
            options.conflict.value = driver::ConflictPolicy::Update{{"n"}};
        options.skip_failed_rows = c.skip;
        const std::atomic<bool> go{false};
        auto imported = driver.import_rows(schema, table, {"n", "a"}, rows, options, {}, go);
        ASSERT_TRUE(imported) << imported.error().display();
        EXPECT_EQ(imported->written, rows.size());
        EXPECT_EQ(row_one(), "second/kept");
        EXPECT_EQ(count(), 3 + c.filler);
    }
}

}  // namespace velmo::db::import::testing
