/*
 * Reads what the server says about itself (version, TLS, capabilities) and runs a callback whose
 * reads share one snapshot. Methods branch on is_cockroach_ where the two servers need different
 * SQL, then pass the text answer to the free functions at the top, which touch no connection. The
 * snapshot path instead opens a connection, begins a transaction, lends it to the callback through
 * a streamer and rolls back.
 */
#include "db/postgres/server_info.h"

#include <libpq-fe.h>

#include <cctype>

#include "db/driver/capabilities.h"
#include "db/driver/driver.h"
#include "db/postgres/driver.h"
#include "db/postgres/paging.h"
#include "db/postgres/query.h"
#include "db/sql/grid_filter.h"
#include "db/sql/render.h"

namespace velmo::db::postgres {

// Walks the text word by word: "Db v1.2 (x)" skips "Db", takes "v1.2" and returns "1.2", while
// "vault" fails the digit test.
std::string cockroach_release(std::string_view version) {
    std::size_t at = 0;
    while (at < version.size()) {
        while (at < version.size() && std::isspace(static_cast<unsigned char>(version[at]))) ++at;
        std::size_t end = at;
        while (end < version.size() && !std::isspace(static_cast<unsigned char>(version[end])))
            ++end;
        // After trailing white space the word is empty; the size test must come first, before
        // word[0] and word[1] are read.
        const std::string_view word = version.substr(at, end - at);
        if (word.size() >= 2 && word[0] == 'v' && std::isdigit(static_cast<unsigned char>(word[1])))
            return std::string(word.substr(1));
        at = end;
    }
    return {};
}

std::optional<std::string> tls_state(bool cockroach, const std::optional<std::string>& ssl_row) {
    if (!ssl_row) return std::nullopt;
    // SHOW ssl tells no version, so only the exact answer "on" counts as encrypted.
    if (cockroach) return *ssl_row == "on" ? std::optional<std::string>("") : std::nullopt;
    return ssl_row;
}

// The text is later spliced into a SQL literal, so a quote or any other stray character has to
// fail here. "12.5" passes; "1.2.3", "-1" and an empty text are refused.
std::expected<void, driver::DbError> check_cluster_timestamp(std::string_view timestamp) {
    bool ok = !timestamp.empty();
    int dots = 0;
    for (char c : timestamp) {
        if (c == '.') {
            ++dots;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            ok = false;
        }
    }
    if (ok && dots <= 1) return {};
    return std::unexpected(driver::DbError::invalid_data("Unexpected CockroachDB timestamp: " +
                                                         std::string(timestamp)));
}

driver::DriverCapabilities PostgresDriver::capabilities() const {
    return is_cockroach_ ? driver::kCockroachCapabilities : driver::kDefaultCapabilities;
}

// An answer without rows is not an error: an empty text goes to the shortening function.
DbResult<std::string> PostgresDriver::server_version() const {
    auto rows = query_text_list(*this, is_cockroach_ ? "SELECT version()" : "SHOW server_version");
    if (!rows) return std::unexpected(std::move(rows.error()));
    const std::string first = rows->empty() ? std::string() : rows->front();
    return is_cockroach_ ? cockroach_release(first) : driver::short_server_version(first);
}

DbResult<std::optional<std::string>> PostgresDriver::session_tls() const {
    if (!is_cockroach_) {
        // A link without TLS needs no question: the server would find no row for it.
        auto client = take_client();
        if (!client) return std::unexpected(std::move(client.error()));
        const bool encrypted = PQsslInUse(client->get()) == 1;
        // Handed back before query_text_list is given the driver, so this call holds no client
        // while that runs.
        client->give_back_unchanged();
        if (!encrypted) return std::nullopt;
    }
    // The filter on ssl makes an unencrypted connection yield no row; coalesce keeps an unknown
    // version a row rather than a null.
    auto rows = query_text_list(
        *this, is_cockroach_ ? "SHOW ssl"
                             : "SELECT coalesce(version, '') FROM pg_stat_ssl WHERE pid = "
                               "pg_backend_pid() AND ssl");
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty()) return std::nullopt;
    return tls_state(is_cockroach_, rows->front());
}

DbResult<void> PostgresDriver::set_event_enabled(const std::string&, const std::string&,
                                                 bool) const {
    return std::unexpected(driver::DbError::unsupported("Enable / disable event"));
}

namespace {

// Borrows the connection and its open transaction, so it is usable only while
// with_consistent_snapshot is running its callback.
class PostgresSnapshot final : public driver::SnapshotStreamer {
  public:
    explicit PostgresSnapshot(pg_conn* connection) : connection_(connection) {}
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) override {
        auto select = sql::filtered_select(driver::kDialectPostgres, schema, table, query);
        if (!select) return std::unexpected(std::move(select.error()));
        return stream_in_transaction(connection_,
                                     sql::render_statement(driver::kDialectPostgres, *select),
                                     batch_size, callback);
    }

  private:
    pg_conn* connection_;
};

}  // namespace

DbResult<void> PostgresDriver::with_consistent_snapshot(
    const driver::SnapshotCallback& callback) const {
    // A new connection, not an idle one of the pool: an early return after BEGIN then leaves no
    // open transaction for another user.
    auto client = connect_client(pool_->settings());
    if (!client) return std::unexpected(std::move(client.error()));
    pg_conn* raw = client->get();
    if (is_cockroach_) {
        // Read before BEGIN, because CockroachDB wants the transaction's time set before it reads
        // anything.
        auto stamp = query_rows(raw, {"SELECT cluster_logical_timestamp()::STRING", {}});
        if (!stamp) return std::unexpected(std::move(stamp.error()));
        const auto* cell = stamp->first_cell();
        // A missing or null cell becomes an empty text, which the check below refuses.
        const std::string timestamp = cell != nullptr ? std::string(cell->payload()) : "";
        if (auto begun = run_simple(raw, "BEGIN"); !begun) return begun;
        if (auto checked = check_cluster_timestamp(timestamp); !checked) return checked;
        if (auto set = run_simple(raw, "SET TRANSACTION AS OF SYSTEM TIME '" + timestamp + "'");
            !set)
            return set;
    } else {
        // REPEATABLE READ keeps one snapshot for the whole transaction; under READ COMMITTED each
        // table would be read at a different moment.
        if (auto begun =
                run_simple(raw, "START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
            !begun)
            return begun;
        // Takes the snapshot now, before the callback reads anything.
        if (auto first = run_simple(raw, "SELECT 1"); !first) return first;
    }
    PostgresSnapshot snapshot(raw);
    // The outcome is held so that ROLLBACK follows a failed callback too; the rollback's own
    // result does not replace it.
    auto outcome = callback(&snapshot);
    (void)run_simple(raw, "ROLLBACK");
    return outcome;
}

}  // namespace velmo::db::postgres
