/*
 * Lays a plan out as a top-down tree and works out what its cards, edges and scrolling need from
 * that. `layout` is the base: zooming, centring and scrolling rebuild it from the roots, the
 * folded marks and metrics scaled by the zoom. Layout indices hold for one layout only, while a
 * `NodePath` names a node across layouts of the same plan. `card_heat` has to run before
 * `heat_ratio` and `card_figure_text`, which read its totals. Offsets exclude the centring that a
 * layout narrower than the viewport gets.
 */
#include "ui/content/plan_model/plan_graph_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "ui/content/plan_model/plan_figures.h"

namespace velmo::ui::content::plan_model {

using ExplainNode = db::explain::PlanNode;
using db::explain::SelfMetric;

// All lengths are multiples of `unit`, so the layout grows in proportion to it. A unit of 16 gives
// 240, 54, 24, 36 and 20.
LayoutMetrics layout_metrics(float unit) {
    return {15.0f * unit, 3.375f * unit, 1.5f * unit, 2.25f * unit, 1.25f * unit};
}

namespace {

struct LayoutWalk {
    const NodeMarks& folded;
    const LayoutMetrics& metrics;
    PlanGraphLayout& out;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Columns used so far, counted across all roots, so each root's tree starts to the right of
    // the one before.
    std::size_t leaves = 0;

    std::size_t place(const ExplainNode& node, NodePath& path, std::size_t depth) {
        // A folded mark on a node without children has no effect.
        const bool collapsed = !node.children.empty() && !folded.empty() && folded.contains(path);
        const std::size_t index = out.nodes.size();
        LaidOutNode laid;
        laid.path = path;
        laid.hidden_count = collapsed ? node.descendant_count() : 0;
        laid.y = (metrics.node_height + metrics.v_gap) * static_cast<float>(depth) + metrics.margin;
        // The node is stored before its children, so a parent precedes its descendants and the
        // first root is at index 0. It is reached by index from here on, because the recursion
        // grows the vector and could leave a reference dangling.
        out.nodes.push_back(std::move(laid));
        // A folded node takes one column like a leaf, so folding a wide subtree narrows the whole
        // layout.
        if (collapsed || node.children.empty()) {
            out.nodes[index].x =
                (metrics.node_width + metrics.h_gap) * static_cast<float>(leaves) + metrics.margin;
            ++leaves;
            return index;
        }
        std::vector<std::size_t> children;
        children.reserve(node.children.size());
        for (std::size_t j = 0; j < node.children.size(); ++j) {
            // One path is shared by the whole walk; each push is undone after the child so that
            // its siblings start from the parent's path.
            path.push_back(j);
            children.push_back(place(node.children[j], path, depth + 1));
            path.pop_back();
        }
        // The children already have their places here. Over leaves in columns 0, 1 and 2 the
        // parent lands on column 1, and over two leaves it lands halfway between them.
        out.nodes[index].x = (out.nodes[children.front()].x + out.nodes[children.back()].x) * 0.5f;
        for (const std::size_t child : children) pairs.emplace_back(index, child);
        return index;
    }
};

// Only `b` is checked: `a` is the running bound, which starts at the margin and never takes on a
// NaN from here.
float fmax_ignoring_nan(float a, float b) {
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

}  // namespace

PlanGraphLayout layout(const std::vector<ExplainNode>& roots, const NodeMarks& folded,
                       const LayoutMetrics& metrics) {
    PlanGraphLayout out;
    LayoutWalk walk{folded, metrics, out, {}, 0};
    NodePath path;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // Each root starts a fresh path of one step, its index among the roots.
        path.assign(1, i);
        walk.place(roots[i], path, 0);
    }
    out.edges.reserve(walk.pairs.size());
    for (const auto& [parent, child] : walk.pairs) {
        const LaidOutNode& c = out.nodes[child];
        const LaidOutNode& p = out.nodes[parent];
        // An edge runs from the middle of the child's top side to the middle of the parent's
        // bottom side, the way rows flow.
        out.edges.push_back({child,
                             {c.x + metrics.node_width / 2, c.y},
                             {p.x + metrics.node_width / 2, p.y + metrics.node_height}});
    }
    // Starting at the margin gives an empty plan a size of two margins instead of zero, so
    // dividing by it when fitting stays defined.
    float right = metrics.margin, bottom = metrics.margin;
    for (const auto& node : out.nodes) {
        right = fmax_ignoring_nan(right, node.x + metrics.node_width);
        bottom = fmax_ignoring_nan(bottom, node.y + metrics.node_height);
    }
    out.width = right + metrics.margin;
    out.height = bottom + metrics.margin;
    return out;
}

// A layout 600 wide in a viewport of 1000 is moved right by 200; one wider than the viewport is
// not moved.
float centring_offset(float viewport_width, const std::vector<ExplainNode>& roots,
                      const NodeMarks& folded, float rem, float zoom) {
    const PlanGraphLayout laid = layout(roots, folded, layout_metrics(rem * zoom));
    return std::max(0.0f, (viewport_width - laid.width) * 0.5f);
}

// The first step picks a root and each later one a child. An empty path or a step out of range
// gives null, as can happen with a path kept from another plan. The pointer refers into `roots`
// and lasts only as long as they stay unchanged.
const ExplainNode* node_at(const std::vector<ExplainNode>& roots, const NodePath& path) {
    if (path.empty() || path.front() >= roots.size()) return nullptr;
    const ExplainNode* node = &roots[path.front()];
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] >= node->children.size()) return nullptr;
        node = &node->children[path[i]];
    }
    return node;
}

