/*
 * Runs against a live PostgreSQL server and checks that a query's rows arrive in batches of the
 * requested size, that a stream ends early on request or on failure, and that libpq failures
 * become DbError values. The stream tests open a transaction, send a statement through a shared
 * helper with a small test codec, and gather the batches in a Delivery, which is compared once the
 * stream has returned. They end the transaction themselves, with ROLLBACK where the server has
 * aborted it. The last two tests call map_error directly, with a failed result or with only a
 * failed connection.
 */
#include "db/postgres/row_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/postgres/errors.h"
#include "postgres_server.h"

namespace velmo::db::postgres {

using namespace driver;
namespace {

// The message is read from the connection, so it is still available after PQclear has freed the
// result. A failed ASSERT here returns from this helper only; the calling test goes on.
void run(PGconn* connection, const std::string& sql) {
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    ASSERT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(connection);
}

// What the callback received over a whole stream. batch_sizes has one entry per call, so its
// length is the number of calls; rows joins the batches together, and columns holds those of the
// latest batch.
struct Delivery {
    std::vector<std::size_t> batch_sizes;
    std::vector<ResultColumn> columns;
    std::vector<std::vector<CellValue>> rows;
};

// The callback keeps a reference to delivery, which must outlive the stream. stop_on_call counts
// from 1, because the size is compared after the push; the default -1 therefore never matches and
// the stream runs to its end.
RowBatchCallback collect(Delivery& delivery, int stop_on_call = -1) {
    return [&delivery, stop_on_call](const ResultSet& batch) {
        delivery.batch_sizes.push_back(batch.row_count());
        delivery.columns = batch.columns();
        for (std::size_t r = 0; r < batch.row_count(); ++r) {
            delivery.rows.emplace_back(batch.row(r).begin(), batch.row(r).end());
        }
        return static_cast<int>(delivery.batch_sizes.size()) == stop_on_call;
    };
}

// Just enough of the binary format for int4 and text columns; any other type fails to decode,
// as a value the real decoder does not understand would.
constexpr PostgresOid kInt4 = 23;
constexpr PostgresOid kText = 25;

PostgresStreamCodec int_and_text_codec() {
    PostgresStreamCodec codec;
    // A null cell gives nullopt rather than an empty string, which keeps NULL and '' apart. An Int
    // is written in decimal, so 7 goes out as "7".
    codec.param_text = [](const CellValue& cell) -> std::optional<std::string> {
        if (cell.is_null()) return std::nullopt;
        return cell.kind() == CellKind::Int ? std::to_string(cell.as_int())
                                            : std::string(cell.payload());
    };
    codec.columns = [](const PGresult* result) {
        std::vector<ResultColumn> columns;
        for (int c = 0; c < PQnfields(result); ++c) {
            const PostgresOid oid = PQftype(result, c);
            // An unknown type is no error here: the column just gets no type name. Only a non-null
            // value of that type makes append fail.
            columns.push_back({PQfname(result, c), oid == kInt4 ? std::optional<std::string>("int4")
                                                   : oid == kText
                                                       ? std::optional<std::string>("text")
                                                       : std::nullopt});
        }
        return columns;
    };
    codec.append = [](const PGresult* result, ResultSet& batch) -> std::expected<void, DbError> {
        for (int r = 0; r < PQntuples(result); ++r) {
            std::span<CellValue> row = batch.append_empty_row();
            for (int c = 0; c < PQnfields(result); ++c) {
                // NULL is passed over before the type is looked at, so a column of an unsupported
                // type still decodes while its values are null. UndecodableValueEndsTheStream
                // relies on this for its first two rows.
                if (PQgetisnull(result, r, c)) continue;
                const std::string_view bytes(PQgetvalue(result, r, c),
                                             static_cast<std::size_t>(PQgetlength(result, r, c)));
                const PostgresOid oid = PQftype(result, c);
                if (oid == kText) {
                    row[static_cast<std::size_t>(c)] = CellValue::from_text(std::string(bytes));
                } else if (oid == kInt4 && bytes.size() == 4) {
                    std::uint32_t value = 0;
                    // Binary int4 comes with its high byte first: 00 00 01 02 gives 258. Taking
                    // each byte as unsigned stops one above 7F from spreading its sign into the
                    // higher bits; the cast below then turns FF FF FF FF into -1.
                    for (unsigned char byte : bytes) value = (value << 8) | byte;
                    row[static_cast<std::size_t>(c)] =
                        CellValue::from_int(static_cast<std::int32_t>(value));
                } else {
                    // The column index passed on counts from 0. The row being filled is already in
                    // the batch at this point, so a batch whose append failed is incomplete.
                    return std::unexpected(
                        decode_failure(c, "Cannot decode type " + std::to_string(oid)));
                }
            }
        }
        return {};
    };
    return codec;
}

std::expected<std::uint64_t, DbError> stream(PGconn* connection, const SqlWithParams& statement,
                                             std::uint64_t batch_size,
                                             const RowBatchCallback& callback) {
    return stream_query_batches(connection, statement, batch_size, int_and_text_codec(), callback);
}

// Row g holds the number g and the text "row g", so the last row shows how far the stream got. A
// count of 0 gives no rows but still two columns.
SqlWithParams series(int count) {
    return {"SELECT g AS n, 'row ' || g AS label FROM generate_series(1, $1::int) g ORDER BY g",
            {CellValue::from_int(count)}};
}

TEST(PostgresRowStream, BatchesAndTheirEnd) {
    VELMO_REQUIRE_POSTGRES(connection);
    struct Case {
        int rows;
        std::uint64_t batch_size;
        std::vector<std::size_t> batches;
    };
    const Case cases[] = {
        {3, 3, {3}},        // exactly one batch: the empty second fetch is not delivered
        {7, 3, {3, 3, 1}},  // a short batch ends the stream
        {0, 5, {0}},        // an empty result is delivered once, with its columns
        {2, 0, {1, 1}},     // batch size 0 behaves as 1
    };
    for (const auto& c : cases) {
        run(connection.get(), "BEGIN");
        Delivery delivery;
        auto total = stream(connection.get(), series(c.rows), c.batch_size, collect(delivery));
        run(connection.get(), "COMMIT");
        ASSERT_TRUE(total) << total.error().display();
        EXPECT_EQ(*total, static_cast<std::uint64_t>(c.rows));
        EXPECT_EQ(delivery.batch_sizes, c.batches) << c.rows << " rows by " << c.batch_size;
        // This holds for the case without rows too, as its single empty batch carries the columns.
        EXPECT_EQ(delivery.columns, (std::vector<ResultColumn>{{"n", "int4"}, {"label", "text"}}));
        ASSERT_EQ(delivery.rows.size(), static_cast<std::size_t>(c.rows));
        // back() on an empty vector is undefined, so the case of 0 rows stops at the size check.
        if (c.rows > 0) {
            EXPECT_EQ(delivery.rows.back()[0], CellValue::from_int(c.rows));
            EXPECT_EQ(delivery.rows.back()[1],
                      CellValue::from_text("row " + std::to_string(c.rows)));
        }
    }
}

// A callback that returns true makes the call end in a cancelled error instead of a row total,
// though the rows handed over before that stay with the caller.
TEST(PostgresRowStream, StopOnTheFirstBatchIsCancelled) {
    VELMO_REQUIRE_POSTGRES(connection);
    run(connection.get(), "BEGIN");
    Delivery delivery;
    auto total = stream(connection.get(), series(10), 2, collect(delivery, 1));
    ASSERT_FALSE(total);
    EXPECT_TRUE(total.error().is_cancelled());
    EXPECT_EQ(delivery.batch_sizes, (std::vector<std::size_t>{2}));
    // The cursor was closed: the transaction is still usable and can declare the same again.
    Delivery again;
    EXPECT_TRUE(stream(connection.get(), series(1), 5, collect(again)));

    // No further fetch was made: the server computed the first batch's rows only.
    run(connection.get(), "CREATE TEMP SEQUENCE fetched");
    Delivery counted;
    // nextval advances once for each row the server computes, so the sequence counts the rows
    // fetched. One fetch of 2 leaves last_value at 2; a second fetch would have taken it to 4.
    const SqlWithParams numbered{
        "SELECT nextval('fetched')::int AS n, 'x' AS label FROM generate_series(1, 10)", {}};
    ASSERT_FALSE(stream(connection.get(), numbered, 2, collect(counted, 1)));
    PGresult* last = PQexec(connection.get(), "SELECT last_value FROM fetched");
    ASSERT_EQ(PQresultStatus(last), PGRES_TUPLES_OK) << PQerrorMessage(connection.get());
    EXPECT_STREQ(PQgetvalue(last, 0, 0), "2");
    PQclear(last);
    run(connection.get(), "COMMIT");
}

TEST(PostgresRowStream, ServerErrorsAreConverted) {
    VELMO_REQUIRE_POSTGRES(connection);
    run(connection.get(), "BEGIN");
    Delivery delivery;
    auto missing =
        stream(connection.get(), {"SELECT * FROM no_such_table_here", {}}, 10, collect(delivery));
    // The error has aborted the transaction, and the server refuses further queries in it until it
    // is ended. Without this the next BEGIN would not start a new one.
    run(connection.get(), "ROLLBACK");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbErrorKind::Postgres);
    EXPECT_EQ(missing.error().display(),
              "PostgreSQL error: relation \"no_such_table_here\" does not exist");
    EXPECT_TRUE(delivery.batch_sizes.empty());

