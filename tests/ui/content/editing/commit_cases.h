#pragma once

// Commit round trips shared by the in-process engines and the test servers: rows are loaded with
// a query, edits staged on the grid's record, turned into row edits and written through the
// driver in the background, then read back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "support/qt_application.h"
#include "transfer/display.h"
#include "ui/content/editing/commit_session.h"
#include "ui/content/editing/edited_value.h"
#include "ui/content/editing/pending_changes.h"

namespace velmo::ui::content::editing::testing {

using db::driver::CellValue;
using db::driver::Driver;
using db::driver::ResultSet;

// A table "items" (id key filled by the server, name NOT NULL, qty NOT NULL DEFAULT 7, note)
// with rows (1,'a',1,NULL), (2,'b',2,NULL), (3,'c',3,'x').
struct Engine {
    std::shared_ptr<Driver> driver;
    std::string schema;
    std::string table;  // unique per test where the server is shared
    bool transactional = true;
};

inline ResultSet query(const Engine& e, const std::string& sql) {
    auto result = e.driver->execute(e.schema, sql, 100000);
    EXPECT_TRUE(result) << sql << ": " << result.error().display();
    if (!result || result->statements.empty()) return {};
    const auto* rows = std::get_if<ResultSet>(&result->statements.back());
    return rows ? *rows : ResultSet{};
}

inline void run(const Engine& e, const std::string& sql) {
    auto result = e.driver->execute(e.schema, sql, 100000);
    ASSERT_TRUE(result) << sql << ": " << result.error().display();
}

inline ResultSet load(const Engine& e) {
    return query(e, "SELECT id, name, qty, note FROM " + e.table + " ORDER BY id");
}

inline std::vector<std::string> texts(const ResultSet& rows) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        std::string line;
        for (const auto& cell : rows.row(r)) {
            if (!line.empty()) line += ',';
            line += transfer::display::value_text(cell);
        }
        out.push_back(line);
    }
    return out;
}

inline std::vector<std::string> columns_of(const ResultSet& rows) {
    std::vector<std::string> names;
    for (const auto& column : rows.columns()) names.push_back(column.name);
    return names;
}

// Commits the staged edits and waits for the answer.
inline CommitAnswer commit(const Engine& e, const PendingEdits& pending, const ResultSet& rows,
                           const std::vector<std::string>& key = {"id"}) {
    auto edits = build_row_edits(pending, columns_of(rows), rows, key);
    EXPECT_TRUE(edits);
    QObject owner;
    CommitSession session;
    CommitAnswer got;
    bool done = false;
    EXPECT_TRUE(session.start(&owner, e.driver, {e.schema, e.table, {key, false, {}}},
                              edits.value_or(std::vector<RowEdit>{}), change_count(pending),
                              [&](CommitAnswer answer, bool current) {
                                  EXPECT_TRUE(current);
                                  got = std::move(answer);
                                  done = true;
                              }));
    EXPECT_TRUE(session.committing());
    EXPECT_FALSE(session.install_result());  // no result switch under a running commit
    EXPECT_TRUE(velmo::test::process_events_until([&] { return done; }, 20000));
    EXPECT_FALSE(session.committing());
    return got;
}

inline CellValue text(std::string_view value) {
    return CellValue::from_text(value);
}

// Edit a cell, delete a row, insert a row naming only `name`: the key and qty come from the
// server's own defaults.
inline void edits_deletes_and_inserts_with_defaults(const Engine& e) {
    const ResultSet rows = load(e);
    ASSERT_EQ(rows.row_count(), 3u);
    PendingEdits pending;
    ASSERT_TRUE(stage_cell(pending, 0, 1, text("A"), rows.cell(0, 1)));
    delete_row(pending, 1, rows.row_count());
    add_row(pending, 4);
    pending.inserted[0][1] = text("new");
    const CommitAnswer answer = commit(e, pending, rows);
    ASSERT_TRUE(answer.outcome) << answer.outcome.error().display();
    EXPECT_EQ(answer.change_count, 3u);
    const auto after = texts(load(e));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], "1,A,1,NULL");
    EXPECT_EQ(after[1], "3,c,3,x");
    EXPECT_EQ(after[2], "4,new,7,NULL");
    // The shown rows fold the commit in the same way.
    const auto folded = texts(apply_to_rows(pending, rows));
    EXPECT_EQ(folded, (std::vector<std::string>{"1,A,1,NULL", "3,c,3,x"}));
}

