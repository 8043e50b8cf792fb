#include "db/redis/driver/console_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "db/driver/keep_alive.h"
#include "db/driver/statement_tickets.h"
#include "db/redis/console_reply.h"
#include "db/redis/driver/command_stop.h"
#include "db/redis/driver/errors.h"
#include "db/redis/driver/reply_read.h"
#include "lib/ascii_case.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A failed read of the connection's set-up, which is bounded as the sign-in is; one that ran out
// of time names what went unanswered.
DbError unanswered(const client::ClientError& error, std::string_view what,
                   std::chrono::milliseconds bound) {
    if (error.kind != client::ClientErrorKind::Timeout) return map_error(error);
    return DbError::session_lost(
        fmt::format("the server did not answer {} within {} s", what,
                    std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
}

struct ConsoleConnection final : db::driver::KeepAliveTarget {
    std::mutex mutex;
    std::unique_ptr<client::Connection> connection;
    std::uint64_t client_id = 0;
    EndpointConfig settings;  // of the open connection
    std::uint64_t generation = 0;
    std::uint32_t database = 0;
    // Why the console dropped its connection on its own, told by the next command: what the
    // user set on that connection is gone, and that command is not run without it.
    std::optional<DbError> dropped;
    bool in_multi = false;  // the user's MULTI is open: what is sent now is queued

    db::driver::PingResult try_ping() override {
        using db::driver::PingOutcome;
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock()) return {PingOutcome::Busy, {}};
        if (!connection) return {PingOutcome::NoConnection, {}};
        // No time bound: a server busy with another client's work answers in the end, and the
        // connection's state is kept.
        auto pong = connection->command({"PING"});
        std::string failure;
        std::string reason;
        if (!pong) {
            auto error = map_error(pong.error());
            failure = error.display();
            const auto* lost = error.as<DbError::SessionLost>();
            reason = lost ? lost->message : failure;
        } else if (const auto* error = std::get_if<RedisReply::Error>(&pong->value)) {
            // Refused (NOAUTH, NOPERM, LOADING): the connection cannot serve the next command.
            failure = reason = reply_error(*error).display();
        } else if (!std::holds_alternative<RedisReply::Status>(pong->value) &&
                   !std::holds_alternative<RedisReply::Bulk>(pong->value)) {
            failure = reason = "Unexpected reply to PING";
        } else {
            return {PingOutcome::Pinged, {}};
        }
        connection.reset();
        dropped = DbError::session_lost("the keep-alive PING failed: " + reason);
        db::driver::keepalive::log_failure(failure);
        return {PingOutcome::Failed, std::move(failure)};
    }
};

struct CancelTarget {
    EndpointConfig settings;
    std::uint64_t client_id = 0;
    ScriptKind script = ScriptKind::None;  // what the running command may keep busy
};

// A cancel holds the mutex until its kill is done, and a command takes it to end: so a kill
// meant for one command can never land in the next one.
struct ConsoleCancelState {
    std::mutex mutex;
    db::driver::StatementTickets tickets;
    std::optional<CancelTarget> target;  // where it runs, once it is about to be sent
    std::optional<CancelOutcome> done;   // what a cancel did to it
    bool may_have_run = false;           // killed after it reached the server, not shown undone
};

class ConsoleCancelHandle final : public KvCancelHandle {
  public:
    explicit ConsoleCancelHandle(std::shared_ptr<ConsoleCancelState> state)
        : state_(std::move(state)) {}

    KvResult<CancelOutcome> cancel(CommandTicket ticket) override {
        auto& state = *state_;
        std::lock_guard lock(state.mutex);
        if (state.tickets.under_way(ticket)) {
            if (state.done) return *state.done;
            if (!state.target) return *(state.done = CancelOutcome::WillNotStart);
            auto killed = stop_client_command(state.target->settings, state.target->client_id,
                                              state.target->script);
            if (!killed) return std::unexpected(std::move(killed.error()));
            // Its connection had closed: the command ends with its own error.
            if (*killed == ClientStop::Gone) return CancelOutcome::NotRunning;
            state.may_have_run = *killed == ClientStop::MayHaveRun;
            return *(state.done = CancelOutcome::Killed);
        }
        return state.tickets.cancel_other(ticket);
    }

  private:
    std::shared_ptr<ConsoleCancelState> state_;
};

// A cluster console routes each command through the cluster connection: there is no one client
// to kill, so its cancel stops nothing and says so.
class ClusterCancelHandle final : public KvCancelHandle {
  public:
    KvResult<CancelOutcome> cancel(CommandTicket) override {
        return std::unexpected(
            DbError::other("Cancelling a command is not supported in the cluster console"));
    }
};

// One command's hold on the cancel state, from taking up its ticket to its end.
class CancelTurn {
  public:
    CancelTurn(ConsoleCancelState& state, CommandTicket ticket) : state_(state) {
        std::lock_guard lock(state_.mutex);
        state_.target.reset();
        state_.done.reset();
        state_.may_have_run = false;
        if (state_.tickets.take_up(ticket)) state_.done = CancelOutcome::WillNotStart;
    }
    CancelTurn(const CancelTurn&) = delete;
    CancelTurn& operator=(const CancelTurn&) = delete;
    ~CancelTurn() {
        std::lock_guard lock(state_.mutex);
        state_.tickets.put_down();
        state_.target.reset();
        state_.done.reset();
    }

    bool cancelled() {
        std::lock_guard lock(state_.mutex);
        return state_.done.has_value();
    }
    // Marks the command as about to be sent to `target`; false when a cancel came first.
    bool arm(CancelTarget target) {
        std::lock_guard lock(state_.mutex);
        if (state_.done) return false;
        state_.target = std::move(target);
        return true;
    }
    enum class Killed : std::uint8_t { No, Stopped, MayHaveRun };
    // Whether a kill was sent for the command; a later cancel finds nothing to stop.
    Killed disarm() {
        std::lock_guard lock(state_.mutex);
        state_.target.reset();
        if (state_.done != CancelOutcome::Killed) return Killed::No;
        return state_.may_have_run ? Killed::MayHaveRun : Killed::Stopped;
    }

  private:
    ConsoleCancelState& state_;
};

// The caller holds the connection's lock. A changed master generation (Sentinel fail-over) drops
// the connection first.
KvResult<void> ensure_console_connection(SingleBackend& backend, std::chrono::milliseconds timeout,
                                         ConsoleConnection& console) {
    if (console.connection && console.generation == backend.generation() &&
        !console.connection->broken())
        return {};
    console.connection.reset();
    if (console.dropped) {
        // Told once; the command after it connects again.
        auto dropped = std::move(*console.dropped);
        console.dropped.reset();
        return std::unexpected(std::move(dropped));
    }
    const auto master = backend.current_master();
    // The set-up is bounded as the sign-in is; a console command then waits for its reply.
    auto opened = connect_with_timeouts(connect_info(master.settings), timeout, timeout);
    if (!opened) {
        if (backend.has_sentinel()) backend.mark_stale();
        return std::unexpected(std::move(opened.error()));
    }
    auto id = (*opened)->command({"CLIENT", "ID"});
    if (!id) return std::unexpected(unanswered(id.error(), "CLIENT ID", timeout));
    if (const auto* error = std::get_if<RedisReply::Error>(&id->value))
        return std::unexpected(reply_error(*error));
    const auto* number = std::get_if<RedisReply::Integer>(&id->value);
    if (!number) return std::unexpected(DbError::query("Unexpected reply to CLIENT ID"));
    auto selected = (*opened)->command({"SELECT", std::to_string(console.database)});
    if (!selected) return std::unexpected(unanswered(selected.error(), "SELECT", timeout));
    if (const auto* error = std::get_if<RedisReply::Error>(&selected->value))
        return std::unexpected(reply_error(*error));
    (*opened)->set_timeouts({}, {});
    console.connection = std::move(*opened);
    console.in_multi = false;
    console.client_id = static_cast<std::uint64_t>(number->value);
    console.settings = master.settings;
    console.generation = master.generation;
    return {};
}

ConsoleOutput finish(ConsoleReply reply, Clock::time_point started, std::size_t budget) {
    ConsoleOutput output;
    output.truncated = limit_reply(reply, budget);
    output.reply = std::move(reply);
    output.elapsed = Clock::now() - started;
    return output;
}

// The lower-case names COMMAND INFO is asked for, the first with metadata winning:
// "command|subcommand" (a container's subcommand has flags of its own), then the command.
std::vector<std::string> info_names(const CommandWords& words) {
    std::vector<std::string> names;
    if (words.empty()) return names;
    if (words.size() >= 2)
        names.push_back(lib::ascii_lower(words[0]) + "|" + lib::ascii_lower(words[1]));
    names.push_back(lib::ascii_lower(words[0]));
    return names;
}

// Shared by both sessions: the cache, the names missing from it, one request for them.
class CommandInfoCache {
  public:
    // A cluster session reports a reply it cannot read as invalid data, a node session as a
    // failed query.
    explicit CommandInfoCache(bool cluster) : cluster_(cluster) {}

    template <class Ask>
    KvResult<std::optional<CommandInfo>> lookup(const CommandWords& words, Ask&& ask) {
        const auto names = info_names(words);
        client::Command request{"COMMAND", "INFO"};
        for (const auto& name : names)
            if (!cache_.contains(name)) request.push_back(name);
        if (request.size() > 2) {
            auto reply = ask(request);
            if (!reply) return std::unexpected(std::move(reply.error()));
            if (auto failure = reply_failure(*reply)) return std::unexpected(std::move(*failure));
            const auto* items = reply_items(*reply);
            if (!items || items->size() != request.size() - 2) {
                constexpr const char* kNotAList = "COMMAND INFO reply is not a list of entries";
                return std::unexpected(cluster_ ? DbError::invalid_data(kNotAList)
                                                : DbError::query(kNotAList));
            }
            for (std::size_t i = 0; i < items->size(); ++i)
                cache_[request[i + 2]] = parse_command_info_entry((*items)[i]);
        }
        for (const auto& name : names)
            if (auto it = cache_.find(name); it != cache_.end() && it->second) return it->second;
        return std::nullopt;
    }

  private:
    bool cluster_;
    std::map<std::string, std::optional<CommandInfo>> cache_;
};

class NodeConsoleSession final : public KvSession {
  public:
    NodeConsoleSession(std::shared_ptr<SingleBackend> backend, std::chrono::milliseconds timeout,
                       std::shared_ptr<ConsoleConnection> console)
        : backend_(std::move(backend)),
          timeout_(timeout),
          console_(std::move(console)),
          cancel_(std::make_shared<ConsoleCancelState>()),
          database_(console_->database) {}

    void start_keep_alive(std::chrono::milliseconds interval) {
        keep_alive_ = db::driver::keepalive::start(
            std::weak_ptr<db::driver::KeepAliveTarget>(console_), interval);
    }

    using KvSession::run;
    CommandTicket take_ticket() override { return cancel_->tickets.take(); }

    KvResult<ConsoleOutput> run(const CommandWords& words, std::size_t budget,
                                CommandTicket ticket) override {
        if (words.empty()) return std::unexpected(DbError::query("Command is empty"));
        const auto name = console_command_name(words);
        if (auto refused = refused_console_command(name))
            return std::unexpected(DbError::other(*refused));
        const auto started = Clock::now();
        std::lock_guard lock(console_->mutex);
        // Taken up under the connection's lock: a cancel while another call holds it finds the
        // ticket not started and keeps it from starting.
        CancelTurn turn(*cancel_, ticket);
        if (turn.cancelled()) return std::unexpected(DbError::cancelled());
        if (name == "QUIT") {
            console_->connection.reset();
            console_->dropped.reset();  // the user asked for a new connection
            return finish(RedisReply{RedisReply::Status{"OK"}}, started, budget);
        }
        // A failure first: it may tell of a connection the console dropped on its own.
        auto ready = ensure_console_connection(*backend_, timeout_, *console_);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (turn.cancelled()) return std::unexpected(DbError::cancelled());
        if (!turn.arm({console_->settings, console_->client_id, script_kind_of(name)}))
            return std::unexpected(DbError::cancelled());
        auto reply = console_->connection->command(words);
        if (const auto killed = turn.disarm(); killed != CancelTurn::Killed::No) {
            // The kill may have come just after the answer: the connection is gone either way.
            console_->connection.reset();
            // A command the server had taken ran in full unless it was blocked or a killed
            // script: only its reply was lost, and what it did is unknown.
            if (!reply && killed == CancelTurn::Killed::MayHaveRun)
                return std::unexpected(DbError::session_lost(std::string(kMayHaveRunMessage)));
            if (!reply) return std::unexpected(DbError::cancelled());
        }
        if (!reply) {
            auto error = map_error(reply.error());
            if (error.as<DbError::SessionLost>()) {
                console_->connection.reset();
                if (backend_->has_sentinel()) backend_->mark_stale();
            }
            return std::unexpected(std::move(error));
        }
        const auto* error = std::get_if<RedisReply::Error>(&reply->value);
        if (name == "MULTI" && !error)
            console_->in_multi = true;
        else if (name == "EXEC" || name == "DISCARD" || name == "RESET")
            console_->in_multi = false;
        if (error) {
            if (error->text.starts_with("READONLY") && backend_->has_sentinel()) {
                console_->connection.reset();
                backend_->mark_stale();
            }
        } else if (auto next = database_after(words, name)) {
            console_->database = *next;
        }
        database_.store(console_->database);
        return finish(std::move(*reply), started, budget);
    }

    using KvSession::command_info;
    // Stopped as a command is, and like it not bounded in time: a server busy with another
    // client's work answers in the end, and the connection's state is kept.
    KvResult<std::optional<CommandInfo>> command_info(const CommandWords& words,
                                                      CommandTicket ticket) override {
        if (words.empty()) return std::nullopt;
        std::lock_guard lock(console_->mutex);
        CancelTurn turn(*cancel_, ticket);
        if (turn.cancelled()) return std::unexpected(DbError::cancelled());
        return info_.lookup(words, [&](const client::Command& request) -> KvResult<RedisReply> {
            auto ready = ensure_console_connection(*backend_, timeout_, *console_);
            if (!ready) return std::unexpected(std::move(ready.error()));
            if (turn.cancelled()) return std::unexpected(DbError::cancelled());
            // Inside the user's MULTI the request would be queued into the transaction: a
            // connection of its own reads the table then.
            ConsoleConnection aside;
            ConsoleConnection* on = console_.get();
            if (console_->in_multi) {
                aside.database = console_->database;
                if (auto opened = ensure_console_connection(*backend_, timeout_, aside); !opened)
                    return std::unexpected(std::move(opened.error()));
                if (turn.cancelled()) return std::unexpected(DbError::cancelled());
                on = &aside;
            }
            if (!turn.arm({on->settings, on->client_id, ScriptKind::None}))
                return std::unexpected(DbError::cancelled());
            auto reply = on->connection->command(request);
            if (turn.disarm() != CancelTurn::Killed::No) {
                // Only a lookup was lost: the answer, if it came, is of no use without the rest.
                on->connection.reset();
                return std::unexpected(DbError::cancelled());
            }
            if (reply) return std::move(*reply);
            auto error = map_error(reply.error());
            if (error.as<DbError::SessionLost>()) on->connection.reset();
            return std::unexpected(std::move(error));
        });
    }

    std::uint32_t database() const override { return database_.load(); }
    std::shared_ptr<KvCancelHandle> cancel_handle() override {
        return std::make_shared<ConsoleCancelHandle>(cancel_);
    }

  private:
    std::shared_ptr<SingleBackend> backend_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<ConsoleConnection> console_;
    std::shared_ptr<ConsoleCancelState> cancel_;
    std::atomic<std::uint32_t> database_;
    CommandInfoCache info_{false};  // guarded by the connection's lock
    db::driver::KeepAliveTask keep_alive_;
};

class ClusterConsoleSession final : public KvSession {
  public:
    ClusterConsoleSession(EndpointConfig settings, std::vector<HostPort> seeds,
                          std::unique_ptr<ClusterBackend> cluster)
        : settings_(std::move(settings)), seeds_(std::move(seeds)), cluster_(std::move(cluster)) {}

    using KvSession::command_info;
    using KvSession::run;
    CommandTicket take_ticket() override { return ++issued_; }

    // The ticket is not needed: nothing here can be cancelled.
    KvResult<ConsoleOutput> run(const CommandWords& words, std::size_t budget,
                                CommandTicket) override {
        if (words.empty()) return std::unexpected(DbError::query("Command is empty"));
        const auto name = console_command_name(words);
        if (auto refused = refused_console_command(name))
            return std::unexpected(DbError::other(*refused));
        const auto started = Clock::now();
        std::lock_guard lock(mutex_);
        if (name == "QUIT") {
            cluster_.reset();
            return finish(RedisReply{RedisReply::Status{"OK"}}, started, budget);
        }
        auto replies = on_cluster({words}, true);
        if (!replies) return std::unexpected(std::move(replies.error()));
        return finish(std::move(replies->front()), started, budget);
    }

    KvResult<std::optional<CommandInfo>> command_info(const CommandWords& words,
                                                      CommandTicket) override {
        if (words.empty()) return std::nullopt;
        std::lock_guard lock(mutex_);
        return info_.lookup(words, [&](const client::Command& request) -> KvResult<RedisReply> {
            auto replies = on_cluster({request}, false);
            if (!replies) return std::unexpected(std::move(replies.error()));
            return std::move(replies->front());
        });
    }

    std::uint32_t database() const override { return 0; }
    std::shared_ptr<KvCancelHandle> cancel_handle() override {
        return std::make_shared<ClusterCancelHandle>();
    }

  private:
    // The caller holds the lock; a lost connection is dropped and opened again by the next command.
    // `typed`: the user's own command, routed as cluster_routing.h says.
    KvResult<std::vector<RedisReply>> on_cluster(const std::vector<client::Command>& commands,
                                                 bool typed) {
        if (!cluster_) {
            auto opened = ClusterBackend::connect(settings_, seeds_);
            if (!opened) return std::unexpected(std::move(opened.error()));
            cluster_ = std::move(*opened);
        }
        auto replies = typed ? cluster_->run_typed(commands) : cluster_->run(commands);
        if (!replies && replies.error().as<DbError::SessionLost>()) cluster_.reset();
        return replies;
    }

    EndpointConfig settings_;
    std::vector<HostPort> seeds_;
    std::mutex mutex_;
    std::unique_ptr<ClusterBackend> cluster_;
    CommandInfoCache info_{true};
    std::atomic<CommandTicket> issued_{0};
};

}  // namespace

KvResult<std::unique_ptr<KvSession>> open_node_console(std::shared_ptr<SingleBackend> backend,
                                                       std::chrono::milliseconds connect_timeout,
                                                       const SessionOptions& options) {
    auto console = std::make_shared<ConsoleConnection>();
    console->database = options.database;
    {
        std::lock_guard lock(console->mutex);
        if (auto ready = ensure_console_connection(*backend, connect_timeout, *console); !ready)
            return std::unexpected(std::move(ready.error()));
    }
    auto session =
        std::make_unique<NodeConsoleSession>(std::move(backend), connect_timeout, console);
    if (options.keep_alive) session->start_keep_alive(*options.keep_alive);
    return session;
}

KvResult<std::unique_ptr<KvSession>> open_cluster_console(const EndpointConfig& settings,
                                                          const std::vector<HostPort>& seeds) {
    auto cluster = ClusterBackend::connect(settings, seeds);
    if (!cluster) return std::unexpected(std::move(cluster.error()));
    return std::make_unique<ClusterConsoleSession>(settings, seeds, std::move(*cluster));
}

}  // namespace velmo::db::redis::driver
