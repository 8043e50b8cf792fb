/*
 * Keeps track of the one Redis master that connections should go to, either a fixed address or one
 * found through Sentinel. With Sentinel, resolve_master asks the Sentinels in order and checks the
 * role of the node they name, while a detached watcher thread listens for announced switches. Both
 * routes end in switch_master, which changes the address, raises the generation and tells the
 * listeners. Callers take the address and generation together from current_master, and can use
 * refresh_master or wait_for_new_master when a node has failed or turned into a replica. Separate
 * mutexes guard the master, the Sentinel order, the listeners and the watching flag, so network
 * calls run without holding those four.
 */
#include "db/redis/driver/single_backend.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "db/driver/exit_turns.h"
#include "db/redis/driver/errors.h"
#include "db/redis/keyspace.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;
using namespace std::chrono_literals;

namespace {

// Keeps an unresponsive node from blocking a lookup for long. It applies to Sentinel connections
// and to the role check on the reported master.
constexpr auto kSentinelTimeout = 5s;

// Other shapes give an empty string, so comparisons with words such as "master" or "message"
// simply fail and need no separate shape check.
std::string text_of(const RedisReply& reply) {
    if (const auto* bulk = std::get_if<RedisReply::Bulk>(&reply.value)) return bulk->bytes;
    if (const auto* status = std::get_if<RedisReply::Status>(&reply.value)) return status->text;
    return {};
}

// The failure's own message for the kinds that carry one, else its display text.
std::string failure_text(const DbError& error) {
    if (const auto* c = error.as<DbError::Connection>()) return c->message;
    if (const auto* q = error.as<DbError::Query>()) return q->message;
    if (const auto* l = error.as<DbError::SessionLost>()) return l->message;
    return error.display();
}

std::optional<std::uint16_t> port_of(std::string_view text) {
    // The upper bound ensures that the cast to 16 bits loses nothing.
    const auto value = read_unsigned(text, 65535);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

// Reads the five words Sentinel publishes: master name, old host, old port, new host, new port.
// For "mymaster a 6379 b 6380" and the name mymaster, the result is host b with port 6380. One
// Sentinel may monitor several masters, so announcements for other names give nothing.
std::optional<HostPort> parse_switch_master(std::string_view text, std::string_view master_name) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) words.push_back(std::move(word));
    if (words.size() != 5 || words[0] != master_name) return std::nullopt;
    auto port = port_of(words[4]);
    if (!port) return std::nullopt;
    return HostPort{words[3], *port};
}

// sentinel_ stays empty here, and the other methods take that as the sign that there is nobody to
// ask and no switch to expect.
std::shared_ptr<SingleBackend> SingleBackend::standalone(const EndpointConfig& settings) {
    std::shared_ptr<SingleBackend> backend(new SingleBackend());
    backend->base_ = settings;
    backend->master_ = {settings.host, settings.port};
    return backend;
}

std::expected<std::shared_ptr<SingleBackend>, DbError> SingleBackend::sentinel(
    const EndpointConfig& settings, const SentinelConfig& sentinel) {
    if (sentinel.sentinels.empty())
        return std::unexpected(DbError::connection("No Sentinel address"));
    std::shared_ptr<SingleBackend> backend(new SingleBackend());
    backend->base_ = settings;
    backend->sentinel_ = sentinel;
    // The settings, the Sentinel details and the order must all be in place before resolve_master,
    // which reads them.
    backend->order_ = sentinel.sentinels;
    auto master = backend->resolve_master();
    if (!master) return std::unexpected(std::move(master.error()));
    backend->base_ = node_endpoint(settings, master->host, master->port);
    backend->master_ = *master;
    // The thread starts last, once the master is set, because it may call switch_master at any
    // time. It receives only a weak pointer, so dropping the last shared pointer still destroys
    // the back end.
    std::thread(watch_switch_master, std::weak_ptr<SingleBackend>(backend)).detach();
    return backend;
}