// A new row left wholly at its defaults is written with them: a table of the engine's own with
// a key the server fills (columns `columns`), qty DEFAULT 7 and note, read back as
// "key filled,qty,note".
inline void row_of_defaults_takes_the_defaults(const Engine& e, const std::string& columns) {
    const Engine d{e.driver, e.schema, e.table + "_defaults", e.transactional};
    run(d, "CREATE TABLE " + d.table + " " + columns);
    const std::string read = "SELECT id, qty, note FROM " + d.table;
    const ResultSet rows = query(d, read);
    PendingEdits pending;
    add_row(pending, rows.column_count());
    const CommitAnswer answer = commit(d, pending, rows);
    EXPECT_TRUE(answer.outcome) << answer.outcome.error().display();
    const ResultSet after = query(d, read);
    run(d, "DROP TABLE " + d.table);
    ASSERT_EQ(after.row_count(), 1u);
    EXPECT_FALSE(after.cell(0, 0).is_null());
    EXPECT_EQ(transfer::display::value_text(after.cell(0, 1)), "7");
    EXPECT_TRUE(after.cell(0, 2).is_null());
}

// A failing change in the middle leaves nothing written.
inline void failing_row_writes_nothing(const Engine& e) {
    const ResultSet rows = load(e);
    PendingEdits pending;
    ASSERT_TRUE(stage_cell(pending, 0, 1, text("first"), rows.cell(0, 1)));
    ASSERT_TRUE(stage_cell(pending, 1, 1, CellValue::null(), rows.cell(1, 1)));  // NOT NULL
    ASSERT_TRUE(stage_cell(pending, 2, 1, text("third"), rows.cell(2, 1)));
    const CommitAnswer answer = commit(e, pending, rows);
    ASSERT_FALSE(answer.outcome);
    const auto* change = answer.outcome.error().as<DbError::Change>();
    ASSERT_NE(change, nullptr) << answer.outcome.error().display();
    EXPECT_EQ(change->index, 1u);
    if (e.transactional) {
        EXPECT_EQ(texts(load(e)), texts(rows));
    }
}

// A row deleted or changed meanwhile is a failure for that row, not a silent success.
inline void row_gone_meanwhile_fails(const Engine& e) {
    const ResultSet rows = load(e);
    run(e, "DELETE FROM " + e.table + " WHERE id = 2");
    PendingEdits pending;
    ASSERT_TRUE(stage_cell(pending, 0, 1, text("kept?"), rows.cell(0, 1)));
    ASSERT_TRUE(stage_cell(pending, 1, 1, text("gone"), rows.cell(1, 1)));
    const CommitAnswer answer = commit(e, pending, rows);
    ASSERT_FALSE(answer.outcome);
    const auto* change = answer.outcome.error().as<DbError::Change>();
    ASSERT_NE(change, nullptr) << answer.outcome.error().display();
    EXPECT_EQ(change->index, 1u);
    EXPECT_NE(change->error->as<DbError::NoMatchingRow>(), nullptr);
    EXPECT_EQ(texts(load(e)), (std::vector<std::string>{"1,a,1,NULL", "3,c,3,x"}));

    PendingEdits removal;
    delete_row(removal, 1, rows.row_count());
    EXPECT_FALSE(commit(e, removal, rows).outcome);
}

