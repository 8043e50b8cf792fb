/*
 * Checks that sequence_definition yields SQL which rebuilds a sequence at its current position,
 * and that it passes on the server's error for an unknown one. The first test advances a real
 * sequence, splits the definition into its DDL and its SETVAL statement, drops the sequence, runs
 * both parts and asks for the next value.
 */
#include <gtest/gtest.h>

#include "db/sql/sequence_definition.h"
#include "mariadb_connection.h"

namespace velmo::db::mysql {
namespace {

using sql::testing::connect;
using sql::testing::connection_of;
using sql::testing::run;

// A failed statement gives "(error)", which matches no expected number and so fails the comparison
// at the caller.
std::string scalar(MYSQL* c, const std::string& sql) {
    auto result = run(c, sql);
    if (!result || !result->first_cell()) return "(error)";
    return sql::mysql_cell_text(*result->first_cell());
}

TEST(MariadbSequenceDefinition, RestoresTheSequencePosition) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto c = connect(server, server.native_password.user, server.native_password.password);
    ASSERT_TRUE(c);
    const std::string name = "velmo seq`def";
    // A backtick inside a quoted identifier is doubled, so the name seq`def is written seq``def.
    const std::string qualified = "`" + server.database + "`.`velmo seq``def`";
    ASSERT_TRUE(run(c.get(), "DROP SEQUENCE IF EXISTS " + qualified));
    ASSERT_TRUE(
        run(c.get(), "CREATE SEQUENCE " + qualified + " START WITH 10 INCREMENT BY 5 NOCACHE"));
    // The three calls return 10, 15 and 20, which leaves 25 as the next value.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(scalar(c.get(), "SELECT NEXTVAL(" + qualified + ")"), std::to_string(10 + 5 * i));

    auto definition =
        sequence_definition(connection_of(c), sql::MySqlFlavor::MariaDb, server.database, name);
    ASSERT_TRUE(definition) << definition.error().display();
    // The final 0 marks 25 as not yet used, so the next NEXTVAL returns 25 itself; with 1 it would
    // return 30.
    const std::string setval = "\nSELECT SETVAL(" + qualified + ", 25, 0);";
    // Without this check a shorter definition would make the subtraction below wrap around.
    ASSERT_GT(definition->size(), setval.size());
    EXPECT_EQ(definition->substr(definition->size() - setval.size()), setval) << *definition;

    // The definition recreates the sequence where it stood.
    const std::string ddl = definition->substr(0, definition->find(";\nSELECT SETVAL"));
    ASSERT_TRUE(run(c.get(), "DROP SEQUENCE " + qualified));
    ASSERT_TRUE(run(c.get(), "USE `" + server.database + "`"));
    auto created = run(c.get(), ddl);
    ASSERT_TRUE(created) << ddl << ": " << created.error().display();
    // run sends one statement at a time, so the leading newline and the closing semicolon are cut
    // off.
    ASSERT_TRUE(run(c.get(), setval.substr(1, setval.size() - 2)));
    EXPECT_EQ(scalar(c.get(), "SELECT NEXTVAL(" + qualified + ")"), "25");
    (void)run(c.get(), "DROP SEQUENCE IF EXISTS " + qualified);
}

TEST(MariadbSequenceDefinition, UnknownSequenceIsTheServersError) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto c = connect(server, server.native_password.user, server.native_password.password);
    ASSERT_TRUE(c);
    auto definition = sequence_definition(connection_of(c), sql::MySqlFlavor::MariaDb,
                                          server.database, "velmo_no_seq");
    ASSERT_FALSE(definition);
    EXPECT_EQ(definition.error().kind(), driver::DbErrorKind::MySql);
    EXPECT_NE(sql::mysql_server_error_code(definition.error()), 0);
}

}  // namespace
}  // namespace velmo::db::mysql
