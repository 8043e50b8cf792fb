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
        "Invalid data format: Column name \"bbbbbbbbbbbbbbbbbbbb\u2026bbbbbbbbbbbbbbbbbbbb\" is 64 "
        "bytes long in the database's encoding (UTF8); PostgreSQL keeps at most 63 bytes of a "
        "name and would cut it";
    const std::string nul_column =
        "Invalid data format: Column name \"b\u2400c\" cannot contain a NUL character";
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
         {{"Table name", std::string(200, 'x')}, {"Column name", std::string("b\0c", 3)}},
         true,
         nul_column},
    };
    for (const Case& c : cases) {
        auto kept = refuse_cut_names(c.cockroach ? nullptr : connection, c.names, c.cockroach);
        EXPECT_EQ(kept ? std::string() : kept.error().display(), c.error) << c.label;
    }
}

// A refusal names the name: whole up to 48 characters, else its first and last 20 with the middle
// left out, never cutting a character; a NUL is shown, not sent.
TEST(ShownNameTest, LongNamesKeepBothEnds) {
    const std::string u48 = [] {
        std::string text;
        for (int i = 0; i < 48; ++i) text += "\u00fc";
        return text;
    }();
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"it's \"q\"", "\"it's \"q\"\""},
        {std::string(48, 'a'), "\"" + std::string(48, 'a') + "\""},
        {"customer_address_line_one_for_the_billing_department_x",
         "\"customer_address_lin\u2026billing_department_x\""},
        {u48, "\"" + u48 + "\""},
        {u48 + "z", "\"" + u48.substr(0, 40) + "\u2026" + u48.substr(0, 38) + "z\""},
        {std::string("a\0b", 3), "\"a\u2400b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
