#pragma once

// A query tab's own PostgreSQL connection: session state carries over between statements, the
// server's notices of a successful statement come in its result, a Stop from any thread cancels the
// running statement, and an idle session is kept alive.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/keep_alive.h"
#include "db/driver/query_session.h"
#include "db/driver/statement_tickets.h"
#include "db/postgres/connection.h"
#include "db/postgres/origins.h"
#include "db/postgres/pipelined_read.h"
#include "db/postgres/query.h"

struct pg_cancel;

namespace velmo::db::postgres {

class PostgresDriver;

struct SessionClient {
    Client client;
    // What the connection keeps of each leading check (RunOptions::check) by its name.
    std::map<std::string, CheckMemo> checks{};
};

struct NoticeList {
    std::mutex mutex;
    std::vector<std::string> texts;
};

// A cancel request acts on whatever the backend runs when it arrives, so each statement runs
// under a ticket and a cancel names the one it means: one not sent yet is kept from being sent,
// one running gets the request, any other is left alone. After a statement the session sends
// nothing more until the requests on their way have reached the server.
struct CancelState {
    struct Freer {
        void operator()(pg_cancel* cancel) const;
    };
    std::unique_ptr<pg_cancel, Freer> token;
    // The connection's connect timeout: how long a request waits to be sent.
    std::chrono::seconds timeout{5};
    // How long a statement's end waits for the requests on their way; bounded even where no
    // connect timeout is set, since the session's lock is held meanwhile.
    std::chrono::seconds settle_bound() const {
        return timeout.count() > 0 ? timeout : std::chrono::seconds(10);
    }

    std::mutex mutex;
    std::condition_variable settled;
    driver::StatementTickets tickets;
    // Where the statement under way stands, and whether a cancel named it.
    enum class Phase : std::uint8_t { Waiting, OnServer, Ended } phase = Phase::Waiting;
    bool requested = false;
    int in_flight = 0;  // requests still on their way

    // An AI read's session gives its connection up where its statement still runs once the last
    // request has landed: nothing a read did stands, and what it waits for may never come (its
    // ROLLBACK's answer from a server gone silent, which no request can stop). None elsewhere.
    std::function<void()> give_up;

    // The server drops a request that lands while the statement is still parsed or planned, so
    // one is sent again this long after the last while the same statement runs, so many at most.
    static constexpr std::chrono::milliseconds kResendGap{100};
    static constexpr int kSendsAtMost = 20;
    // After send `sent` (counted from 1) of a request for `ticket` landed: waits out the gap or
    // the statement's end, then whether to send again, counted as on its way.
    bool resend(driver::StatementTicket ticket, int sent);
};

class PostgresCancelHandle final : public driver::CancelHandle {
  public:
    explicit PostgresCancelHandle(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}
    // The newest statement asked for: never one taken after the call.
    std::expected<void, driver::DbError> cancel() override;
    std::expected<driver::CancelOutcome, driver::DbError> cancel_statement(
        driver::StatementTicket ticket) override;

  private:
    std::expected<void, driver::DbError> send_request(driver::StatementTicket ticket);

    std::shared_ptr<CancelState> state_;
};

class PostgresSession final : public driver::QuerySession {
  public:
    using Guarded = driver::GuardedConnection<SessionClient>;

    PostgresSession(std::shared_ptr<Guarded> connection, std::shared_ptr<CancelState> cancel,
                    std::shared_ptr<NoticeList> notices, driver::KeepAliveTask keep_alive,
                    bool read_only = false, bool rows_only = false,
                    std::optional<std::string> lexing_pin = std::nullopt,
                    bool follows_script = false, bool pipelines_writes = false);
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;
    // Closes the connection on a thread of its own; never blocks the caller.
    ~PostgresSession() override;

    std::expected<driver::QueryResult, driver::DbError> execute(
        const std::string& sql, const driver::RunOptions& options) override;
    std::expected<driver::QueryResult, driver::DbError> execute_with_params(
        const std::string& sql, const std::vector<driver::CellValue>& params,
        const driver::RunOptions& options) override;
    std::shared_ptr<driver::CancelHandle> cancel_handle() override;
    driver::StatementTicket take_ticket() override;
    std::optional<std::string> lexing_changed() override;
    driver::TransactionStatus transaction_status() override;
    // A restore's session pipelines its joined statements (see pipelined_writes.h), outside a
    // transaction only: inside the script's own they go one at a time, as does all on CockroachDB.
    bool runs_joined_statements() override;
    std::expected<driver::QueryResult, driver::DbError> execute_joined(
        const std::vector<std::string_view>& statements, const driver::RunOptions& options,
        std::size_t& completed) override;

    // Whether the server reports a transaction open on the session, failed or not.
    bool in_transaction() {
        const auto status = transaction_status();
        return status == driver::TransactionStatus::Open ||
               status == driver::TransactionStatus::Failed;
    }

  private:
    // A statement's failure as a lost connection (where `may_be_lost`) or the session's cancel;
    // a success gets the server's notices before its own messages.
    void settle_outcome(PgResult<driver::QueryResult>& outcome, pg_conn* client, bool cancelled,
                        bool may_be_lost);

    std::shared_ptr<Guarded> connection_;
    std::shared_ptr<CancelState> cancel_;
    std::shared_ptr<NoticeList> notices_;
    driver::KeepAliveTask keep_alive_;
    // Every statement then runs in a read-only transaction of the driver's that is rolled back.
    bool read_only_ = false;
    // A read-only session whose statements each go out in one pipelined exchange.
    bool rows_only_ = false;
    // A session for checked changes: its lexing settings as it opened (read_lexing_pin).
    std::optional<std::string> lexing_pin_;
    // A restore's: its script names the encoding its own bytes are in, so a SET client_encoding
    // of it is not put back; the pin ends the restore there instead.
    bool follows_script_ = false;
    // A restore's, not on CockroachDB, whose transactions differ: it pipelines runs of inserts.
    bool pipelines_writes_ = false;
    // The session closed its connection itself, under the connection's lock.
    bool closed_ = false;
};

// The settings that decide where the server ends a string, as one text: standard strings and
// the client encoding, in whose multi-byte characters a backslash or quote byte may hide.
// (backslash_quote only makes the server refuse a \' it would otherwise read the same.)
driver::DbResult<std::string> read_lexing_pin(pg_conn* connection);

driver::DbResult<std::unique_ptr<PostgresSession>> open_session(
    const PostgresDriver& driver, const driver::SessionOptions& options);

}  // namespace velmo::db::postgres
