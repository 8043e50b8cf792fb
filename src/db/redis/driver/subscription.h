#pragma once

// A publish/subscribe subscription on a connection of its own, read by a listener thread. The
// holder takes messages with next_message; releasing it ends the connection and waits for the
// listener, so no listener outlives its holder.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/redis/driver/endpoint_config.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

struct SubscriptionState;

// Messages a subscription holds for a holder that has not taken them; older ones are let go.
inline constexpr std::size_t kSubscriptionQueueLimit = 5000;

class RedisSubscription final : public Subscription {
  public:
    static KvResult<std::unique_ptr<RedisSubscription>> open(
        const EndpointConfig& node, std::chrono::milliseconds timeout,
        const std::vector<std::string>& channels, const std::vector<std::string>& patterns);
    ~RedisSubscription() override;
    KvResult<std::optional<PubSubMessage>> next_message(std::chrono::milliseconds timeout) override;
    PubSubBatch next_batch(std::chrono::milliseconds first, std::chrono::milliseconds gather,
                           std::size_t limit) override;
    void close() override;

  private:
    RedisSubscription() = default;
    std::string end_text() const;
    std::shared_ptr<SubscriptionState> state_;
    std::thread listener_;
    bool closed_ = false;
};

}  // namespace velmo::db::redis::driver