std::uint64_t SingleBackend::generation() const {
    std::shared_lock lock(master_mutex_);
    return generation_;
}

// Returns a copy, so callers can contact Sentinels at length without holding the lock.
std::vector<HostPort> SingleBackend::asking_order() const {
    std::lock_guard lock(order_mutex_);
    return order_;
}

MasterSnapshot SingleBackend::current_master() {
    // The exchange clears the flag in one step, so when several callers arrive together only one
    // of them refreshes.
    if (sentinel_ && stale_.exchange(false)) {
        std::string failed;
        {
            // This lock has to end before refresh_master, which takes the same mutex again and may
            // need it exclusively in switch_master.
            std::shared_lock lock(master_mutex_);
            failed = client::address_text(master_.host, master_.port);
        }
        (void)refresh_master(failed);
    }
    // A failed refresh is ignored, and the last known master is returned. The address and
    // generation are read under one lock so that they belong together.
    std::shared_lock lock(master_mutex_);
    return {node_endpoint(base_, master_.host, master_.port), generation_};
}

// Finds the current master without storing it; callers decide what to do with the result. A
// Sentinel that is unreachable, returns an error or sends an odd reply is passed over, and only
// the last such failure appears in the final message.
std::expected<HostPort, DbError> SingleBackend::resolve_master() {
    if (!sentinel_) return std::unexpected(DbError::connection("No Sentinel address"));
    const SentinelConfig& sentinel = *sentinel_;
    const auto order = asking_order();
    std::optional<HostPort> candidate;
    std::size_t answered = 0;
    std::string last_tried;
    std::string last_failure;
    for (std::size_t i = 0; i < order.size() && !candidate; ++i) {
        const auto& s = order[i];
        last_tried = client::address_text(s.host, s.port);
        auto connection = connect_sentinel(s);
        if (!connection) {
            last_failure = failure_text(connection.error());
            continue;
        }
        auto reply =
            (*connection)->command({"SENTINEL", "get-master-addr-by-name", sentinel.master_name});
        if (!reply) {
            last_failure = failure_text(map_error(reply.error()));
            continue;
        }
        // Nil is a definite answer that this Sentinel does not know the name, so the search ends
        // here without asking the others.
        if (std::holds_alternative<RedisReply::Nil>(reply->value)) {
            return std::unexpected(DbError::connection("Sentinel " + last_tried +
                                                       " does not monitor a master named \"" +
                                                       sentinel.master_name + "\""));
        }
        if (const auto* error = std::get_if<RedisReply::Error>(&reply->value)) {
            last_failure = error->text;
            continue;
        }
        const auto* pair = std::get_if<RedisReply::Array>(&reply->value);
        std::optional<std::uint16_t> port;
        if (pair && pair->items.size() == 2) port = port_of(text_of(pair->items[1]));
        if (!port) {
            last_failure = "Unexpected reply to SENTINEL get-master-addr-by-name";
            continue;
        }
        candidate = HostPort{text_of(pair->items[0]), *port};
        answered = i;
    }
    if (!candidate) {
        return std::unexpected(DbError::connection("Cannot reach any Sentinel (last tried " +
                                                   last_tried + "): " + last_failure));
    }
    if (answered > 0) {
        std::lock_guard lock(order_mutex_);
        const auto& first = order[answered];
        // Moves the Sentinel that answered to the front so that it is asked first next time: with
        // A, B, C and an answer from C, the order becomes C, A, B. It is looked up again because
        // another thread may have reordered the list since the copy was taken.
        auto it = std::find(order_.begin(), order_.end(), first);
        if (it != order_.end()) std::rotate(order_.begin(), it, it + 1);
    }
    auto connection =
        connect_with_timeouts(connect_info(node_endpoint(base_, candidate->host, candidate->port)),
                              base_.connect_timeout, kSentinelTimeout);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // Sentinel can name a node before its promotion has finished, so the node itself is asked. The
    // first item of a ROLE reply is the role, and anything but "master" is refused.
    auto role = (*connection)->command({"ROLE"});
    if (!role) return std::unexpected(map_error(role.error()));
    if (const auto* error = std::get_if<RedisReply::Error>(&role->value)) {
        return std::unexpected(reply_error(*error));
    }
    const auto* items = std::get_if<RedisReply::Array>(&role->value);
    if (!items || items->items.empty() || text_of(items->items.front()) != "master") {
        return std::unexpected(DbError::connection(
            "Sentinel reports " + client::address_text(candidate->host, candidate->port) +
            " as master, but it is not a master yet"));
    }
    return *candidate;
}

