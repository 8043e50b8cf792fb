#include "db/redis/driver/subscription.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "db/redis/driver/errors.h"
#include "db/redis/driver/reply_read.h"

namespace velmo::db::redis::driver {

using db::driver::DbError;
using namespace std::chrono_literals;

// What the listener thread and the holder share.
struct SubscriptionState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::variant<PubSubMessage, std::string>> queue;  // a message or an error text
    std::optional<std::optional<DbError>> first_report;          // none yet; then ok or failure
    bool listener_done = false;
    bool holder_gone = false;
    std::atomic<bool> stop{false};

    void post(std::variant<PubSubMessage, std::string> item) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(item));
        changed.notify_all();
    }
};

namespace {

void run_subscriber(std::unique_ptr<client::Connection> connection, std::vector<std::string> channels,
                    std::vector<std::string> patterns, std::shared_ptr<SubscriptionState> state) {
    auto report = [&](std::optional<DbError> outcome) {
        std::lock_guard lock(state->mutex);
        state->first_report = std::move(outcome);
        state->changed.notify_all();
    };
    auto finish = [&] {
        std::lock_guard lock(state->mutex);
        state->listener_done = true;
        state->changed.notify_all();
    };
    std::vector<client::Command> requests;
    for (const auto& c : channels) requests.push_back({"SUBSCRIBE", c});
    for (const auto& p : patterns) requests.push_back({"PSUBSCRIBE", p});
    if (auto sent = connection->send(requests); !sent) {
        report(map_error(sent.error()));
        return finish();
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto reply = connection->read_reply();
        if (!reply) {
            report(map_error(reply.error()));
            return finish();
        }
        if (auto failure = reply_failure(*reply)) {
            report(std::move(*failure));
            return finish();
        }
    }
    report(std::nullopt);
    for (;;) {
        auto reply = connection->read_reply();
        if (state->stop.load()) return finish();
        if (!reply) {
            state->post(map_error(reply.error()).display());
            return finish();
        }
        const auto* items = reply_items(*reply);
        if (!items || items->empty()) continue;
        const auto kind = reply_text(items->front()).value_or("");
        PubSubMessage message;
        if (kind == "message" && items->size() == 3) {
            message.channel = reply_text((*items)[1]).value_or("");
            message.payload = reply_text((*items)[2]).value_or("");
        } else if (kind == "pmessage" && items->size() == 4) {
            message.pattern = reply_text((*items)[1]).value_or("");
            message.channel = reply_text((*items)[2]).value_or("");
            message.payload = reply_text((*items)[3]).value_or("");
        } else {
            continue;
        }
        {
            std::lock_guard lock(state->mutex);
            if (state->holder_gone) break;
        }
        state->post(std::move(message));
    }
    finish();
}

void kill_subscriber(client::ConnectInfo info, std::int64_t id) {
    auto connection = connect_with_timeouts(info, 5s, 5s);
    if (connection) (void)(*connection)->command({"CLIENT", "KILL", "ID", std::to_string(id)});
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
    auto id = (*connection)->command({"CLIENT", "ID"});
    if (!id) return std::unexpected(map_error(id.error()));
    if (auto failure = reply_failure(*id)) return std::unexpected(std::move(*failure));
    std::unique_ptr<RedisSubscription> subscription(new RedisSubscription());
    subscription->state_ = std::make_shared<SubscriptionState>();
    subscription->info_ = info;
    subscription->client_id_ = reply_integer(*id).value_or(0);
    std::thread(run_subscriber, std::move(*connection), channels, patterns, subscription->state_).detach();

    std::unique_lock lock(subscription->state_->mutex);
    const bool reported = subscription->state_->changed.wait_for(lock, timeout, [&] {
        return subscription->state_->first_report.has_value() || subscription->state_->listener_done;
    });
    if (!reported || !subscription->state_->first_report) {
        lock.unlock();
        return std::unexpected(DbError::connection("Subscription timed out"));
    }
    if (auto failure = *subscription->state_->first_report) {
        lock.unlock();
        return std::unexpected(std::move(*failure));
    }
    return subscription;
}

RedisSubscription::~RedisSubscription() {
    if (!state_) return;
    state_->stop.store(true);
    {
        std::lock_guard lock(state_->mutex);
        state_->holder_gone = true;
    }
    std::thread(kill_subscriber, info_, client_id_).detach();
}

KvResult<std::optional<PubSubMessage>> RedisSubscription::next_message(std::chrono::milliseconds timeout) {
    if (closed_) return std::unexpected(DbError::session_lost("Subscription disconnected"));
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout,
                             [&] { return !state_->queue.empty() || state_->listener_done; });
    if (!state_->queue.empty()) {
        auto item = std::move(state_->queue.front());
        state_->queue.pop_front();
        if (auto* message = std::get_if<PubSubMessage>(&item)) return std::move(*message);
        closed_ = true;
        return std::unexpected(DbError::session_lost(std::get<std::string>(item)));
    }
    if (state_->listener_done) {
        closed_ = true;
        return std::unexpected(DbError::session_lost("Subscription disconnected"));
    }
    return std::optional<PubSubMessage>{};
}

}  // namespace velmo::db::redis::driver
