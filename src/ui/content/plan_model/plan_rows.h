#pragma once

// A parsed explain plan flattened into the rows the plan table shows and the graph lays out, with
// the collapsed nodes the query tab keeps; and the geometry of the graph's edges.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmo::ui::content::plan_model {

// Child positions from the root list down to a node.
using NodePath = std::vector<std::size_t>;

struct NodePathHash {
    std::size_t operator()(const NodePath& path) const noexcept;
};
using NodeMarks = std::unordered_set<NodePath, NodePathHash>;

struct PlanMeasures {
    std::optional<double> est_rows;
    std::optional<double> cost;
    std::optional<double> actual_rows;
    std::optional<double> time_ms;
    std::optional<double> loops;
    bool operator==(const PlanMeasures&) const = default;
};

struct PlanNode {
    PlanMeasures measures;
    std::vector<std::uint8_t> warnings;
    std::shared_ptr<const std::string> op;
    std::shared_ptr<const std::string> object;   // absent when the node has none
    std::shared_ptr<const std::string> details;  // absent when the node has none
    std::vector<PlanNode> children;
};

struct PlanRow {
    PlanMeasures measures;
    NodePath path;
    std::vector<std::uint8_t> warnings;
    std::shared_ptr<const std::string> op;
    std::shared_ptr<const std::string> object;
    std::shared_ptr<const std::string> details;
    std::size_t depth = 0;
    std::size_t hidden_count = 0;  // descendants hidden under a collapsed node
    bool has_children = false;
    bool collapsed = false;
};

// Adds the path of every node under (and including) `node` that has children; `path` holds the
// node's path and is the same again on return.
void collapsible_paths(const PlanNode& node, NodePath& path, NodeMarks& out);
// The "Collapse all" set of a whole plan.
NodeMarks collapse_all(const std::vector<PlanNode>& roots);

// Appends the rows of the node's visible subtree, in pre-order.
void flatten_rows(const PlanNode& node, std::size_t depth, NodePath& path, const NodeMarks& marks,
                  std::vector<PlanRow>& out);
std::vector<PlanRow> flatten_plan(const std::vector<PlanNode>& roots, const NodeMarks& marks);

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

struct PlanEdge {
    std::optional<double> rows;
    Point from;
    Point to;
    float opacity = 1;
};

// The stroke width: thicker for more rows (1 to 4 times the base), never below one pixel.
float edge_width(const std::optional<double>& rows, float base_width);
// The edge colour's alpha scaled by the edge's opacity, clamped to 0..1.
float edge_alpha(float colour_alpha, float opacity);

// One cubic curve from start to end that leaves and arrives vertically.
struct EdgeCurve {
    Point start;
    Point control1;
    Point control2;
    Point end;
    bool operator==(const EdgeCurve&) const = default;
};
EdgeCurve edge_curve(const PlanEdge& edge, Point origin);

// The parts of `curve` that may touch the rectangle from `top_left` to `bottom_right` grown by
// `margin` on every side, as consecutive pieces of the same curve (split in halves, so drawing them
// draws those parts exactly). A curve far longer than the view costs a few pieces, not its length.
// Empty when no part comes near the rectangle. Pieces are halved until no larger than
// `piece_size` (0: the grown rectangle's larger side): at a set size every rectangle gets the same
// pieces where it has any, so a part of the view painted alone matches the whole view painted.
std::vector<EdgeCurve> visible_pieces(const EdgeCurve& curve, Point top_left, Point bottom_right,
                                      float margin, float piece_size = 0);

}  // namespace velmo::ui::content::plan_model
