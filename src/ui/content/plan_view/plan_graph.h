#pragma once

// The plan as a graph: the summary bar with the zoom controls, a scrollable canvas of node cards
// joined by curves whose width follows the rows flowing along them, and the selected node's
// details beside it. The zoom, selection and pending first fit are the host's (`GraphState`), the
// folded subtrees the host's set shared with the plan table; the graph redraws from them.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "db/explain/plan.h"
#include "ui/content/plan_model/plan_graph_layout.h"

class QLabel;
class QScrollArea;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::plan_view {

class SummaryBar;
class GraphCanvas;

struct GraphState {
    float zoom = 1.0f;
    std::optional<plan_model::NodePath> selection;
    bool fit_pending = false;  // fit once the graph first has a size
    // A new result: folds, selection and scroll start over and the first showing fits.
    void reset() {
        selection.reset();
        fit_pending = true;
    }
};

class PlanGraph : public QWidget {
    Q_OBJECT

  public:
    explicit PlanGraph(QWidget* parent = nullptr);

    // Shows a copy of the plan (none: empty); `marks` and `state` must outlive their use here.
    // `fresh` is true for a newly installed result: the scroll position starts at the top left.
    void show_plan(const db::explain::ExplainPlan* plan, plan_model::NodeMarks* marks,
                   GraphState* state, bool fresh);

    void zoom(const plan_model::ZoomRequest& request);
    void select(std::optional<plan_model::NodePath> path);
    void move_selection(plan_model::Direction direction);
    void toggle(const plan_model::NodePath& path);

    // For tests and the host.
    float rem() const;
    const plan_model::PlanGraphLayout& laid_out() const { return layout_; }
    plan_model::ScrollState scroll_state() const;
    QScrollArea* scroll_area() const { return scroll_; }
    QWidget* detail_panel() const { return detail_; }
    QLabel* zoom_label() const { return zoom_label_; }
    QLabel* caption() const { return caption_; }
    SummaryBar* summary_bar() const { return bar_; }
    // The card of a laid-out node, by its index.
    QWidget* card(std::size_t index) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The zoom label's and the detail panel's widths and the panel's colours; the cards are
    // made again by whoever shows the plan.
    void size_to_theme();
    // `scroll`: where the view goes once the new layout is in place. Without `make_cards` the
    // cards wait for show_cards (a fit about to lay the plan out again makes its own).
    void rebuild(const plan_model::ScrollState* scroll = nullptr, bool make_cards = true);
    void show_cards();
    void show_visible_cards();
    void make_near_cards();
    void make_card(std::size_t index);
    void style_card(std::size_t index);
    void update_selection();
    void show_selected_detail();
    // Moves the entrance on: each card fades in and slides up from a quarter unit below.
    void step_entrance();
    float enter_value(std::size_t index) const;
    void fit_if_pending();
    bool fit_may_follow() const;
    void build_detail(const db::explain::PlanNode& node, const plan_model::LaidOutNode& laid);
    void set_scroll(const plan_model::ScrollState& scroll);

    std::optional<db::explain::ExplainPlan> plan_;
    plan_model::NodeMarks* marks_ = nullptr;
    GraphState* state_ = nullptr;
    plan_model::PlanGraphLayout layout_;

    SummaryBar* bar_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    GraphCanvas* canvas_ = nullptr;
    QWidget* detail_ = nullptr;
    plan_model::CardHeat heat_;
    std::optional<std::size_t> selected_index_;
    std::vector<QWidget*> cards_;            // per laid-out node; none while out of view
    std::vector<float> card_y_;              // where each card rests
    std::vector<std::size_t> edge_parents_;  // per edge, the parent's layout index
    bool cards_waiting_ = false;             // laid out, its cards not yet made
    bool near_cards_pending_ = false;        // cards near the view wait for the next paint
    QElapsedTimer entrance_;
    QTimer entrance_timer_;
};

}  // namespace velmo::ui::content::plan_view
