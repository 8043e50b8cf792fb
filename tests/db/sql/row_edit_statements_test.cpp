#include "db/sql/row_edit_statements.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::RowEdit;

CellValue text(std::string_view t) {
    return CellValue::from_text(t);
}
CellValue integer(std::int64_t v) {
    return CellValue::from_int(v);
}
CellValue one() {
    return CellValue::from_uint(1);
}

struct EditCase {
    std::uint8_t dialect;
    RowEdit edit;
    bool limit_one_row;
    std::optional<std::string> row_id;
    std::string sql;
    std::vector<CellValue> params;
};

TEST(RowEditStatement, RendersEachEditPerDialect) {
    const std::vector<ColumnValue> key = {{"name", text("ann")}, {"id", integer(7)}};
    const std::vector<ColumnValue> changes = {{"note", text("hi")}, {"score", CellValue::null()}};
    const auto update = RowEdit::update(key, changes);
    const auto remove = RowEdit::remove(key);
    const auto insert = RowEdit::insert(
        {{"id", integer(1)}, {"blob", CellValue::from_bytes(std::string_view("\0\1", 2))}});
    const auto empty_insert = RowEdit::insert({});
    const std::vector<CellValue> update_params = {text("hi"), CellValue::null(), text("ann"),
                                                  integer(7)};
    const std::vector<CellValue> key_params = {text("ann"), integer(7)};
    const EditCase cases[] = {
        {driver::kDialectPostgres, update, false, std::nullopt,
         "UPDATE \"s\".\"t\" SET \"note\" = $1, \"score\" = $2 WHERE \"name\" = $3 AND \"id\" = $4",
         update_params},
        {driver::kDialectMySql, update, false, std::nullopt,
         "UPDATE `s`.`t` SET `note` = ?, `score` = ? WHERE `name` = ? AND `id` = ?", update_params},
        {driver::kDialectMySql,
         update,
         true,
         std::nullopt,
         "UPDATE `s`.`t` SET `note` = ?, `score` = ? WHERE `name` = ? AND `id` = ? LIMIT ?",
         {text("hi"), CellValue::null(), text("ann"), integer(7), one()}},
        {driver::kDialectMySql,
         remove,
         true,
         std::nullopt,
         "DELETE FROM `s`.`t` WHERE `name` = ? AND `id` = ? LIMIT ?",
         {text("ann"), integer(7), one()}},
        {driver::kDialectPostgres,
         remove,
         true,
         std::nullopt,
         "DELETE FROM \"s\".\"t\" WHERE \"ctid\" IN (SELECT \"ctid\" FROM \"s\".\"t\" WHERE "
         "\"name\" = $1 AND "
         "\"id\" = $2 LIMIT $3)",
         {text("ann"), integer(7), one()}},
        {driver::kDialectPostgres,
         remove,
         true,
         std::string("rowid"),
         "DELETE FROM \"s\".\"t\" WHERE \"rowid\" IN (SELECT \"rowid\" FROM \"s\".\"t\" WHERE "
         "\"name\" = $1 AND "
         "\"id\" = $2 LIMIT $3)",
         {text("ann"), integer(7), one()}},
        {driver::kDialectSqlite,
         update,
         true,
         std::string("ignored"),
         "UPDATE \"s\".\"t\" SET \"note\" = ?, \"score\" = ? WHERE \"rowid\" IN (SELECT \"rowid\" "
         "FROM "
         "\"s\".\"t\" WHERE \"name\" = ? AND \"id\" = ? LIMIT ?)",
         {text("hi"), CellValue::null(), text("ann"), integer(7), one()}},
        {driver::kDialectDuckDb,
         remove,
         true,
         std::nullopt,
         "DELETE FROM \"s\".\"t\" WHERE \"rowid\" IN (SELECT \"rowid\" FROM \"s\".\"t\" WHERE "
         "\"name\" = $1 AND "
         "\"id\" = $2 LIMIT $3)",
         {text("ann"), integer(7), one()}},
        {driver::kDialectSqlServer,
         update,
         false,
         std::nullopt,
         "UPDATE \"s\".\"t\" SET \"note\" = @P1, \"score\" = NULL WHERE \"name\" = @P2 AND \"id\" "
         "= @P3",
         {text("hi"), text("ann"), integer(7)}},
        {driver::kDialectSqlServer, remove, true, std::nullopt,
         "DELETE TOP (1) FROM \"s\".\"t\" WHERE \"name\" = @P1 AND \"id\" = @P2", key_params},
        {driver::kDialectSqlServer,
         update,
         true,
         std::nullopt,
         "UPDATE TOP (1) \"s\".\"t\" SET \"note\" = @P1, \"score\" = NULL WHERE \"name\" = @P2 AND "
         "\"id\" = @P3",
         {text("hi"), text("ann"), integer(7)}},
        {driver::kDialectSqlite,
         insert,
         false,
         std::nullopt,
         "INSERT INTO \"s\".\"t\" (\"id\", \"blob\") VALUES (?, ?)",
         {integer(1), CellValue::from_bytes(std::string_view("\0\1", 2))}},
        {driver::kDialectSqlServer,
         RowEdit::insert({{"a", CellValue::null()}, {"b", integer(2)}}),
         true,
         std::nullopt,
         "INSERT INTO \"s\".\"t\" (\"a\", \"b\") VALUES (NULL, @P1)",
         {integer(2)}},
        {driver::kDialectMySql,
         empty_insert,
         false,
         std::nullopt,
         "INSERT INTO `s`.`t` VALUES ()",
         {}},
        {driver::kDialectPostgres,
         empty_insert,
         false,
         std::nullopt,
         "INSERT INTO \"s\".\"t\" DEFAULT VALUES",
         {}},
        {driver::kDialectSqlite,
         empty_insert,
         false,
         std::nullopt,
         "INSERT INTO \"s\".\"t\" DEFAULT VALUES",
         {}},
        {driver::kDialectDuckDb,
         empty_insert,
         false,
         std::nullopt,
         "INSERT INTO \"s\".\"t\" DEFAULT VALUES",
         {}},
        {driver::kDialectSqlServer,
         empty_insert,
         false,
         std::nullopt,
         "INSERT INTO [s].[t] DEFAULT VALUES",
         {}},
        {driver::kDialectPostgres,
         RowEdit::remove({{"k", CellValue::null()}}),
         false,
         std::nullopt,
         "DELETE FROM \"s\".\"t\" WHERE \"k\" IS NULL",
         {}},
    };
    for (const auto& c : cases) {
        const auto statement =
            row_edit_statement(c.dialect, "s", "t", c.edit, c.limit_one_row, c.row_id);
        ASSERT_TRUE(statement.has_value());
        EXPECT_EQ(statement->sql, c.sql);
        EXPECT_EQ(statement->params, c.params) << c.sql;
    }
}

