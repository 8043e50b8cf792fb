/*
 * Checks the text and the kind that DbError gives for errors built through its factories, and for
 * the MySqlError, PostgresError and ValidationError values it wraps. The message tests are tables:
 * a row holds a ready error and the exact string expected, and one loop compares them, so a
 * changed word or punctuation mark fails here. A PostgresError goes in either through postgres or
 * through from_postgres, which may pick another kind from the SQLSTATE. The last two tests cover
 * copies of nested errors and typed access to the stored alternative.
 */
#include "db/driver/db_error.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::db::driver {
namespace {

// Builds an error as if the server had answered: report is filled, client_message and sources keep
// their defaults. A hint without a detail needs an explicit nullopt in the third place, as the
// 42P01 row in PostgresForms has.
PostgresError server_report(std::string sqlstate, std::string message,
                            std::optional<std::string> detail = std::nullopt,
                            std::optional<std::string> hint = std::nullopt) {
    PostgresError error;
    error.report = PostgresError::ServerReport{std::move(sqlstate), std::move(message),
                                               std::move(detail), std::move(hint)};
    return error;
}

TEST(DbError, DisplayTextOfEveryKind) {
    struct Case {
        DbError error;
        DbErrorKind kind;
        std::string display;
    };
    // Rows stand in the numeric order of DbErrorKind, which the loop relies on. The numbers in the
    // last two rows differ in base: write_rows(..., 1, 500) prints its bounds as given, while
    // change(0, ...) prints "Change 1". Both append the inner error's whole display text, its
    // prefix included.
    const Case cases[] = {
        {DbError::connection("refused"), DbErrorKind::Connection, "Connection failed: refused"},
        {DbError::query("boom"), DbErrorKind::Query, "Query failed: boom"},
        {DbError::no_database_selected(), DbErrorKind::NoDatabaseSelected,
         "No database selected and the table does not specify one"},
        {DbError::mysql(MySqlError::server(1045, "28000", "Access denied")), DbErrorKind::MySql,
         "ERROR 1045 (28000): Access denied"},
        {DbError::sqlite(SqliteError{19, "UNIQUE constraint failed: t.id"}), DbErrorKind::Sqlite,
         "SQLite error: UNIQUE constraint failed: t.id"},
        {DbError::postgres(server_report("42601", "syntax error")), DbErrorKind::Postgres,
         "PostgreSQL error: syntax error"},
        {DbError::invalid_data("Table name cannot be empty"), DbErrorKind::InvalidData,
         "Invalid data format: Table name cannot be empty"},
        {DbError::validation({ValidationError::NotNull{"id"}}), DbErrorKind::Validation,
         "Validation failed: Column 'id' cannot be NULL"},
        {DbError::duplicate_rows_without_key("t", "matched 2 rows"),
         DbErrorKind::DuplicateRowsWithoutKey,
         "Table 't' has no primary key and contains duplicate rows, refusing to update: matched 2 "
         "rows"},
        {DbError::unique_violation("dup"), DbErrorKind::UniqueViolation,
         "Unique constraint violation: dup"},
        {DbError::no_matching_row(), DbErrorKind::NoMatchingRow, "No matching target row found"},
        {DbError::unsupported("Reload dictionary"), DbErrorKind::Unsupported, "Reload dictionary"},
        {DbError::other("As it stands"), DbErrorKind::Other, "As it stands"},
        {DbError::cancelled(), DbErrorKind::Cancelled, "Query cancelled"},
        {DbError::session_lost("Connection to the server was lost"), DbErrorKind::SessionLost,
         "Session connection lost (session variables, temporary tables and uncommitted "
         "transactions were discarded): Connection to the server was lost"},
        {DbError::write_rows(DbError::query("x"), 1, 500), DbErrorKind::WriteRows,
         "Failed to write rows 1\u2013500: Query failed: x"},
        {DbError::change(0, DbError::no_matching_row()), DbErrorKind::Change,
         "Change 1 failed: No matching target row found"},
    };
    // Counts from 0, so Connection must be 0, Query 1 and so on up to Change at 16. A kind
    // inserted in the middle shifts the later values and fails here until its row is added at the
    // same place.
    int expected_kind = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.display;
        EXPECT_EQ(static_cast<int>(c.kind), expected_kind++) << c.display;
        EXPECT_EQ(c.error.display(), c.display);
        // The fmt formatter must give the same text as display(), so callers may use either one.
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
    }
}