// Typing into a NULL cell down to nothing writes '' (not NULL); opening and closing an editor
// on a NULL or number cell writes nothing.
inline void null_and_empty_text_stay_apart(const Engine& e) {
    const ResultSet rows = load(e);
    PendingEdits pending;
    EXPECT_FALSE(edited_value(rows.cell(0, 3), {"", false, false}));
    EXPECT_FALSE(edited_value(rows.cell(0, 2), {editor_text(rows.cell(0, 2)), true, false}));
    auto empty = edited_value(rows.cell(0, 3), {"", true, false});
    ASSERT_TRUE(empty);
    ASSERT_TRUE(stage_cell(pending, 0, 3, *empty, rows.cell(0, 3)));
    auto qty = edited_value(rows.cell(0, 2), {"42", true, false});
    ASSERT_TRUE(qty);
    ASSERT_TRUE(stage_cell(pending, 0, 2, *qty, rows.cell(0, 2)));
    auto cleared = edited_value(rows.cell(2, 3), {"", false, true});
    ASSERT_TRUE(cleared);
    ASSERT_TRUE(stage_cell(pending, 2, 3, *cleared, rows.cell(2, 3)));
    const CommitAnswer answer = commit(e, pending, rows);
    ASSERT_TRUE(answer.outcome) << answer.outcome.error().display();
    const ResultSet after = load(e);
    EXPECT_FALSE(after.cell(0, 3).is_null());
    EXPECT_EQ(transfer::display::value_text(after.cell(0, 3)), "");
    EXPECT_EQ(transfer::display::value_text(after.cell(0, 2)), "42");
    EXPECT_TRUE(after.cell(2, 3).is_null());
}

// Floats as an engine keeps them (infinities, NaN, minus zero) in a table of their own.
struct FloatValues {
    std::string columns;              // "(id <key type>, v <float type>, note <text type>)..."
    std::vector<std::string> values;  // SQL expressions of v, one row each
    std::string text;                 // how the server tells the values apart, as SQL
    std::string own;                  // the server's own text of v, as SQL
    std::vector<std::string> key = {"id"};
};

// Each value goes back as it came, as the server itself writes it: its cell given its own text
// again in the grid's editor beside an edit of another cell (the value finding its row where it
// is the key), and the row duplicated (where it is not the key).
// The table made anew, a row of id 1, 2, ... for each value: "(id, <named>) VALUES (<id>, " and
// the value, then `rest`.
inline void fill_value_table(const Engine& e, const std::string& columns, std::string_view named,
                             const std::vector<std::string>& values, std::string_view rest) {
    run(e, "DROP TABLE IF EXISTS " + e.table);
    run(e, "CREATE TABLE " + e.table + " " + columns);
    for (std::size_t i = 0; i < values.size(); ++i)
        run(e, "INSERT INTO " + e.table + " (id, " + std::string(named) + ") VALUES (" +
                   std::to_string(i + 1) + ", " + values[i] + std::string(rest));
}

inline void floats_go_back_as_they_came(Engine e, const FloatValues& c) {
    e.table += "_floats";
    fill_value_table(e, c.columns, "v, note", c.values, ", 'n')");
    const auto server_texts = [&](std::string_view where) {
        return texts(query(e, "SELECT id, " + c.text + ", note FROM " + e.table + " WHERE " +
                                  std::string(where) + " ORDER BY id"));
    };
    const auto before = server_texts("id < 100");
    ASSERT_EQ(before.size(), c.values.size());
    const ResultSet rows = query(e, "SELECT id, v, note, " + c.own + " AS own FROM " + e.table +
                                        " WHERE id < 100 ORDER BY id");
    ASSERT_EQ(rows.row_count(), c.values.size());

    PendingEdits pending;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const std::string own_text = transfer::display::value_text(rows.cell(r, 3));
        if (auto value = inline_edit_value(rows.cell(r, 1), own_text)) {
            ASSERT_TRUE(stage_cell(pending, r, 1, *value, rows.cell(r, 1)));
        }
        ASSERT_TRUE(stage_cell(pending, r, 2, text("e"), rows.cell(r, 2)));
    }
    const CommitAnswer edited = commit(e, pending, rows, c.key);
    ASSERT_TRUE(edited.outcome) << edited.outcome.error().display();
    auto expected = before;
    for (auto& line : expected) line.back() = 'e';
    EXPECT_EQ(server_texts("id < 100"), expected);
    if (c.key != std::vector<std::string>{"id"}) {
        run(e, "DROP TABLE " + e.table);
        return;
    }

    PendingEdits copies;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        add_row(copies, 4);
        const auto id = std::stoll(transfer::display::value_text(rows.cell(r, 0)));
        copies.inserted.back() = {CellValue::from_int(id + 100), rows.cell(r, 1), text("d"),
                                  std::nullopt};
    }
    const CommitAnswer duplicated = commit(e, copies, rows, c.key);
    ASSERT_TRUE(duplicated.outcome) << duplicated.outcome.error().display();
    auto copied = before;
    for (auto& line : copied) {
        line.replace(0, line.find(','), std::to_string(std::stoi(line) + 100));
        line.back() = 'd';
    }
    EXPECT_EQ(server_texts("id > 100"), copied);
    run(e, "DROP TABLE " + e.table);
}

