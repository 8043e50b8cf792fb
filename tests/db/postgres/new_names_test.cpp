#include "db/postgres/new_names.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

class NewNamesTest : public CatalogueTest {};

// Every name is judged in one ask, the first the server would cut is the one refused, and a name
// is bound as a value, never read as SQL. CockroachDB is not asked (its connection here is none):
// only a NUL, at which a statement's text would end, is refused there.
TEST_F(NewNamesTest, TheFirstNameTheServerWouldCutIsRefusedByItsField) {
    const std::string cut_column =
        "Invalid data format: Column name is 64 bytes long in the database's encoding (UTF8); "
        "PostgreSQL keeps at most 63 bytes of a name and would cut it";
    const std::string nul_column =
        "Invalid data format: Column name cannot contain a NUL character";
    struct Case {
        const char* label;
        std::vector<driver::NewName> names;
        bool cockroach;
        std::string error;  // empty: kept
    };
    const Case cases[] = {
        {"none", {}, false, ""},
        {"at the limit",
         {{"Table name", std::string(63, 'a')}, {"Column name", std::string(63, 'b')}},
         false,
         ""},
        {"the first of two past it",
         {{"Table name", std::string(63, 'a')},
          {"Column name", std::string(64, 'b')},
          {"Index name", std::string(65, 'c')}},
         false,
         cut_column},
        {"quotes and placeholders",
         {{"Table name", "it's \"$1\" ? $2"}, {"Column name", ""}},
         false,
         ""},
        {"a NUL",
         {{"Table name", "a"}, {"Column name", std::string("b\0c", 3)}},
         false,
         nul_column},
        {"CockroachDB keeps any length", {{"Table name", std::string(200, 'x')}}, true, ""},
        {"a NUL on CockroachDB",
         {{"Table name", std::string(200, 'x')}, {"Column name", std::string("b\0", 2)}},
         true,
         nul_column},
    };
    for (const Case& c : cases) {
        auto kept = refuse_cut_names(c.cockroach ? nullptr : connection, c.names, c.cockroach);
        EXPECT_EQ(kept ? std::string() : kept.error().display(), c.error) << c.label;
    }
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
