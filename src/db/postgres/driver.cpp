/*
 * Signs in to a server, runs free SQL on pooled clients and opens query sessions. At connect, one
 * client asks for the version, the answer settles whether CockroachDB rules apply, and that client
 * then becomes the pool's first idle one. Later calls take a client, send their statement and copy
 * what they need out of the libpq result. Failures travel back as error values, and a statement
 * that changed the connection's encoding loses its rows but keeps its outcome.
 */
#include "db/postgres/driver.h"

#include <libpq-fe.h>

#include "db/postgres/errors.h"
#include "db/postgres/query.h"
#include "db/postgres/runner.h"
#include "db/postgres/session.h"
#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres {

bool is_cockroach_version(std::string_view version) {
    // 11 is the length of "CockroachDB". A shorter or empty text is compared whole, so it gives
    // false instead of reading past the end.
    return version.substr(0, 11) == "CockroachDB";
}

DbResult<std::shared_ptr<PostgresDriver>> connect(const ConnectSettings& settings) {
    auto pool = std::make_shared<PostgresPool>(settings);
    // Opened directly, not taken from the pool, so a failed sign-in reaches the caller as its own
    // error.
    auto client = connect_client(settings);
    if (!client) return std::unexpected(std::move(client.error()));
    OwnedResult version(PQexec(client->get(), "SELECT version()"));
    if (version == nullptr || PQresultStatus(version.get()) != PGRES_TUPLES_OK ||
        PQntuples(version.get()) != 1)
        return std::unexpected(map_error(version.get(), client->get()));
    // Copied by length while the result still owns the bytes; the reset below frees them.
    std::string text(PQgetvalue(version.get(), 0, 0),
                     static_cast<std::size_t>(PQgetlength(version.get(), 0, 0)));
    version.reset();
    pool->give_back_unchanged(std::move(*client));
    // Worked out on its own line because the next one moves text away, and the order in which
    // arguments are evaluated is not fixed.
    const bool cockroach = is_cockroach_version(text);
    return std::make_shared<PostgresDriver>(std::move(pool), cockroach, std::move(text));
}

DbResult<std::vector<std::string>> query_text_list(const PostgresDriver& driver,
                                                   const std::string& sql,
                                                   const std::optional<std::string>& parameter) {
    auto client = driver.take_client();
    if (!client) return std::unexpected(std::move(client.error()));
    driver::SqlWithParams statement{sql, {}};
    if (parameter) statement.params.push_back(driver::CellValue::from_text(*parameter));
    auto result = run_params(client->get(), statement, false);
    if (!result) return std::unexpected(std::move(result.error()));
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(PQntuples(result->get())));
    // A NULL comes out as an empty string, because libpq reports it as empty text of length 0;
    // callers cannot tell the two apart.
    for (int r = 0; r < PQntuples(result->get()); ++r)
        out.emplace_back(PQgetvalue(result->get(), r, 0),
                         static_cast<std::size_t>(PQgetlength(result->get(), r, 0)));
    return out;
}

DbResult<driver::QueryResult> PostgresDriver::execute(const std::optional<std::string>& schema,
                                                      const std::string& sql,
                                                      std::uint64_t max_rows) const {
    // libpq takes statements as C strings, which end at the first NUL. Checking first also means a
    // refused statement costs no client.
    if (auto refused = nul_in_statement(sql)) return std::unexpected(std::move(*refused));
    auto client = pool_->take();
    if (!client) return std::unexpected(std::move(client.error()));
    // A missing or blank schema, such as "  ", sends no switch, and the statement runs with the
    // schema setting the client already has.
    if (schema && schema->find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
        const auto set = sql::switch_database_sql(driver::kDialectPostgres, *schema);
        if (!set) return std::unexpected(set.error());
        // The switch goes out as its own command, and if it fails the caller's SQL is never sent.
        if (auto done = run_simple(client->get(), set->sql); !done)
            return std::unexpected(std::move(done.error()));
    }
    auto ran = run_statement(client->get(), sql, {}, max_rows);
    // The statement committed whatever it did: it keeps its outcome, only rows read in the other
    // encoding go. Should the set-back fail, the pool's reset on return closes the connection.
    const auto moved = moved_encoding(client->get());
    if (!moved) return ran;
    (void)put_back_encoding(client->get());
    // A failed statement has no rows to drop and returns its error unchanged, without the notice.
    if (ran) {
        ran->drop_rows();
        ran->messages.push_back(encoding_put_back_notice(*moved));
    }
    return ran;
}

DbResult<std::unique_ptr<driver::QuerySession>> PostgresDriver::open_session(
    const driver::SessionOptions& options) const {
    // The qualifier picks the free function; plain open_session would find this member and hide
    // it.
    auto session = postgres::open_session(*this, options);
    if (!session) return std::unexpected(std::move(session.error()));
    return std::unique_ptr<driver::QuerySession>(std::move(*session));
}

}  // namespace velmo::db::postgres
