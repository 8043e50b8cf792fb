#include "ui/object_ops/create_table_model.h"

#include <gtest/gtest.h>

namespace velmo::ui::object_ops {
namespace {

// The statements joined by "; ", or "error: " and its text.
std::string built(std::uint8_t dialect, const std::string& table,
                  const std::vector<NewColumn>& columns) {
    const auto statements = create_table_statements(dialect, "s", table, columns);
    if (!statements) return "error: " + statements.error();
    std::string out;
    for (const auto& s : *statements) out += (out.empty() ? "" : "; ") + s.sql;
    return out;
}

TEST(CreateTableModel, ChecksBeforeTheDialectBuilds) {
    EXPECT_EQ(built(1, "  ", {first_column(1)}), "error: Table name is required");
    EXPECT_EQ(built(1, "t", {}), "error: A table needs at least one column");
    EXPECT_EQ(built(1, "t", {{"", "", false, false}}), "error: A table needs at least one column");
    EXPECT_EQ(built(1, "t", {{"", "text", false, false}}), "error: Every column needs a name");
    EXPECT_EQ(built(1, "t", {{"note", " ", false, false}}), "error: Column note needs a type");
}

TEST(CreateTableModel, PrimaryKeyAndNotNullReachTheStatement) {
    const auto sql = built(1, " t ", {first_column(1), {"note", "text", true, false}});
    EXPECT_NE(sql.find("CREATE TABLE \"s\".\"t\""), std::string::npos) << sql;
    EXPECT_NE(sql.find("PRIMARY KEY"), std::string::npos) << sql;
    EXPECT_NE(sql.find("\"note\" text NOT NULL"), std::string::npos) << sql;
    const auto mysql = built(0, "t", {first_column(0)});
    EXPECT_NE(mysql.find("CREATE TABLE `s`.`t`"), std::string::npos) << mysql;
}

}  // namespace
}  // namespace velmo::ui::object_ops
