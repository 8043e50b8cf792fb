#include "db/sql/duckdb_types.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

// Only a JSON in a type's place turns VARCHAR; names, enum members and a JSON alone stay as they
// are. A text that is not exactly one type is none.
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
        // Exactly one type: what follows it, or a name and a type read as one, is no type.
        {"struct(x JSON); DROP TABLE t; SELECT (1 integer)", std::nullopt},
        {"JSON[] ; DROP TABLE t; SELECT (1)", std::nullopt},
        {"JSON[] -- x", std::nullopt},
        {"STRUCT(x JSON)/* x */", std::nullopt},
        {"struct(x json varchar)", std::nullopt},
        {"struct(raw json integer)", std::nullopt},
        {"STRUCT(x JSON,)", std::nullopt},
        {"STRUCT(x)", std::nullopt},
        {"STRUCT(x JSON)[1", std::nullopt},
        {"JSON[]]", std::nullopt},
        {"STRUCT(\"x JSON)", std::nullopt},
        {"JSON[], JSON[]", std::nullopt},
        {"STRUCT(\"raw json\" JSON, \"q\"\"uote\" JSON, \"it's\" JSON)",
         "STRUCT(\"raw json\" VARCHAR, \"q\"\"uote\" VARCHAR, \"it's\" VARCHAR)"},
        {"STRUCT(\"x\"\" JSON); DROP TABLE t; --\" JSON)",
         "STRUCT(\"x\"\" JSON); DROP TABLE t; --\" VARCHAR)"},
        {"STRUCT(\"raw json\" INTEGER)", std::nullopt},
    };
    for (const auto& [type, want] : cases) EXPECT_EQ(duckdb_text_read_type(type), want) << type;
}

}  // namespace
}  // namespace velmo::db::sql
