#pragma once

// The overview page of one database of a Redis window: its title and status line, the keys,
// memory, operations and hit-rate cards, the key types and largest keys of a 1000-key sample,
// shortcuts into the other views and the databases that hold keys. It only draws what its load
// brought and asks its window, through events, for everything else.

#include <QWidget>
#include <memory>
#include <optional>

#include "ui/redis/overview/overview_data.h"
#include "ui/redis/tab_views.h"

class QLabel;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class MetricCard;
class StatCard;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::overview {

class RedisOverview : public tabs::OverviewView {
    Q_OBJECT

  public:
    explicit RedisOverview(QWidget* parent = nullptr);

    void set_connection(std::shared_ptr<db::redis::KvDriver> driver, std::uint32_t database,
                        bool cluster) override;
    void reload() override;

    const std::optional<OverviewData>& data() const { return data_; }
    std::uint64_t generation() const { return generation_; }
    std::uint32_t database() const { return database_; }

  private:
    void render();
    void render_cards();
    void render_key_types();
    void render_largest_keys();
    void render_keyspace();

    std::shared_ptr<db::redis::KvDriver> driver_;
    std::optional<OverviewData> data_;
    std::uint64_t generation_ = 0;
    std::uint32_t database_ = 0;
    bool cluster_ = false;

    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<kit::MetricCard*> cards_;
    kit::StatCard* key_types_ = nullptr;
    QVBoxLayout* key_types_body_ = nullptr;
    kit::StatCard* largest_ = nullptr;
    QVBoxLayout* largest_body_ = nullptr;
    QVBoxLayout* keyspace_body_ = nullptr;
};

}  // namespace velmo::ui::redis::overview