std::vector<PlanEdge> edge_records(const PlanGraphLayout& laid,
                                   const std::vector<ExplainNode>& roots, bool analyzed,
                                   bool rows_per_loop) {
    std::vector<PlanEdge> out;
    out.reserve(laid.edges.size());
    for (const auto& edge : laid.edges) {
        PlanEdge record;
        if (const ExplainNode* child = node_at(roots, laid.nodes[edge.child].path)) {
            // A missing figure stays missing and is not taken as zero. For an analyzed plan with
            // per-loop rows, 10 rows over 100 loops with a passed share of 0.25 give 250;
            // estimates are used unscaled.
            record.rows = analyzed ? child->actual_rows : child->est_rows;
            // An inner side looked up once per outer row passes its rows in every loop.
            if (analyzed && rows_per_loop && record.rows && child->loops)
                record.rows = *record.rows * *child->loops;
            // Rows read that its condition then dropped never left the node.
            if (analyzed && record.rows && child->passed_share)
                record.rows = *record.rows * *child->passed_share;
        }
        record.from = edge.from;
        record.to = edge.to;
        out.push_back(record);
    }
    return out;
}

// Each limit lies half a step below the round number, so rounding cannot produce "1000K": 999,499
// reads "999K" and 999,500 reads "1.0M".
std::string format_row_count(double rows) {
    const double magnitude = std::fabs(rows);
    double scale = 0;
    const char* suffix = "";
    if (magnitude >= 999'500'000.0) {
        scale = 1e9;
        suffix = "B";
    } else if (magnitude >= 999'500.0) {
        scale = 1e6;
        suffix = "M";
    } else if (magnitude >= 999.5) {
        scale = 1e3;
        suffix = "K";
    }
    if (scale == 0) return fmt::format("{}", std::llround(rows));
    // The choice of format uses the rounded tenths: 9,940 reads "9.9K", but 9,960 rounds to 10.0
    // and so reads "10K", not "10.0K".
    const double tenths = std::round(rows / scale * 10.0) / 10.0;
    if (std::fabs(tenths) < 10) return fmt::format("{:.1f}{}", tenths, suffix);
    return fmt::format("{}{}", std::llround(rows / scale), suffix);
}

namespace {

double sum_self(const std::vector<ExplainNode>& nodes) {
    double total = 0;
    for (const auto& node : nodes) total += node.self_value.value_or(0) + sum_self(node.children);
    return total;
}

}  // namespace

std::optional<double> node_share(const ExplainNode& node, double total_self) {
    // The negated comparison also turns away a NaN total, which `total_self <= 0` would let
    // through.
    if (!node.self_value || !(total_self > 0)) return std::nullopt;
    return *node.self_value / total_self;
}

// The total covers the whole plan, but the largest share and the hottest card are sought among
// laid-out nodes only. Folding therefore leaves shares unchanged and can pass the hottest mark to
// another card.
CardHeat card_heat(const db::explain::ExplainPlan& plan, const PlanGraphLayout& laid) {
    CardHeat heat;
    if (plan.self_metric == SelfMetric::None) return heat;
    heat.total_self = sum_self(plan.roots);
    if (!(heat.total_self > 0) || laid.nodes.empty()) return heat;
    std::optional<double> hottest;
    for (std::size_t i = 0; i < laid.nodes.size(); ++i) {
        const ExplainNode* node = node_at(plan.roots, laid.nodes[i].path);
        if (!node || !node->self_value) continue;
        const double share = *node->self_value / heat.total_self;
        if (!std::isnan(share)) heat.max_share = std::max(heat.max_share, share);
        // With equal values the later card in layout order wins.
        if (!hottest || *node->self_value >= *hottest) {
            hottest = node->self_value;
            heat.hot_index = i;
        }
    }
    // A card is marked as hottest only when it holds at least a fifth of the total, so an evenly
    // spread plan marks none.
    heat.hot = hottest && *hottest / heat.total_self >= 0.2;
    return heat;
}