// A zero typed with the other sign over one the server keeps signed is written: row 1 holds -0
// and is typed "0", row 2 (where the zeros are not one key) holds 0 and is typed "-0"; each
// found by its value where it is the key.
inline void zero_sign_edits_are_written(Engine e, const std::string& columns,
                                        const std::string& minus_zero, const std::string& text_sql,
                                        const std::vector<std::string>& key) {
    e.table += "_zeros";
    const bool keyed = key != std::vector<std::string>{"id"};
    const std::vector<std::string> zeros =
        keyed ? std::vector<std::string>{minus_zero} : std::vector<std::string>{minus_zero, "0"};
    fill_value_table(e, columns, "v", zeros, ")");
    const std::string select = "SELECT id, " + text_sql + " FROM " + e.table + " ORDER BY id";
    const std::vector<std::string> loaded = {"1,-0", "2,0"};
    const std::vector<std::string> flipped = {"1,0", "2,-0"};
    ASSERT_EQ(texts(query(e, select)),
              (std::vector<std::string>(loaded.begin(), loaded.begin() + zeros.size())));
    const ResultSet rows = query(e, "SELECT id, v FROM " + e.table + " ORDER BY id");
    ASSERT_EQ(rows.row_count(), zeros.size());
    PendingEdits pending;
    for (std::size_t row = 0; row < zeros.size(); ++row) {
        const std::string_view typed = row == 0 ? "0" : "-0";
        // Typed in the cell editor (set_cell's path, which reads the text as the cell's kind).
        const auto value = edited_value(rows.cell(row, 1), {typed, true}, true);
        ASSERT_TRUE(value) << typed << " over " << transfer::display::value_text(rows.cell(row, 1));
        ASSERT_TRUE(stage_cell(pending, row, 1, *value, rows.cell(row, 1)));
    }
    const CommitAnswer answer = commit(e, pending, rows, key);
    ASSERT_TRUE(answer.outcome) << answer.outcome.error().display();
    EXPECT_EQ(texts(query(e, select)),
              (std::vector<std::string>(flipped.begin(), flipped.begin() + zeros.size())));
    run(e, "DROP TABLE " + e.table);
}

// A single-precision column and values worked out from it: the grid shows each as the server's
// own text of it (an expression that stays single precision with a float's digits, one that
// widens to double with a double's).
struct DerivedFloats {
    std::string columns;                                     // "(id <key>, r <float type>)..."
    std::vector<std::string> values;                         // SQL expressions of r, one row each
    std::vector<std::pair<std::string, std::string>> shown;  // expression, its text as SQL
};

inline void derived_floats_show_the_servers_text(Engine e, const DerivedFloats& c) {
    e.table += "_derived";
    fill_value_table(e, c.columns, "r", c.values, ")");
    for (const auto& [expression, own] : c.shown) {
        SCOPED_TRACE(expression);
        const ResultSet rows = query(e, "SELECT " + expression + ", " + own + " FROM " + e.table +
                                            " GROUP BY id ORDER BY id");
        ASSERT_EQ(rows.row_count(), c.values.size());
        // A number is the same number, whichever notation (a float widened to double is another
        // one); anything else the same text.
        const auto number = [](const std::string& text) -> std::optional<double> {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
            return value;
        };
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            const auto shown = transfer::display::value_text(rows.cell(r, 0));
            const auto own = transfer::display::value_text(rows.cell(r, 1));
            const auto own_number = number(own);
            if (own_number)
                EXPECT_EQ(number(shown), own_number)
                    << c.values[r] << ": shown " << shown << ", the server's " << own;
            else
                EXPECT_EQ(shown, own) << c.values[r];
        }
    }
    run(e, "DROP TABLE " + e.table);
}

}  // namespace velmo::ui::content::editing::testing
