// The order of schema names in the object tree.

#include "db/sqlserver/schema_order.h"

#include <gtest/gtest.h>

namespace velmo::db::sqlserver {
namespace {

TEST(SqlServerSchemaOrder, LowerCaseFormsOfAnyScriptThenBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    const Case cases[] = {
        {"Alpha", "beta", true},
        {"beta", "Alpha", false},
        {"\u00c9b", "\u00e9a", false},  // Éb after éa: the accent's case counts as a letter's
        {"\u00e9a", "\u00c9b", true},
        {"\u00c9A", "\u00e9a", true},  // equal lower forms: by bytes
        {"\u00e9a", "\u00c9A", false},
        {"\u03a3b", "\u03c3a", false},  // Greek capital sigma lowers too
        {"dbo", "dbo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schema_name_before(c.a, c.b), c.before) << c.a << " before " << c.b;
}

}  // namespace
}  // namespace velmo::db::sqlserver