TEST(DbError, ValidationTexts) {
    struct Case {
        ValidationError error;
        std::string text;
    };
    // The outer braces build the ValidationError and the inner ones its alternative. The fields
    // are given as plain strings, so two swapped arguments would still compile; only the finished
    // sentence shows that column, type, value and reason are each in their place.
    const Case cases[] = {
        {{ValidationError::NotNull{"name"}}, "Column 'name' cannot be NULL"},
        {{ValidationError::InvalidValue{"age", "integer", "abc", "not a number"}},
         "Column 'age' expects type integer, value 'abc' is invalid: not a number"},
        {{ValidationError::InvalidDateTime{"born", "2024-13-01", "month out of range"}},
         "Column 'born' has an invalid date/time format: value '2024-13-01', reason: month out of "
         "range"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(DbError, MySqlForms) {
    struct Case {
        MySqlError error;
        std::string display;
    };
    // The from_client rows show that the code picks the form and not the SQLSTATE: 3819 and 2013
    // both come with HY000, yet 3819 prints as "ERROR 3819 (HY000): ..." while 2013 prints its
    // message alone.
    const Case cases[] = {
        {MySqlError::server(1045, "28000", "Access denied for user 'u'@'h'"),
         "ERROR 1045 (28000): Access denied for user 'u'@'h'"},
        {MySqlError::connect_failed("127.0.0.1:3306", "Connection refused"),
         "Could not connect to 127.0.0.1:3306: Connection refused"},
        {MySqlError::driver("Lost connection to server during query"),
         "Lost connection to server during query"},
        {MySqlError::other("TLS setup failed"), "MySQL: TLS setup failed"},
        // What Connector/C reports, sorted by code.
        {MySqlError::from_client(1146, "42S02", "Table 'db.t' doesn't exist"),
         "ERROR 1146 (42S02): Table 'db.t' doesn't exist"},
        {MySqlError::from_client(3819, "HY000", "Check constraint violated"),
         "ERROR 3819 (HY000): Check constraint violated"},
        {MySqlError::from_client(2013, "HY000", "Lost connection to server during query"),
         "Lost connection to server during query"},
        {MySqlError::from_client(5014, "HY000", "Unknown option"), "Unknown option"},
    };
    // Wrapping in DbError adds no prefix to a MySQL error, unlike the SQLite and PostgreSQL kinds,
    // so the text must already be complete in MySqlError.
    for (const auto& c : cases) EXPECT_EQ(DbError::mysql(c.error).display(), c.display);
}

TEST(DbError, PostgresForms) {
    // Without a server report the text is client_message followed by its sources, joined by
    // colons. The second source, "connecting to server", is left out because the text before it
    // already contains those words; "timeout expired" is new and is appended.
    PostgresError chained;
    chained.client_message = "error connecting to server";
    chained.sources = {"server closed the connection", "connecting to server", "timeout expired"};
    // The only source is already the tail of client_message, so nothing is appended and the reason
    // shows once.
    PostgresError repeated;
    repeated.client_message = "db error: connection reset";
    repeated.sources = {"connection reset"};

    struct Case {
        PostgresError error;
        std::string display;
    };
    // Detail and hint each take a line of their own, in that order, and an absent one leaves no
    // empty line behind.
    const Case cases[] = {
        {server_report("42P01", "relation \"t\" does not exist", std::nullopt, "Create it first."),
         "PostgreSQL error: relation \"t\" does not exist\nHint: Create it first."},
        {server_report("23503", "insert violates foreign key", "Key (a)=(1) is not present."),
         "PostgreSQL error: insert violates foreign key\nDetail: Key (a)=(1) is not present."},
        {server_report("P0001", "m", "d", "h"), "PostgreSQL error: m\nDetail: d\nHint: h"},
        {chained,
         "PostgreSQL error: error connecting to server: server closed the connection: timeout "
         "expired"},
        {repeated, "PostgreSQL error: db error: connection reset"},
    };
    for (const auto& c : cases) EXPECT_EQ(DbError::from_postgres(c.error).display(), c.display);
}

// The same message and detail go in with three different states, so any difference in kind or
// prefix comes from the SQLSTATE alone. Only 23505 leaves the Postgres kind, and it keeps the
// detail line under its new prefix.
TEST(DbError, PostgresStatesChooseTheKind) {
    struct Case {
        std::string sqlstate;
        DbErrorKind kind;
        std::string display;
    };
    const Case cases[] = {
        {"23505", DbErrorKind::UniqueViolation,
         "Unique constraint violation: duplicate key\nDetail: Key (id)=(1) already exists."},
        // query_canceled is a statement timeout too: only the session knows a cancel of its own.
        {"57014", DbErrorKind::Postgres,
         "PostgreSQL error: duplicate key\nDetail: Key (id)=(1) already exists."},
        {"42601", DbErrorKind::Postgres,
         "PostgreSQL error: duplicate key\nDetail: Key (id)=(1) already exists."},
    };
    for (const auto& c : cases) {
        const DbError error = DbError::from_postgres(
            server_report(c.sqlstate, "duplicate key", "Key (id)=(1) already exists."));
        EXPECT_EQ(error.kind(), c.kind) << c.sqlstate;
        EXPECT_EQ(error.display(), c.display);
    }
    // With no server report there is no SQLSTATE to look at, so from_postgres has to cope with its
    // absence and stay with the Postgres kind.
    PostgresError client_only;
    client_only.client_message = "no connection to the server";
    EXPECT_EQ(DbError::from_postgres(client_only).kind(), DbErrorKind::Postgres);
}

TEST(DbError, NestedErrorsCopyDeeplyAndShowTheirWholeText) {
    DbError inner = DbError::change(2, DbError::write_rows(DbError::cancelled(), 10, 20));
    DbError outer = DbError::change(0, inner);
    const DbError copy = outer;
    // Replacing the original after the copy shows that the copy owns its nested errors: had they
    // been shared and changed in place, the text below would read "replaced".
    outer = DbError::other("replaced");
    EXPECT_EQ(copy.display(),
              "Change 1 failed: Change 3 failed: Failed to write rows 10\u201320: Query cancelled");
    // as() gives a null pointer when another alternative is stored, hence the assertion before the
    // pointer is used.
    const auto* change = copy.as<DbError::Change>();
    ASSERT_NE(change, nullptr);
    // The stored index stays zero-based; one is added only in the text, so index 0 reads "Change
    // 1" and the inner index 2 reads "Change 3".
    EXPECT_EQ(change->index, 0u);
    EXPECT_EQ(change->error->kind(), DbErrorKind::Change);
}

TEST(DbError, KindTests) {
    EXPECT_TRUE(DbError::cancelled().is_cancelled());
    EXPECT_TRUE(DbError::session_lost("x").is_session_lost());
    EXPECT_TRUE(DbError::unsupported("x").is_unsupported());
    EXPECT_TRUE(DbError::connection("x").is_connection());
    EXPECT_FALSE(DbError::query("x").is_cancelled());
    ASSERT_NE(DbError::connection("refused").as<DbError::Connection>(), nullptr);
    EXPECT_EQ(DbError::connection("refused").as<DbError::Connection>()->message, "refused");
    // Asking for the wrong alternative yields null and does not throw, so callers can probe for a
    // type without checking the kind first.
    EXPECT_EQ(DbError::query("x").as<DbError::Connection>(), nullptr);
}

}  // namespace
}  // namespace velmo::db::driver
