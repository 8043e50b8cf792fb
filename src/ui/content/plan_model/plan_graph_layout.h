#pragma once

// The plan graph without a window: where every visible node's card and every edge goes, the
// figures a card shows and its heat, and the computations behind zoom, fit, scrolling a card into
// view and walking the tree with the arrow keys. All of it is recomputed from the plan, the folded
// set and the zoom on every draw.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/explain/plan.h"
#include "ui/content/plan_model/plan_rows.h"

namespace velmo::ui::content::plan_model {

inline constexpr float kMinZoom = 0.25f;
inline constexpr float kMaxZoom = 1.5f;
inline constexpr float kCompactBelow = 0.6f;  // smaller zooms draw one-line cards and no labels

// Card size and gaps in pixels for one unit (rem size x zoom).
struct LayoutMetrics {
    float node_width = 0;
    float node_height = 0;
    float h_gap = 0;
    float v_gap = 0;
    float margin = 0;
};
LayoutMetrics layout_metrics(float unit);

struct LaidOutNode {
    NodePath path;
    std::size_t hidden_count = 0;  // descendants folded away under this node
    float x = 0;
    float y = 0;
};

struct EdgeGeometry {
    std::size_t child = 0;  // index into the laid-out nodes
    Point from;             // the child's top centre
    Point to;               // the parent's bottom centre
};

struct PlanGraphLayout {
    std::vector<LaidOutNode> nodes;   // pre-order
    std::vector<EdgeGeometry> edges;  // a parent's edges after those of its descendants
    float width = 0;
    float height = 0;
};

// Roots side by side, children one row lower, each parent midway over its outer children; the
// nodes under a folded node are left out and it takes one slot like a leaf.
PlanGraphLayout layout(const std::vector<db::explain::PlanNode>& roots, const NodeMarks& folded,
                       const LayoutMetrics& metrics);

// How far right the content is drawn when it is narrower than the viewport.
float centring_offset(float viewport_width, const std::vector<db::explain::PlanNode>& roots,
                      const NodeMarks& folded, float rem, float zoom);

// The node at `path`, or none when the path leads nowhere.
const db::explain::PlanNode* node_at(const std::vector<db::explain::PlanNode>& roots,
                                     const NodePath& path);

// One drawable edge per geometry: the rows flowing from the child (actual rows of an analysed
// plan, times the child's loops where they are an average per loop; else the estimate) and full
// opacity.
std::vector<PlanEdge> edge_records(const PlanGraphLayout& layout,
                                   const std::vector<db::explain::PlanNode>& roots, bool analyzed,
                                   bool rows_per_loop = false);

// "999", "1.0K", "12K", "2.5B": a row count in three or four characters.
std::string format_row_count(double rows);

// What the cards of one draw share: the plan's own total and which visible node is hottest.
struct CardHeat {
    double total_self = 0;
    double max_share = 0;
    bool hot = false;  // the hottest visible node holds at least a fifth of the total
    std::size_t hot_index = 0;
};
CardHeat card_heat(const db::explain::ExplainPlan& plan, const PlanGraphLayout& layout);

// The heat of one card from 0 to 1, none for a node under 5 % of the total (neutral look).
std::optional<double> heat_ratio(const db::explain::PlanNode& node, const CardHeat& heat);

// The card's foot: its main figure (own time with " ms", own cost, or rows) and its share.
std::string card_figure_text(const db::explain::PlanNode& node,
                             const db::explain::ExplainPlan& plan, const CardHeat& heat);

// "12.5%": the node's share of the total, when it has one.
std::optional<double> node_share(const db::explain::PlanNode& node, double total_self);

// When a card starts its entrance after a new plan is shown: cards enter in layout order, 20 ms
// apart, the whole wave spread over at most 240 ms.
std::int64_t enter_delay_ns(std::size_t index, std::size_t count);

// A zoom request of the graph's controls, keys, wheel and first showing.
enum class ZoomKind : std::uint8_t { Step = 0, StepAt = 1, Fit = 2, FitOnOpen = 3 };
struct ZoomRequest {
    ZoomKind kind = ZoomKind::Step;
    float x = 0;
    float y = 0;
    float factor = 1;
};

// The scroll position as an offset of the content from the viewport's top-left (0 or negative).
struct ScrollState {
    float viewport_width = 0;
    float viewport_height = 0;
    float offset_x = 0;
    float offset_y = 0;
};

// Applies the request; sets the offset where it says so and returns the new zoom.
float apply_zoom(const std::vector<db::explain::PlanNode>& roots, const NodeMarks& folded,
                 float rem, float zoom, const ZoomRequest& request, ScrollState& scroll);

// Moves the offset so the node's card is in view with a margin; nothing when it is already.
void scroll_to_node(const std::vector<db::explain::PlanNode>& roots, const NodeMarks& folded,
                    float rem, float zoom, const NodePath& path, ScrollState& scroll);

enum class Direction : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };
// The node an arrow key moves the selection to; none when there is nowhere to go.
std::optional<NodePath> navigate(const std::vector<db::explain::PlanNode>& roots,
                                 const NodeMarks& folded, const std::optional<NodePath>& selected,
                                 Direction direction);

}  // namespace velmo::ui::content::plan_model