// Measures a node against the largest share laid out: 0.1 against 0.4 gives 0.25. Shares below
// 0.05 get no heat. The cap at 1 covers a node hidden by folding whose share exceeds those on
// show.
std::optional<double> heat_ratio(const ExplainNode& node, const CardHeat& heat) {
    const auto share = node_share(node, heat.total_self);
    // A share exists only for a node with a self value.
    if (!share || !node.self_value || !(*node.self_value > 0) || *share < 0.05 ||
        !(heat.max_share > 0))
        return std::nullopt;
    return std::min(*share / heat.max_share, 1.0);
}

std::string card_figure_text(const ExplainNode& node, const db::explain::ExplainPlan& plan,
                             const CardHeat& heat) {
    const auto share = node_share(node, heat.total_self);
    const bool own = plan.self_metric != SelfMetric::None;
    // A negligible figure leaves the card without text: 0.04 ms out of 100 ms is dropped, while
    // 0.04 ms out of 0.1 ms is kept as "0.04 ms  40.0%".
    if (own && node.self_value && *node.self_value < 0.05 &&
        (!(heat.total_self > 0) || (share && *share < 0.001)))
        return {};
    std::vector<std::string> parts;
    std::optional<double> main;
    const char* suffix = "";
    switch (plan.self_metric) {
        case SelfMetric::Time:
            main = node.self_value;
            suffix = " ms";
            break;
        case SelfMetric::Cost:
            main = node.self_value;
            break;
        case SelfMetric::None:
            // Without a time or cost to rank by, the card shows its row count, and `own` keeps the
            // share off.
            main = plan.analyzed ? node.actual_rows : node.est_rows;
            break;
    }
    if (main) parts.push_back(format_decimal(*main) + suffix);
    if (own && share && *share >= 0.001) parts.push_back(fmt::format("{:.1f}%", *share * 100));
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : "  ") + part;
    return text;
}

// Staggers the cards' entrance by 20 ms each, up to 13 cards. Beyond that 240 ms are divided among
// them, so 25 cards start 10 ms apart and the last still starts within 240 ms. An index past the
// end gets the last card's delay.
std::int64_t enter_delay_ns(std::size_t index, std::size_t count) {
    if (count == 0) return 0;
    const std::size_t n = std::max<std::size_t>(count - 1, 1);
    const std::int64_t step = n < 13 ? 20'000'000 : 240'000'000 / static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(std::min(index, count - 1)) * step;
}

namespace {

// The tighter side decides: ratios of 0.5 and 0.75 give 0.5. Small plans are not enlarged past 1,
// and if both ratios are NaN the starting infinity is clamped to 1.
float fit_ratio(float vw, float vh, const PlanGraphLayout& laid) {
    float best = std::numeric_limits<float>::infinity();
    for (const float ratio : {vw / laid.width, vh / laid.height})
        if (!std::isnan(ratio)) best = std::min(best, ratio);
    return std::clamp(best, kMinZoom, 1.0f);
}

}  // namespace

