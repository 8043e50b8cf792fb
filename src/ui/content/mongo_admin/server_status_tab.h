#pragma once

// The status of the MongoDB server behind a connection: six cards, the operation counters with
// their rates per second, and the whole serverStatus reply. It reloads every 5 seconds while it
// is drawn and on Refresh; an error stands above the last good status.

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/mongo/admin/server_status.h"
#include "ui/kit/background_task.h"

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace velmo::ui::kit {
class Button;
class MetricCard;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::mongo_admin {

// "1d 1h", "1h 2m", "1m 1s", "59s"; negatives as 0.
std::string uptime_text(std::int64_t seconds);
// "—" for none, "1,235" from 100 on, else one decimal ("99.9", "100.0").
std::string rate_text(std::optional<double> rate);
// Digit-grouped, negatives as 0.
std::string count_text(std::int64_t value);

class MongoServerTab : public QWidget {
    Q_OBJECT

  public:
    MongoServerTab(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                   QWidget* parent = nullptr);

    const std::string& connection_id() const { return connection_id_; }
    void refresh();
    bool loading() const { return loading_; }
    const std::optional<db::mongo::admin::MongoServerStatus>& status() const { return status_; }
    const std::vector<std::optional<double>>& rates() const { return rates_; }
    const std::optional<std::string>& error() const { return error_; }
    bool raw_expanded() const { return raw_expanded_; }
    // One cycle of the automatic refresh at `now`: loads unless a load runs or the tab has been
    // out of sight for 10 seconds.
    void auto_refresh(std::chrono::steady_clock::time_point now);

    kit::Button* refresh_button() const { return refresh_; }
    kit::Button* copy_button() const { return copy_; }
    kit::Button* toggle_button() const { return toggle_; }
    QLabel* error_box() const { return error_box_; }
    QTableWidget* counters() const { return counters_; }
    QPlainTextEdit* raw_text() const { return raw_; }
    const std::vector<kit::MetricCard*>& cards() const { return cards_; }

  signals:
    void applied();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply_result(std::uint64_t generation,
                      std::expected<db::mongo::admin::MongoServerStatus, std::string> result);
    void repaint_tab();

    std::shared_ptr<db::driver::Driver> driver_;
    std::string connection_id_;
    std::vector<std::optional<double>> rates_;
    std::optional<db::mongo::admin::MongoServerStatus> status_;
    std::optional<std::string> error_;
    std::optional<db::mongo::admin::CounterSample> previous_sample_;
    std::chrono::steady_clock::time_point last_render_ = std::chrono::steady_clock::now();
    QTimer auto_refresh_;
    kit::TaskSlot load_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    bool raw_expanded_ = false;

    kit::Button* refresh_;
    QLabel* error_box_;
    QWidget* body_;
    std::vector<kit::MetricCard*> cards_;
    QTableWidget* counters_;
    kit::Button* copy_;
    kit::Button* toggle_;
    QPlainTextEdit* raw_;
};

}  // namespace velmo::ui::content::mongo_admin
