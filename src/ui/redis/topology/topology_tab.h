#pragma once

// The topology tab of a Redis window: the deployment's mode, a summary line, the Sentinels of a
// Sentinel deployment and a table of every node, from one topology read that Refresh repeats.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/topology/topology_rows.h"

class QLabel;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class Chip;
class ErrorPanel;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::topology {

// The role of a column header's element id, "topology-col-" and the column's index.
inline constexpr int kColumnIdRole = Qt::UserRole + 1;

struct Loading {};
struct Failed {
    std::string error;
};
using TopologyState = std::variant<Loading, RedisTopology, Failed>;

class TopologyTab : public QWidget {
    Q_OBJECT

  public:
    TopologyTab(std::shared_ptr<db::redis::KvDriver> driver, std::optional<RedisTopology> initial,
                QWidget* parent = nullptr);

    // Reads the topology again (Refresh, Retry, a Sentinel master switch).
    Q_INVOKABLE void reload();
    void apply_topology(RedisTopology topology);

    const TopologyState& state() const { return state_; }
    const std::vector<TopologyRow>& rows() const { return rows_; }
    std::uint64_t generation() const { return generation_; }
    QTableWidget* table() const { return table_; }

  private:
    void render();

    std::shared_ptr<db::redis::KvDriver> driver_;
    TopologyState state_ = Loading{};
    std::vector<TopologyRow> rows_;
    std::uint64_t generation_ = 0;

    kit::Chip* mode_ = nullptr;
    QLabel* summary_ = nullptr;
    QStackedWidget* body_ = nullptr;
    kit::ErrorPanel* error_ = nullptr;
    QWidget* sentinels_ = nullptr;
    QVBoxLayout* sentinel_lines_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace velmo::ui::redis::topology
