#pragma once

// The bar over both plan views: node count, total time, warning counts, the truncation hint, the
// caller's own controls, and Expand all and Collapse all.

#include <QWidget>
#include <cstdint>

#include "db/explain/plan.h"

class QHBoxLayout;
class QLabel;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::plan_view {

// The warning codes of plan nodes, their text keys and colours, shared by the plan views.
inline constexpr std::uint8_t kWarningKinds[] = {0, 1, 2};
const char* warning_key(std::uint8_t kind);
QColor warning_color(std::uint8_t kind);
// A warning's badge: the label in the kind's colour over a faint fill of it, cut with an ellipsis
// when it is given less than its width.
QLabel* warning_badge(const QString& label, std::uint8_t kind, QWidget* parent);

class SummaryBar : public QWidget {
    Q_OBJECT

  public:
    explicit SummaryBar(QWidget* parent = nullptr);
    // Counts every node of the plan, whatever is folded.
    void set_plan(const db::explain::ExplainPlan& plan);
    // Where a view puts controls of its own, before Expand all.
    QHBoxLayout* controls() const { return controls_; }

    QLabel* summary() const { return summary_; }
    QLabel* total_time() const { return total_time_; }
    kit::Button* expand_all_button() const { return expand_all_; }
    kit::Button* collapse_all_button() const { return collapse_all_; }

  signals:
    void expand_all();
    void collapse_all();

  private:
    // The bar's sizes, rule and texts in the theme's, again at each theme change.
    void restyle();

    QHBoxLayout* line_ = nullptr;
    QHBoxLayout* right_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* total_time_ = nullptr;
    QHBoxLayout* badges_ = nullptr;
    QLabel* truncated_ = nullptr;
    QHBoxLayout* controls_ = nullptr;
    kit::Button* expand_all_ = nullptr;
    kit::Button* collapse_all_ = nullptr;
};

}  // namespace velmo::ui::content::plan_view