std::expected<std::unique_ptr<client::Connection>, DbError> SingleBackend::connect_sentinel(
    const HostPort& at) const {
    if (!sentinel_) return std::unexpected(DbError::connection("No Sentinel address"));
    return connect_sentinel_node(base_, *sentinel_, at, kSentinelTimeout);
}

void SingleBackend::switch_master(const HostPort& master) {
    MasterSwitch notice;
    {
        std::unique_lock lock(master_mutex_);
        // The watcher and refresh_master can both report the same switch. The second report stops
        // here, so the generation rises once and listeners hear of it once.
        if (master == master_) return;
        notice.from = client::address_text(master_.host, master_.port);
        notice.to = client::address_text(master.host, master.port);
        master_ = master;
        ++generation_;
    }
    // A listener whose receiver is gone is forgotten.
    std::lock_guard lock(listeners_mutex_);
    // The predicate also does the sending: each listener gets the notice, and those whose send
    // fails are erased in the same pass. The master lock has been released by now, so the two
    // locks are never held together here.
    std::erase_if(listeners_,
                  [&](const lib::Sender<MasterSwitch>& sender) { return !sender.send(notice); });
}

std::optional<lib::Receiver<MasterSwitch>> SingleBackend::watch_switches() {
    // A fixed address never switches, so there is no channel to offer.
    if (!sentinel_) return std::nullopt;
    auto [sender, receiver] = lib::make_channel<MasterSwitch>();
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back(std::move(sender));
    return std::move(receiver);
}

void SingleBackend::watch_switch_master(const std::weak_ptr<SingleBackend>& weak) {
    constexpr auto kPause = 2s;
    std::size_t k = 0;
    for (;;) {
        WatchStep step = WatchStep::Stop;
        {
            // The watcher is in TLS code from its connecting to its connection's closing: the
            // exit waits for it, and the connection's exit wake ends its quiet read.
            const auto turn = db::driver::take_exit_turn();
            // No turn means that the process is exiting, so the thread ends without opening a
            // connection.
            if (!turn) return;
            step = watch_once(weak, k);
        }
        if (step == WatchStep::Stop) return;
        if (step == WatchStep::NextAfterPause) {
            // The pause comes after the exit turn has been released, so a process exit need not
            // wait for it. Moving k on then selects another position in the Sentinel order, while
            // WatchStep::Again keeps k and retries at once.
            std::this_thread::sleep_for(kPause);
            ++k;
        }
    }
}