TEST(CountKeyMatchesStatement, UsesThePlainKeyWithoutLimit) {
    const std::vector<ColumnValue> key = {{"a", CellValue::null()}, {"b", text("x")}};
    const std::pair<std::uint8_t, std::string> cases[] = {
        {driver::kDialectPostgres,
         "SELECT COUNT(*) FROM \"s\".\"t\" WHERE \"a\" IS NULL AND \"b\" = $1"},
        {driver::kDialectMySql, "SELECT COUNT(*) FROM `s`.`t` WHERE `a` IS NULL AND `b` = ?"},
        {driver::kDialectSqlite,
         "SELECT COUNT(*) FROM \"s\".\"t\" WHERE \"a\" IS NULL AND \"b\" = ?"},
        {driver::kDialectSqlServer,
         "SELECT COUNT(*) FROM \"s\".\"t\" WHERE \"a\" IS NULL AND \"b\" = @P1"},
    };
    for (const auto& [dialect, sql] : cases) {
        const auto count = count_key_matches_statement(dialect, "s", "t", key);
        EXPECT_EQ(count.sql, sql);
        EXPECT_EQ(count.params, std::vector{text("x")});
    }
}

TEST(CellToQueryValue, KeepsKindsAndRange) {
    constexpr auto big = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(cell_to_query_value(CellValue::from_uint(big)), QueryValue{big});
    EXPECT_EQ(cell_to_query_value(CellValue::from_int(-3)), QueryValue{std::int64_t{-3}});
    EXPECT_EQ(cell_to_query_value(CellValue::from_float(0.5)), QueryValue{0.5});
    EXPECT_EQ(cell_to_query_value(CellValue::from_bytes(std::string_view("\xff\x00", 2))),
              QueryValue{QueryBytes{std::string("\xff\x00", 2)}});
    EXPECT_EQ(cell_to_query_value(CellValue::from_bson("{\"a\":1}")),
              QueryValue{std::string("{\"a\":1}")});
    EXPECT_EQ(cell_to_query_value(CellValue::from_date_time("2024-02-29")),
              QueryValue{std::string("2024-02-29")});
    EXPECT_EQ(cell_to_query_value(CellValue::null()), QueryValue{});
}

TEST(FkAction, NormalisesCaseAndSpacing) {
    const std::pair<std::string, std::string> accepted[] = {
        {"cascade", "CASCADE"},   {"set   NULL", "SET NULL"},     {" No\tAction ", "NO ACTION"},
        {"Restrict", "RESTRICT"}, {"set default", "SET DEFAULT"},
    };
    for (const auto& [rule, keyword] : accepted) {
        const auto action = fk_action(rule);
        ASSERT_TRUE(action.has_value()) << rule;
        EXPECT_EQ(*action, keyword);
    }
    for (const std::string rule : {"SETNULL", "", "DROP TABLE x", "CASCADE; --"}) {
        const auto action = fk_action(rule);
        ASSERT_FALSE(action.has_value()) << rule;
        EXPECT_EQ(action.error().display(),
                  "Invalid data format: Foreign key rule '" + rule + "' is invalid");
    }
}

}  // namespace
}  // namespace velmo::db::sql