    // A failure at fetch time (division by zero on the third row) after rows were delivered.
    run(connection.get(), "BEGIN");
    Delivery partial;
    // The rows are 10/2, 10/1 and then 10/0. With a batch size of 1 the first two come in fetches
    // of their own; in a larger batch they would be lost together with the failing row.
    auto failed = stream(connection.get(), {"SELECT 10 / (3 - g) FROM generate_series(1, 5) g", {}},
                         1, collect(partial));
    run(connection.get(), "ROLLBACK");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), DbErrorKind::Postgres);
    EXPECT_EQ(partial.rows.size(), 2u);
}

TEST(PostgresRowStream, UndecodableValueEndsTheStream) {
    VELMO_REQUIRE_POSTGRES(connection);
    run(connection.get(), "BEGIN");
    Delivery delivery;
    // The third row holds a value the codec cannot read; the two before it were delivered.
    auto failed = stream(
        connection.get(),
        {"SELECT CASE WHEN g < 3 THEN g::text END AS t, CASE WHEN g = 3 THEN 1.5::float8 END AS f "
         "FROM generate_series(1, 4) g ORDER BY g",
         {}},
        1, collect(delivery));
    // The stream closed its cursor on the way out: the transaction goes on.
    Delivery after;
    // This has to run before the ROLLBACK. The decode failure arose in the client, so the server
    // never aborted the transaction, and a cursor left open would show up here.
    EXPECT_TRUE(stream(connection.get(), series(2), 5, collect(after)));
    run(connection.get(), "ROLLBACK");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), DbErrorKind::Postgres);
    // Column 1 is f, the second one, as the index counts from 0.
    EXPECT_NE(failed.error().display().find("error deserializing column 1"), std::string::npos)
        << failed.error().display();
    EXPECT_NE(failed.error().display().find("Cannot decode type 701"), std::string::npos)
        << failed.error().display();
    EXPECT_EQ(delivery.batch_sizes, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(after.rows.size(), 2u);
}

