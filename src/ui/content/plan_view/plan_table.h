#pragma once

// The plan table: a summary bar (node count, total time, warning counts, the truncation hint,
// Expand all and Collapse all), a fixed header and one row per visible node, indented by depth.
// The folded subtrees are the host's set; the table reads it and changes it on the user's clicks.
// Each row is a widget of its own with its own tooltips, built as it comes into view; its items
// read the rows' texts to assistive tools.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "db/explain/plan.h"
#include "ui/content/plan_model/plan_rows.h"

class QLabel;
class QHBoxLayout;
class QStackedLayout;
class QTreeWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::plan_view {

class SummaryBar;

class PlanTable : public QWidget {
    Q_OBJECT

  public:
    explicit PlanTable(QWidget* parent = nullptr);

    // The narrowest the operator column gets, in rem, where no operator shown needs more.
    static constexpr double kMinPlanColumnRem = 14;
    // The widest a figure column grows to hold the plan's widest figure, in rem.
    static constexpr double kMaxFigureRem = 18;

    // Shows a copy of the plan (none: empty) with the folds in `marks`, which must outlive the
    // table's use of it; clicks change it and redraw.
    void show_plan(const db::explain::ExplainPlan* plan, plan_model::NodeMarks* marks);

    // The rows as shown, for tests.
    const std::vector<plan_model::PlanRow>& rows() const { return rows_; }
    QTreeWidget* list() const { return list_; }
    // The empty state, shown in place of everything else for a plan without nodes.
    QWidget* empty_state() const { return empty_; }
    QLabel* summary() const;
    kit::Button* expand_all_button() const;
    kit::Button* collapse_all_button() const;
    // The widget of the shown row at `index` ("plan-row-N"), built once the row came into view.
    QWidget* row_widget(std::size_t index) const;
    // Folds or opens the row at `index` of the shown rows (the chevron's click).
    void toggle(std::size_t index);
    void expand_all();
    void collapse_all();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void build_rows_in_view();
    // The header, the bar and the rows made again in the theme's colours and sizes.
    void restyle();
    void style_header();
    // The operator column takes the room the figures leave, and never less than its floor; read
    // again at each rebuild (a text size or theme) and each change of the view's width.
    void fit_plan_section();
    // The width the tree cell needs for the widest operator of the rows shown, in pixels.
    int widest_operator() const;
    // The figure columns' widths in pixels (rows, cost, actual rows, time, loops): each as wide
    // as the widest figure of `rows`, within its usual width and the cap.
    std::vector<int> figure_widths(const std::vector<plan_model::PlanRow>& rows) const;

    std::optional<db::explain::ExplainPlan> plan_;
    plan_model::NodeMarks* marks_ = nullptr;
    std::vector<plan_model::PlanNode> nodes_;
    std::vector<plan_model::PlanRow> rows_;
    int widest_operator_ = 0;
    std::vector<int> figure_widths_;
    double max_cost_ = 0;
    QStackedLayout* stack_ = nullptr;
    QWidget* table_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* empty_title_ = nullptr;
    SummaryBar* bar_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

}  // namespace velmo::ui::content::plan_view
