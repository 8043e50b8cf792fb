#pragma once

// The home page of a connection's database while no tab is active: its name and server, four
// figures (tables, estimated rows, size, the largest table), the largest tables and the common
// actions. It loads its figures in the background when made and on `load`.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "ui/kit/background_task.h"

class QLabel;
class QVBoxLayout;

namespace velmo::ui::kit {
class MetricCard;
class StatCard;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::overview {

struct OverviewSource {
    std::string connection_id;
    std::shared_ptr<db::driver::Driver> driver;
    std::string database;
    std::string schema;  // where the database's tables are listed
    std::optional<std::string> kind_label;
    bool read_only = false;
};

class OverviewPage : public QWidget {
    Q_OBJECT

  public:
    explicit OverviewPage(OverviewSource source, QWidget* parent = nullptr);

    const OverviewSource& source() const { return source_; }
    // Starts a load; an older one still running is dropped.
    void load();
    bool loading() const { return loading_; }
    const std::optional<std::vector<db::driver::TableSizeRow>>& table_sizes() const { return sizes_; }

    QLabel* title() const { return title_; }
    QLabel* meta() const { return meta_; }
    std::vector<kit::MetricCard*> stat_cards() const;
    // The rows of the largest-tables list, in order.
    std::vector<QWidget*> largest_rows() const;

  signals:
    void open_table(const QString& name);
    void new_query();
    void loaded();

  private:
    struct Summary {
        std::optional<std::vector<db::driver::TableSizeRow>> sizes;
        std::optional<std::string> version;
    };
    void redraw();
    void clear_layout(QVBoxLayout* layout);

    OverviewSource source_;
    std::optional<std::vector<db::driver::TableSizeRow>> sizes_;
    std::optional<std::string> version_;
    bool loading_ = false;
    kit::TaskSlot load_task_;

    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QWidget* stats_ = nullptr;
    QVBoxLayout* left_ = nullptr;
    QVBoxLayout* right_ = nullptr;
};

}  // namespace velmo::ui::content::overview
