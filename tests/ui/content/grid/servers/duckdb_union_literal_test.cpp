// Copy as SQL Literal of a DuckDB UNION cell, against what DuckDB does with the copied literal
// pasted into a statement.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "duckdb_session.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {
namespace {

using db::driver::ResultSet;

class DuckDbUnionLiteral : public testing::DuckDbSession {
  protected:
    std::shared_ptr<const ResultSet> rows(const std::string& sql) {
        auto result = session_->execute(sql, {});
        if (!result) ADD_FAILURE() << sql << ": " << result.error().display();
        if (!result || !result->first_rows()) return nullptr;
        return std::make_shared<const ResultSet>(
            std::move(std::get<ResultSet>(result->statements.front())));
    }
    void run(const std::string& sql) {
        const auto done = session_->execute(sql, {});
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
};

// The literal copied is one that lands in the member the cell holds when pasted into an INSERT;
// a cell whose literal would land in another member is refused with the copy's message and
// leaves no text.
TEST_F(DuckDbUnionLiteral, ACopiedLiteralLandsInTheCellsOwnMemberOrIsRefused) {
    struct Case {
        std::string type;
        std::string value;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"UNION(i INTEGER, s VARCHAR)", "union_value(i := 1)", true},
        {"UNION(i INTEGER, s VARCHAR)", "union_value(s := '1')", true},
        {"UNION(a BIGINT, b INTEGER)", "union_value(b := 1)", false},
        {"UNION(d DATE, s VARCHAR)", "union_value(d := DATE '2024-01-01')", false},
        {"UNION(t TINYINT, s VARCHAR)", "union_value(t := 5)", false},
    };
    const WriteCheck check = engine_write_check(driver_);
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.value);
        const std::string from = fmt::format("ul_from_{}", number);
        const std::string to = fmt::format("ul_to_{}", number++);
        run(fmt::format("CREATE TABLE {} (v {})", from, c.type));
        run(fmt::format("CREATE TABLE {} (v {})", to, c.type));
        run(fmt::format("INSERT INTO {} VALUES ({})", from, c.value));
        GridState state;
        state.set_result(rows("SELECT v FROM " + from));
        state.dialect = db::driver::kDialectDuckDb;
        const CopyText literal = cell_literal_text(state, 0, 0, check);
        ASSERT_EQ(literal.has_value(), c.copied);
        if (!literal) {
            EXPECT_EQ(literal.error().refusal,
                      "Invalid data format: The value of column v (" + state.column_type(0) +
                          ") cannot be written as SQL: its literal would not go back into the "
                          "member of the union it came from");
            continue;
        }
        run(fmt::format("INSERT INTO {} VALUES ({})", to, *literal));
        const auto same = rows(fmt::format(
            "SELECT union_tag(a.v) = union_tag(b.v) AND a.v::VARCHAR = b.v::VARCHAR FROM {} a, {} "
            "b",
            from, to));
        ASSERT_TRUE(same && same->row_count() == 1);
        EXPECT_EQ(db::driver::cell_display_text(same->cell(0, 0)), "true") << *literal;
    }
}

}  // namespace
}  // namespace velmo::ui::content::grid
