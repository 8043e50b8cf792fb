#include "db/redis/driver/subscription.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "db/redis/driver/errors.h"
#include "db/redis/driver/reply_read.h"
#include "lib/utf8.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;
using namespace std::chrono_literals;

// What the listener thread and the holder share. The queue is bounded: a holder that falls
// behind loses the oldest messages, which are counted.
struct SubscriptionState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PubSubMessage> queue;
    std::uint64_t dropped = 0;                           // let go since the last take
    std::optional<std::string> end_reason;               // the listener's failure, after the queue
    std::optional<std::optional<DbError>> first_report;  // none yet; then ok or failure
    bool listener_done = false;
    bool holder_gone = false;
    int socket = -1;  // the listener's, while it may still read from it
    std::atomic<bool> stop{false};

    void post(PubSubMessage message) {
        std::lock_guard lock(mutex);
        if (queue.size() >= kSubscriptionQueueLimit) {
            queue.pop_front();
            ++dropped;
        }
        queue.push_back(std::move(message));
        changed.notify_all();
    }
    void fail(std::string reason) {
        std::lock_guard lock(mutex);
        end_reason = std::move(reason);
        changed.notify_all();
    }
};

namespace {

// A channel's name as the server sent it: "?" when it is no bulk string or not UTF-8 text.
std::string channel_name(const RedisReply& reply) {
    const auto* bulk = std::get_if<RedisReply::Bulk>(&reply.value);
    if (!bulk || !lib::is_valid_utf8(bulk->bytes)) return "?";
    return bulk->bytes;
}

// A "message" or "pmessage" push; none for anything else.
std::optional<PubSubMessage> message_of(const RedisReply& reply) {
    const auto* items = reply_items(reply);
    if (!items || items->empty()) return std::nullopt;
    const auto kind = reply_text(items->front()).value_or("");
    PubSubMessage message;
    if (kind == "message" && items->size() == 3) {
        message.channel = channel_name((*items)[1]);
        message.payload = reply_text((*items)[2]).value_or("");
    } else if (kind == "pmessage" && items->size() == 4) {
        message.pattern = reply_text((*items)[1]).value_or("");
        message.channel = channel_name((*items)[2]);
        message.payload = reply_text((*items)[3]).value_or("");
    } else {
        return std::nullopt;
    }
    return message;
}

bool is_confirmation(const RedisReply& reply) {
    const auto* items = reply_items(reply);
    if (!items || items->empty()) return false;
    const auto kind = reply_text(items->front());
    return kind == "subscribe" || kind == "psubscribe";
}

void run_subscriber(std::unique_ptr<client::Connection> connection,
                    const std::vector<std::string>& channels,
                    const std::vector<std::string>& patterns,
                    const std::shared_ptr<SubscriptionState>& state) {
    auto report = [&](std::optional<DbError> outcome) {
        std::lock_guard lock(state->mutex);
        state->first_report = std::move(outcome);
        state->changed.notify_all();
    };
    auto finish = [&] {
        std::lock_guard lock(state->mutex);
        state->listener_done = true;
        state->socket = -1;  // closed with the connection once this returns
        state->changed.notify_all();
    };
    {
        std::lock_guard lock(state->mutex);
        state->socket = connection->native_socket();
    }
    if (state->stop.load()) return finish();  // closed before its socket could be shut
    std::vector<client::Command> requests;
    requests.reserve(channels.size() + patterns.size());
    for (const auto& c : channels) requests.push_back({"SUBSCRIBE", c});
    for (const auto& p : patterns) requests.push_back({"PSUBSCRIBE", p});
    if (auto sent = connection->send(requests); !sent) {
        report(map_error(sent.error()));
        return finish();
    }
    // Messages of the channels confirmed first may come before the later confirmations: they
    // wait here and go out right after the report.
    std::vector<PubSubMessage> early;
    for (std::size_t confirmed = 0; confirmed < requests.size();) {
        auto reply = connection->read_reply();
        if (!reply) {
            report(map_error(reply.error()));
            return finish();
        }
        if (auto failure = reply_failure(*reply)) {
            report(std::move(failure));
            return finish();
        }
        if (auto message = message_of(*reply)) {
            early.push_back(std::move(*message));
        } else if (is_confirmation(*reply)) {
            ++confirmed;
        }
    }
    report(std::nullopt);
    for (auto& message : early) state->post(std::move(message));
    for (;;) {
        auto reply = connection->read_reply();
        if (!reply && state->stop.load()) return finish();
        if (!reply) {
            // The holder wraps this in its own connection-lost error: the bare text only.
            state->fail(reply.error().text);
            return finish();
        }
        // A message read whole before a close was received: it is kept with the others.
        if (auto message = message_of(*reply)) state->post(std::move(*message));
        if (state->stop.load()) return finish();
    }
}

}  // namespace