SingleBackend::WatchStep SingleBackend::watch_once(const std::weak_ptr<SingleBackend>& weak,
                                                   std::size_t k) {
    constexpr auto kReadTimeout = 30s;
    std::unique_ptr<client::Connection> connection;
    std::string master_name;
    {
        // Held only while connecting: the watcher never keeps the back end alive.
        auto backend = weak.lock();
        if (!backend) return WatchStep::Stop;
        const auto& sentinel = backend->sentinel_;
        if (!sentinel) return WatchStep::Stop;
        master_name = sentinel->master_name;
        const auto order = backend->asking_order();
        if (order.empty()) return WatchStep::Stop;
        // The remainder wraps k round the list: with three Sentinels, k = 3 starts again at
        // position 0. The order is read afresh on each call.
        auto opened = backend->connect_sentinel(order[k % order.size()]);
        if (opened) connection = std::move(*opened);
    }
    if (!connection) return WatchStep::NextAfterPause;
    connection->set_timeouts(kReadTimeout, kSentinelTimeout);
    auto subscribed = connection->command({"SUBSCRIBE", "+switch-master"});
    if (!subscribed || std::holds_alternative<RedisReply::Error>(subscribed->value))
        return WatchStep::NextAfterPause;
    if (auto backend = weak.lock()) {
        {
            // The flag is set only after the subscription is confirmed, which is what
            // wait_watching waits for. watch_once never clears it, so it means that watching has
            // begun at least once.
            std::lock_guard lock(backend->watching_mutex_);
            backend->watching_ = true;
        }
        backend->watching_changed_.notify_all();
    }
    for (;;) {
        auto message = connection->read_reply();
        if (!message) {
            // A quiet read time-out asks the same Sentinel again at once; this is also
            // when a watcher notices that its back end is gone.
            if (message.error().kind != client::ClientErrorKind::Timeout)
                return WatchStep::NextAfterPause;
            return WatchStep::Again;
        }
        const auto* items = std::get_if<RedisReply::Array>(&message->value);
        // A published message is an array of three: the word "message", the channel and the
        // payload. Other pushes are ignored and reading goes on.
        if (!items || items->items.size() != 3 || text_of(items->items[0]) != "message") continue;
        auto master = parse_switch_master(text_of(items->items[2]), master_name);
        if (!master) continue;
        // The back end is locked only for the length of the switch, and the thread stops if it has
        // been destroyed meanwhile.
        auto backend = weak.lock();
        if (!backend) return WatchStep::Stop;
        backend->switch_master(*master);
    }
}

bool SingleBackend::wait_watching(std::chrono::milliseconds timeout) {
    std::unique_lock lock(watching_mutex_);
    // The predicate covers a notification sent before the wait began as well as spurious wake-ups.
    // The result is false if the time runs out first.
    return watching_changed_.wait_for(lock, timeout, [this] { return watching_; });
}

// Returns true when the current master is no longer the failed address, false when Sentinel still
// names that address or no Sentinel is set, and an error when the lookup fails.
std::expected<bool, DbError> SingleBackend::refresh_master(const std::string& failed) {
    if (!sentinel_) return false;
    // Lets one thread at a time ask the Sentinels. Those that waited find the address already
    // changed in the check below and return true without another lookup.
    std::lock_guard resolve(resolve_mutex_);
    {
        std::shared_lock lock(master_mutex_);
        if (client::address_text(master_.host, master_.port) != failed) return true;
    }
    auto answer = resolve_master();
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (client::address_text(answer->host, answer->port) == failed) return false;
    switch_master(*answer);
    return true;
}

std::expected<void, DbError> SingleBackend::wait_for_new_master(const std::string& failed) {
    if (!sentinel_) {
        // With a fixed address no promotion can be awaited, so the caller gets the server's
        // read-only refusal at once.
        return std::unexpected(
            DbError::query("READONLY You can't write against a read only replica."));
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto pause = std::chrono::milliseconds(250);
    for (;;) {
        auto moved = refresh_master(failed);
        if (!moved) return std::unexpected(std::move(moved.error()));
        if (*moved) return {};
        // The coming pause is counted in, so the loop gives up instead of sleeping past the 20
        // seconds. Time spent in refresh_master counts towards the limit as well.
        if (std::chrono::steady_clock::now() + pause > deadline) {
            return std::unexpected(DbError::connection(
                failed + " is now a replica and Sentinel has not promoted a new master yet"));
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles up to a ceiling: 250 ms, 500 ms, 1 s, then 2 s each time. A quick
        // promotion is noticed early without flooding the Sentinels during a slow one.
        pause = std::min<std::chrono::milliseconds>(pause * 2, 2s);
    }
}

}  // namespace velmo::db::redis::driver
