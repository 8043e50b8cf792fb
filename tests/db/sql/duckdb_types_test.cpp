#include "db/sql/duckdb_types.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

// Only a JSON in a type's place turns VARCHAR; names, enum members and a JSON alone stay as they
// are.
TEST(DuckDbTextReadType, ReadsEachNestedJsonAsText) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"JSON[]", "VARCHAR[]"},
        {"JSON[2][]", "VARCHAR[2][]"},
        {"STRUCT(l JSON[], \"json\" JSON, JSON INTEGER)",
         "STRUCT(l VARCHAR[], \"json\" VARCHAR, JSON INTEGER)"},
        {"MAP(VARCHAR, JSON[])", "MAP(VARCHAR, VARCHAR[])"},
        {"UNION(json JSON, i INTEGER)", "UNION(json VARCHAR, i INTEGER)"},
        {"STRUCT(e ENUM('JSON', 'it''s'), d DECIMAL(18,3), t TIME WITH TIME ZONE, j json)",
         "STRUCT(e ENUM('JSON', 'it''s'), d DECIMAL(18,3), t TIME WITH TIME ZONE, j VARCHAR)"},
        {"STRUCT(\"a\"\"b\" JSON)", "STRUCT(\"a\"\"b\" VARCHAR)"},
        {"JSON", std::nullopt},
        {" json ", std::nullopt},
        {"VARCHAR[]", std::nullopt},
        {"STRUCT(JSON INTEGER)", std::nullopt},
        {"list(varchar)", std::nullopt},
        {"JSON[", std::nullopt},
        {"STRUCT(a JSON", std::nullopt},
        {"ENUM('JSON)[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [type, want] : cases) EXPECT_EQ(duckdb_text_read_type(type), want) << type;
}

}  // namespace
}  // namespace velmo::db::sql