KvResult<std::unique_ptr<RedisSubscription>> RedisSubscription::open(
    const EndpointConfig& node, std::chrono::milliseconds timeout,
    const std::vector<std::string>& channels, const std::vector<std::string>& patterns) {
    if (channels.empty() && patterns.empty()) {
        return std::unexpected(DbError::query("Specify at least one channel or pattern"));
    }
    const auto info = connect_info(node);
    auto connection = connect_with_timeouts(info, timeout, {});
    if (!connection) return std::unexpected(std::move(connection.error()));
    // A subscription that fails from here on ends its listener as it goes.
    std::unique_ptr<RedisSubscription> subscription(new RedisSubscription());
    subscription->state_ = std::make_shared<SubscriptionState>();
    subscription->listener_ = std::thread(run_subscriber, std::move(*connection), channels,
                                          patterns, subscription->state_);

    std::unique_lock lock(subscription->state_->mutex);
    const bool reported = subscription->state_->changed.wait_for(lock, timeout, [&] {
        return subscription->state_->first_report.has_value() ||
               subscription->state_->listener_done;
    });
    const auto& first = subscription->state_->first_report;
    if (!reported || !first) {
        lock.unlock();
        return std::unexpected(DbError::connection("Subscription timed out"));
    }
    if (auto failure = *first) {
        lock.unlock();
        return std::unexpected(std::move(*failure));
    }
    return subscription;
}

RedisSubscription::~RedisSubscription() {
    if (!state_) return;
    close();
    if (listener_.joinable()) listener_.join();
}

void RedisSubscription::close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // Marked closed before the listener can see the stop and end: its end then reads as a close.
    state_->holder_gone = true;
    state_->stop.store(true);
    // Wakes the listener's read; the server sees the connection end, as a CLIENT KILL would
    // make it. Under the lock the listener cannot have closed the socket yet.
    if (state_->socket >= 0) ::shutdown(state_->socket, SHUT_RDWR);
    state_->changed.notify_all();
}

// Under the state's lock, once the listener is done.
std::string RedisSubscription::end_text() const {
    if (state_->holder_gone) return "Subscription closed";
    return state_->end_reason.value_or("Subscription disconnected");
}

KvResult<std::optional<PubSubMessage>> RedisSubscription::next_message(
    std::chrono::milliseconds timeout) {
    if (closed_) return std::unexpected(DbError::session_lost("Subscription disconnected"));
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout,
                             [&] { return !state_->queue.empty() || state_->listener_done; });
    if (!state_->queue.empty()) {
        auto message = std::move(state_->queue.front());
        state_->queue.pop_front();
        message.taken_at = std::chrono::system_clock::now();
        return message;
    }
    if (state_->listener_done) {
        closed_ = true;
        return std::unexpected(DbError::session_lost(end_text()));
    }
    return std::optional<PubSubMessage>{};
}

PubSubBatch RedisSubscription::next_batch(std::chrono::milliseconds first,
                                          std::chrono::milliseconds gather, std::size_t limit) {
    PubSubBatch batch;
    if (closed_) {
        batch.ended = DbError::session_lost("Subscription disconnected");
        return batch;
    }
    // A busy channel is taken in steps of at most `limit`, so the holder is never flooded at once.
    constexpr auto kQuiet = 10ms;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(state_->mutex);
    while (batch.messages.size() < limit) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!batch.messages.empty() && elapsed >= gather) break;
        const auto wait = batch.messages.empty() ? std::chrono::steady_clock::duration(first)
                                                 : std::min<std::chrono::steady_clock::duration>(
                                                       gather - elapsed, kQuiet);
        // A closed subscription's listener ends at once: what it had received is still taken.
        state_->changed.wait_for(lock, wait,
                                 [&] { return !state_->queue.empty() || state_->listener_done; });
        if (state_->queue.empty()) break;
        batch.messages.push_back(std::move(state_->queue.front()));
        state_->queue.pop_front();
        batch.messages.back().taken_at = std::chrono::system_clock::now();
    }
    batch.dropped = std::exchange(state_->dropped, 0);
    if (state_->queue.empty() && state_->listener_done) {
        closed_ = true;
        batch.ended = DbError::session_lost(end_text());
    }
    return batch;
}

}  // namespace velmo::db::redis::driver
