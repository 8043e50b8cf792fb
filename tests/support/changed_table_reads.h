#pragma once

// A table changed on another connection (a column renamed and one added, or one dropped), then
// read through the driver both ways a grid reads it: by a statement and by a page. A connection
// that kept the schema it read before must not show the old columns.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::test {

struct ChangedTableReads {
    // Makes t(id INTEGER, note, tail) holding (1, 'x', 'z'), the text columns of `text_type`.
    std::function<void(const std::string& text_type)> create;
    // The driver to read through, after `create`.
    std::function<const db::driver::Driver&()> driver;
    // Runs SQL on a connection other than the driver's.
    std::function<void(const std::string& sql)> change_elsewhere;
    std::string text_type = "TEXT";
};

inline void reads_follow_a_changed_table(const ChangedTableReads& engine) {
    using db::driver::CellValue;
    using db::driver::Driver;
    using Read = std::function<db::driver::DbResult<db::driver::QueryResult>(const Driver&)>;
    const std::pair<const char*, Read> reads[] = {
        {"execute", [](const Driver& d) { return d.execute(std::nullopt, "SELECT * FROM t", 10); }},
        {"page",
         [](const Driver& d) {
             return d.fetch_rows("main", "t", db::driver::PageRequest{{}, 10, 0});
         }},
    };
    struct Change {
        std::string sql;
        std::vector<std::string> columns;
        std::vector<CellValue> row;
    };
    const CellValue id = CellValue::from_int(1);
    const Change changes[] = {
        {"ALTER TABLE t RENAME COLUMN note TO remark; ALTER TABLE t ADD COLUMN extra " +
             engine.text_type + " DEFAULT 'e'",
         {"id", "remark", "tail", "extra"},
         {id, CellValue::from_text("x"), CellValue::from_text("z"), CellValue::from_text("e")}},
        {"ALTER TABLE t DROP COLUMN note", {"id", "tail"}, {id, CellValue::from_text("z")}},
    };
    for (const Change& change : changes) {
        for (const auto& [name, read] : reads) {
            SCOPED_TRACE(std::string(name) + " after " + change.sql);
            engine.create(engine.text_type);
            ASSERT_TRUE(read(engine.driver()));  // the driver's connection holds the old schema
            engine.change_elsewhere(change.sql);
            auto after = read(engine.driver());
            ASSERT_TRUE(after) << after.error().display();
            const auto* rows = after->first_rows();
            ASSERT_NE(rows, nullptr);
            std::vector<std::string> columns;
            for (const auto& column : rows->columns()) columns.push_back(column.name);
            EXPECT_EQ(columns, change.columns);
            ASSERT_EQ(rows->row_count(), 1u);
            ASSERT_EQ(rows->column_count(), change.row.size());
            for (std::size_t c = 0; c < change.row.size(); ++c)
                EXPECT_EQ(rows->cell(0, c), change.row[c]) << "column " << c;
        }
    }
}

}  // namespace velmo::test
