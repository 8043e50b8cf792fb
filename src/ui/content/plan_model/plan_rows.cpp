/*
 * Walks plan trees into sets of paths and flat table rows, and computes the strokes and curves of
 * the graph's edges. The tree walks share one mutable path: a child's position is pushed before
 * its subtree and popped after it, so the path names the current node at each step. Folded nodes
 * come in as a set of such paths. The edge functions keep no state: edge_curve builds a cubic, and
 * visible_pieces cuts it down to what may reach a rectangle.
 */
#include "ui/content/plan_model/plan_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmo::ui::content::plan_model {

std::size_t NodePathHash::operator()(const NodePath& path) const noexcept {
    // The length seeds the hash and positions are mixed in order, so {0, 1} and {1, 0} normally
    // land apart.
    std::size_t hash = path.size();
    for (const std::size_t k : path) hash ^= k + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

void collapsible_paths(const PlanNode& node, NodePath& path, NodeMarks& out) {
    if (node.children.empty()) return;
    out.insert(path);
    for (std::size_t k = 0; k < node.children.size(); ++k) {
        path.push_back(k);
        collapsible_paths(node.children[k], path, out);
        path.pop_back();
    }
}

NodeMarks collapse_all(const std::vector<PlanNode>& roots) {
    NodeMarks marks;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // The braces make a path of one element, i; parentheses would make i zeros.
        NodePath path{i};
        collapsible_paths(roots[i], path, marks);
    }
    return marks;
}

namespace {

// Counts the whole subtree whatever else is folded in it: a node with two children, one of which
// has a child of its own, gives 3.
std::size_t descendant_count(const PlanNode& node) {
    std::size_t count = 0;
    for (const PlanNode& child : node.children) count += 1 + descendant_count(child);
    return count;
}

}  // namespace

void flatten_rows(const PlanNode& node, std::size_t depth, NodePath& path, const NodeMarks& marks,
                  std::vector<PlanRow>& out) {
    // Filled by position, so the values must follow PlanRow's field order; the 0 after depth is
    // hidden_count.
    PlanRow row{node.measures, path, node.warnings,          node.op, node.object, node.details,
                depth,         0,    !node.children.empty(), false};
    // The set is looked at only for nodes with children, and not at all while it is empty.
    row.collapsed = row.has_children && !marks.empty() && marks.contains(path);
    if (row.collapsed) {
        row.hidden_count = descendant_count(node);
        out.push_back(std::move(row));
        return;
    }
    out.push_back(std::move(row));
    for (std::size_t k = 0; k < node.children.size(); ++k) {
        path.push_back(k);
        flatten_rows(node.children[k], depth + 1, path, marks, out);
        path.pop_back();
    }
}

std::vector<PlanRow> flatten_plan(const std::vector<PlanNode>& roots, const NodeMarks& marks) {
    std::vector<PlanRow> rows;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        NodePath path{i};
        flatten_rows(roots[i], 0, path, marks, rows);
    }
    return rows;
}

float edge_width(const std::optional<double>& rows, float base_width) {
    float width = base_width;
    if (rows) {
        // 99 rows give 1 + 0.5 * 2 = 2 times the base; the cap of 4 is reached at 999,999 rows.
        const double factor = std::min(std::max(1.0 + 0.5 * std::log10(*rows + 1.0), 1.0), 4.0);
        width = static_cast<float>(factor) * base_width;
    }
    return std::max(width, 1.0f);
}

float edge_alpha(float colour_alpha, float opacity) {
    return colour_alpha * std::clamp(opacity, 0.0f, 1.0f);
}

namespace {

Point middle(Point a, Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// De Casteljau at one half: the two halves of the curve.
std::pair<EdgeCurve, EdgeCurve> halves(const EdgeCurve& c) {
    const Point ab = middle(c.start, c.control1);
    const Point bc = middle(c.control1, c.control2);
    const Point cd = middle(c.control2, c.end);
    const Point abc = middle(ab, bc);
    const Point bcd = middle(bc, cd);
    const Point centre = middle(abc, bcd);
    return {{c.start, ab, abc, centre}, {centre, bcd, cd, c.end}};
}

void collect_pieces(const EdgeCurve& c, Point low, Point high, float view_size, int depth,
                    std::vector<EdgeCurve>& out) {
    // The control points' box holds the whole curve.
    const float min_x = std::min({c.start.x, c.control1.x, c.control2.x, c.end.x});
    const float max_x = std::max({c.start.x, c.control1.x, c.control2.x, c.end.x});
    const float min_y = std::min({c.start.y, c.control1.y, c.control2.y, c.end.y});
    const float max_y = std::max({c.start.y, c.control1.y, c.control2.y, c.end.y});
    if (max_x < low.x || min_x > high.x || max_y < low.y || min_y > high.y) return;
    // The depth limit ends the halving after 24 levels even when a tiny view_size is never met.
    if (depth >= 24 || std::max(max_x - min_x, max_y - min_y) <= view_size) {
        out.push_back(c);
        return;
    }
    const auto [first, second] = halves(c);
    // First half before second keeps the pieces in drawing order, and both halves hold the same
    // centre, so neighbours meet exactly.
    collect_pieces(first, low, high, view_size, depth + 1, out);
    collect_pieces(second, low, high, view_size, depth + 1, out);
}

}  // namespace

std::vector<EdgeCurve> visible_pieces(const EdgeCurve& curve, Point top_left, Point bottom_right,
                                      float margin, float piece_size) {
    const Point low{top_left.x - margin, top_left.y - margin};
    const Point high{bottom_right.x + margin, bottom_right.y + margin};
    const float view_size =
        piece_size > 0 ? piece_size : std::max({high.x - low.x, high.y - low.y, 1.0f});
    std::vector<EdgeCurve> out;
    collect_pieces(curve, low, high, view_size, 0, out);
    return out;
}

EdgeCurve edge_curve(const PlanEdge& edge, Point origin) {
    const Point start{origin.x + edge.from.x, origin.y + edge.from.y};
    const Point end{origin.x + edge.to.x, origin.y + edge.to.y};
    // Both control points lie at half height, straight above or below their ends: ends at y 100
    // and 60 put them at 80, which makes the curve vertical at both ends.
    const float mid_y = origin.y + (edge.from.y + edge.to.y) / 2;
    return {start, {start.x, mid_y}, {end.x, mid_y}, end};
}

}  // namespace velmo::ui::content::plan_model
