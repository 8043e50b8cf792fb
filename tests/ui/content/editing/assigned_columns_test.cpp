#include "ui/content/editing/assigned_columns.h"

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::editing {
namespace {

db::driver::ColumnDescription column(std::string name, std::string extra = {}) {
    db::driver::ColumnDescription out;
    out.name = std::move(name);
    out.extra = std::move(extra);
    return out;
}

// A duplicated row leaves unset what the server numbers itself, key or not: a SQL Server identity
// refuses a given value, and a copied number or "_id" would collide with the row it came from.
TEST(ServerAssignedColumns, AreTheNumberedColumnsAndTheKeysNoneMayWrite) {
    using namespace db::driver;
    struct Case {
        const char* name;
        std::uint8_t dialect;
        std::vector<ColumnDescription> columns;
        std::vector<std::string> key;
        std::vector<std::string> read_only;
        std::vector<std::string> assigned;
    };
    const Case cases[] = {
        {"SQL Server identity outside the key",
         kDialectSqlServer,
         {column("code"), column("n", "IDENTITY"), column("twice", "VIRTUAL GENERATED")},
         {"code"},
         {"n", "twice"},
         {"n"}},
        {"MySQL auto-increment key",
         kDialectMySql,
         {column("id", "auto_increment"), column("name")},
         {"id"},
         {},
         {"id"}},
        {"a collection's _id",
         kDialectNone,
         {column("_id"), column("a")},
         {"_id"},
         {"_id"},
         {"_id"}},
        // A ClickHouse table's key is fixed in place, yet a new row sets it.
        {"ClickHouse key", kDialectClickHouse, {column("id"), column("a")}, {"id"}, {"id"}, {}},
        {"a plain key", kDialectPostgres, {column("id"), column("a")}, {"id"}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server_assigned_columns(c.dialect, c.columns, c.key, c.read_only), c.assigned)
            << c.name;
}

}  // namespace
}  // namespace velmo::ui::content::editing