// Returns the new zoom and writes the matching offsets into `scroll`; the caller has to store both
// together or the view jumps. Without a viewport size nothing changes.
float apply_zoom(const std::vector<ExplainNode>& roots, const NodeMarks& folded, float rem,
                 float zoom, const ZoomRequest& request, ScrollState& scroll) {
    const float vw = scroll.viewport_width, vh = scroll.viewport_height;
    if (!(vw > 0 && vh > 0)) return zoom;
    switch (request.kind) {
        case ZoomKind::Step:
        case ZoomKind::StepAt: {
            const float next = std::clamp(zoom * request.factor, kMinZoom, kMaxZoom);
            // At either zoom limit the offsets are left alone, so further steps do not move the
            // view.
            if (next == zoom) return zoom;
            const Point anchor = request.kind == ZoomKind::StepAt ? Point{request.x, request.y}
                                                                  : Point{vw * 0.5f, vh * 0.5f};
            const float c_old = centring_offset(vw, roots, folded, rem, zoom);
            const float c_new = centring_offset(vw, roots, folded, rem, next);
            const float r = next / zoom;
            // Keeps the layout point under the anchor in place. With centring 0, an offset of -100
            // and an anchor at 400, that point is 500; doubling the zoom moves it to 1000, so the
            // offset becomes 400 - 2 * 500 = -600. The old centring is added and the new one
            // subtracted because offsets are stored without it.
            scroll.offset_x = anchor.x - r * (anchor.x - (scroll.offset_x + c_old)) - c_new;
            scroll.offset_y = anchor.y - r * (anchor.y - scroll.offset_y);
            return next;
        }
        case ZoomKind::Fit: {
            // Measured at zoom 1, so the ratio of viewport to layout is itself the zoom to use.
            const PlanGraphLayout laid = layout(roots, folded, layout_metrics(rem));
            scroll.offset_x = 0;
            scroll.offset_y = 0;
            return fit_ratio(vw, vh, laid);
        }
        case ZoomKind::FitOnOpen: {
            // The floor keeps cards from opening below `kCompactBelow`, so a large plan may
            // overflow the viewport.
            const float next = std::max(
                fit_ratio(vw, vh, layout(roots, folded, layout_metrics(rem))), kCompactBelow);
            const LayoutMetrics metrics = layout_metrics(rem * next);
            const PlanGraphLayout laid = layout(roots, folded, metrics);
            float x = 0;
            // Brings the first root to the middle, held within the layout's edges. With a viewport
            // of 1000, a layout of 3000 and the root's centre at 1500, the offset is -1000, within
            // -2000 to 0. The width test also keeps the clamp's lower bound below its upper one.
            if (!laid.nodes.empty() && laid.width > vw)
                x = std::clamp(vw * 0.5f - (laid.nodes.front().x + metrics.node_width * 0.5f),
                               vw - laid.width, 0.0f);
            scroll.offset_x = x;
            scroll.offset_y = 0;
            return next;
        }
    }
    return zoom;
}

void scroll_to_node(const std::vector<ExplainNode>& roots, const NodeMarks& folded, float rem,
                    float zoom, const NodePath& path, ScrollState& scroll) {
    const LayoutMetrics metrics = layout_metrics(rem * zoom);
    const PlanGraphLayout laid = layout(roots, folded, metrics);
    const auto found = std::ranges::find(laid.nodes, path, &LaidOutNode::path);
    // A node hidden under a folded ancestor has no place in the layout, so the view stays where it
    // is.
    if (found == laid.nodes.end()) return;
    const float vw = scroll.viewport_width, vh = scroll.viewport_height;
    if (!(vw > 0 && vh > 0)) return;
    // The margin kept around the card follows the font size but not the zoom.
    const float m = 0.75f * rem;
    const float c = std::max(0.0f, (vw - laid.width) * 0.5f);
    const float x = found->x, y = found->y, w = metrics.node_width, h = metrics.node_height;
    // `t` is where the layout's left side really appears, centring included. A card at 1000, 240
    // wide, with a margin of 12 in a viewport of 800 needs `t` = 800 - 1252 = -452. The left side
    // is tested first, so it wins for a card too wide to fit. A card already in view moves
    // nothing.
    float t = scroll.offset_x + c;
    if (-t > x - m)
        t = m - x;
    else if (x + w + m > vw - t)
        t = vw - (x + w + m);
    float l = scroll.offset_y;
    if (-l > y - m)
        l = m - y;
    else if (y + h + m > vh - l)
        l = vh - (y + h + m);
    scroll.offset_x = t - c;
    scroll.offset_y = l;
}

// Without a selection every direction picks the first root. An empty result means there is no node
// to move to or from; a move blocked by the tree's edge returns the same path.
std::optional<NodePath> navigate(const std::vector<ExplainNode>& roots, const NodeMarks& folded,
                                 const std::optional<NodePath>& selected, Direction direction) {
    if (!selected || selected->empty()) {
        if (roots.empty()) return std::nullopt;
        return NodePath{0};
    }
    NodePath path = *selected;
    switch (direction) {
        case Direction::Up:
            if (path.size() > 1) path.pop_back();
            return path;
        case Direction::Down: {
            const ExplainNode* node = node_at(roots, path);
            if (!node) return std::nullopt;
            // A folded node's children are not on show, so moving down stops at it.
            if (node->children.empty() || folded.contains(path)) return path;
            path.push_back(0);
            return path;
        }
        case Direction::Left:
        case Direction::Right: {
            // Roots count as siblings of one another. Moves sideways stop at the first and last
            // sibling and do not cross to another parent's children.
            std::size_t siblings = roots.size();
            if (path.size() > 1) {
                const ExplainNode* parent = node_at(roots, NodePath(path.begin(), path.end() - 1));
                if (!parent) return std::nullopt;
                siblings = parent->children.size();
            }
            std::size_t& last = path.back();
            if (direction == Direction::Left && last > 0) --last;
            if (direction == Direction::Right && last + 1 < siblings) ++last;
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace velmo::ui::content::plan_model