TEST(PostgresErrors, FromLibpqResults) {
    VELMO_REQUIRE_POSTGRES(connection);
    run(connection.get(), "CREATE TEMP TABLE uniq (id int PRIMARY KEY)");
    run(connection.get(), "INSERT INTO uniq VALUES (1)");
    PGresult* duplicate = PQexec(connection.get(), "INSERT INTO uniq VALUES (1)");
    // The error is read after its result has been cleared, so map_error must not leave it pointing
    // into the PGresult.
    const DbError unique = map_error(duplicate, connection.get());
    PQclear(duplicate);
    EXPECT_EQ(unique.kind(), DbErrorKind::UniqueViolation);
    EXPECT_EQ(unique.display(),
              "Unique constraint violation: duplicate key value violates unique constraint "
              "\"uniq_pkey\"\nDetail: Key (id)=(1) already exists.");

    // PQexec returns the result of the last statement it ran. The SET succeeds, so this is the
    // failure of the sleep, cut off after 50 ms.
    PGresult* timed_out =
        PQexec(connection.get(), "SET statement_timeout = 50; SELECT pg_sleep(5)");
    const DbError timeout = map_error(timed_out, connection.get());
    PQclear(timed_out);
    // The server's timeout is no cancel of ours: its own words say what stopped the statement.
    EXPECT_EQ(timeout.kind(), DbErrorKind::Postgres);
    EXPECT_EQ(timeout.display(), "PostgreSQL error: canceling statement due to statement timeout");
    run(connection.get(), "RESET statement_timeout");

    PGresult* hinted = PQexec(connection.get(), "SELECT no_such_function_xyz(1)");
    const DbError with_hint = map_error(hinted, connection.get());
    PQclear(hinted);
    EXPECT_EQ(with_hint.kind(), DbErrorKind::Postgres);
    // The hint gets a line of its own, and the missing detail leaves no empty "Detail" label
    // behind.
    EXPECT_NE(with_hint.display().find("\nHint: "), std::string::npos) << with_hint.display();
    EXPECT_EQ(with_hint.display().find("Detail"), std::string::npos);
}

TEST(PostgresErrors, ClientErrorWithoutServerReport) {
    const char* keys[] = {"host", "port", "connect_timeout", nullptr};
    const char* values[] = {"127.0.0.1", "1", "2", nullptr};
    testing_pg::Connection refused(PQconnectdbParams(keys, values, 0));
    ASSERT_NE(PQstatus(refused.get()), CONNECTION_OK);
    // No query was sent, so there is no result to pass and the text has to come from the
    // connection. libpq ends its messages with a newline, which must not reach the display text.
    const DbError error = map_error(nullptr, refused.get());
    EXPECT_EQ(error.kind(), DbErrorKind::Postgres);
    EXPECT_TRUE(error.display().starts_with("PostgreSQL error: ")) << error.display();
    EXPECT_FALSE(error.display().ends_with("\n"));
}

}  // namespace
}  // namespace velmo::db::postgres
