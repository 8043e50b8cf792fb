#include "db/postgres/new_names.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "db/sql/table_copy_ddl.h"
#include "lib/utf8.h"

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

// A SQL_ASCII database cuts a name at a byte: a sequence name made from a UTF-8 table and column
// name still ends on a whole character before its hash, as the same fit in a UTF8 database does,
// and the server keeps it byte for byte.
TEST_F(NewNamesTest, MadeNamesEndOnAWholeCharacterInASqlAsciiDatabase) {
    const std::string database = "pgcat_ascii_" + std::to_string(getpid());
    exec_quiet("DROP DATABASE IF EXISTS " + quoted(database));
    exec("CREATE DATABASE " + quoted(database) +
         " ENCODING 'SQL_ASCII' LOCALE 'C' TEMPLATE template0");
    on_teardown("DROP DATABASE IF EXISTS " + quoted(database) + " WITH (FORCE)");
    PGconn* ascii = second_connection(database);
    const auto close = [&] { PQfinish(ascii); };
    ASSERT_EQ(PQstatus(ascii), CONNECTION_OK) << PQerrorMessage(ascii);
    PQclear(PQexec(ascii, "SET client_encoding TO 'UTF8'"));
    const auto repeat = [](std::string_view text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    // Each cut leaves an odd number of bytes of two- or three-byte characters for the stem.
    const std::vector<MadeName> names = {
        {"tt_" + repeat("\u00fc", 30), "_seq"},
        {"tt_" + repeat("\u20ac", 20), "_seq"},
        {"ttt_" + repeat("\U0001F600", 15), "_seq"},
        {"t_\u00fc_id", "_seq"},
    };
    auto in_ascii = fit_made_names(ascii, names);
    auto in_utf8 = fit_made_names(connection, names);
    ASSERT_TRUE(in_ascii) << in_ascii.error().display();
    ASSERT_TRUE(in_utf8) << in_utf8.error().display();
    ASSERT_EQ(in_ascii->size(), names.size());
    EXPECT_EQ(*in_ascii, *in_utf8);
    EXPECT_EQ(in_ascii->back(), names.back().stem + "_seq");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = (*in_ascii)[i];
        SCOPED_TRACE(name);
        EXPECT_TRUE(lib::is_valid_utf8(name));
        EXPECT_LE(name.size(), 63u);
        if (i + 1 < names.size()) {
            EXPECT_TRUE(name.ends_with(sql::hashed_suffix(names[i].stem, names[i].suffix)));
        }
        // Created under that name and read back: it went as it came.
        const std::string create = "CREATE SEQUENCE " + quoted(name);
        PGresult* created = PQexec(ascii, create.c_str());
        EXPECT_EQ(PQresultStatus(created), PGRES_COMMAND_OK) << PQresultErrorMessage(created);
        PQclear(created);
        const char* values[] = {name.c_str()};
        PGresult* found =
            PQexecParams(ascii, "SELECT count(*) FROM pg_class WHERE relname = $1::text::name", 1,
                         nullptr, values, nullptr, nullptr, 0);
        ASSERT_EQ(PQresultStatus(found), PGRES_TUPLES_OK) << PQresultErrorMessage(found);
        EXPECT_STREQ(PQgetvalue(found, 0, 0), "1");
        PQclear(found);
    }

    // Names already holding bytes that are not UTF-8, as a session there sends and reads them:
    // only a character the cut splits goes; the other bytes stay as the server holds them.
    PQclear(PQexec(ascii, "SET client_encoding TO 'SQL_ASCII'"));
    struct Stored {
        std::string stem;
        std::size_t kept;  // bytes of the stem before the hash
    };
    const std::vector<Stored> stored = {
        {"tt_" + std::string(60, '\xfc'), 50},
        {"tt_abc_" + repeat("\xe9t\xe9", 20), 50},
        {"tt_\xfc\xfc" + repeat("\u00fc", 30), 49},
        {"tt_\xfc" + repeat("\u20ac", 20), 49},
    };
    std::vector<MadeName> stored_names;
    for (const Stored& s : stored) stored_names.push_back({s.stem, "_seq"});
    auto fitted = fit_made_names(ascii, stored_names);
    ASSERT_TRUE(fitted) << fitted.error().display();
    ASSERT_EQ(fitted->size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ((*fitted)[i], stored[i].stem.substr(0, stored[i].kept) +
                                    sql::hashed_suffix(stored[i].stem, "_seq"))
            << i;
    close();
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
