/*
 * Works out the texts, colours and visibility tests of the plan graph from the plan, its layout
 * and its heat, holding no state. Heat must come from `card_heat` for the same plan and layout,
 * because the hottest card is known only by its layout index. Positions are compared with the
 * viewport in the layout's own pixels, so layout and scroll state must belong to the same zoom.
 */
#include "ui/content/plan_model/plan_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/content/plan_model/plan_figures.h"

namespace velmo::ui::content::plan_model {

namespace {

void drop_carriage_return(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

// Without a line break `find` gives `npos`, and `substr` then takes the whole text.
std::string first_line(std::string_view text) {
    std::string line(text.substr(0, text.find('\n')));
    drop_carriage_return(line);
    return line;
}

// Each pass adds a piece, even an empty one, so `lines.back()` is valid after the loop. "a\nb\n"
// splits into "a", "b" and "", and the last is dropped; an empty text ends with no lines. Blank
// lines inside the text stay.
std::vector<std::string> detail_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (lines.back().empty()) lines.pop_back();
    for (std::string& line : lines) drop_carriage_return(line);
    return lines;
}

// The kinds are the numeric warning codes that `view_nodes` casts from the plan's flags. Codes
// other than 0 and 1 share the last icon.
const char* warning_icon(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return "icons/triangle-alert.svg";
        case 1:
            return "icons/arrow-up-down.svg";
        default:
            return "icons/layers.svg";
    }
}

const char* caption_key(db::explain::SelfMetric metric) {
    switch (metric) {
        case db::explain::SelfMetric::Time:
            return "query.plan_view.color_by_time";
        case db::explain::SelfMetric::Cost:
            return "query.plan_view.color_by_cost";
        case db::explain::SelfMetric::None:
            break;
    }
    return "query.plan_view.color_none";
}

// Rounds to the nearest whole percent, so 0.666 reads "67%" where truncation would give "66%".
std::string zoom_text(float zoom) {
    return fmt::format("{}%", std::lround(zoom * 100));
}

SecondLine card_second_line(const db::explain::PlanNode& node) {
    if (node.object) return {*node.object, true};
    if (node.details) return {first_line(*node.details), false};
    return {};
}

// The look is built in layers, later ones overriding the border of earlier ones: heat, then
// hottest, then selected. The heat's fill stays under all of them, so a selected card still shows
// how hot it is.
CardLook card_look(const db::explain::PlanNode& node, const CardHeat& heat, std::size_t index,
                   bool selected) {
    CardLook look;
    if (const auto ratio = heat_ratio(node, heat)) {
        look.fill = "danger.background";
        // A ratio of 0.5 gives a fill opacity of 0.12 and a border opacity of 0.625; a ratio of 1
        // gives 0.2 and 1.
        look.fill_opacity = 0.04 + 0.16 * *ratio;
        look.border = "danger.background";
        look.border_opacity = 0.25 + 0.75 * *ratio;
    }
    // `index` must be the card's place in `layout.nodes`, the numbering `hot_index` uses. Clearing
    // the opacity gives the border its full theme colour.
    if (heat.hot && heat.hot_index == index) {
        look.border = "danger.background";
        look.border_opacity.reset();
        look.border_width = 2;
    }
    if (selected) {
        look.border = "primary.background";
        look.border_opacity.reset();
        look.border_width = 2;
        look.selected = true;
    }
    return look;
}

// The parent's path is the child's path without its last step: [0, 2, 1] belongs to [0, 2]. The
// result runs parallel to `layout.edges`.
std::vector<std::size_t> edge_parents(const PlanGraphLayout& layout) {
    std::map<NodePath, std::size_t> index_of;
    for (std::size_t i = 0; i < layout.nodes.size(); ++i) index_of[layout.nodes[i].path] = i;
    std::vector<std::size_t> parents;
    parents.reserve(layout.edges.size());
    for (const auto& edge : layout.edges) {
        auto parent = layout.nodes[edge.child].path;
        parent.pop_back();
        const auto found = index_of.find(parent);
        parents.push_back(found == index_of.end() ? 0 : found->second);
    }
    return parents;
}

bool card_near_view(const LaidOutNode& laid, const LayoutMetrics& metrics,
                    const ScrollState& scroll) {
    // A viewport of 800 by 600 gets a margin of 400 on all four sides.
    return card_within(laid, metrics, scroll,
                       std::max(scroll.viewport_width, scroll.viewport_height) * 0.5f);
}

bool card_within(const LaidOutNode& laid, const LayoutMetrics& metrics, const ScrollState& scroll,
                 float margin) {
    // Offsets go negative as the view scrolls right or down, so they are negated to get layout
    // coordinates. With an offset of -300, a width of 800 and no margin, the view covers 300 to
    // 1100. A card that just touches an edge counts as inside.
    const float left = -scroll.offset_x - margin;
    const float top = -scroll.offset_y - margin;
    const float right = -scroll.offset_x + scroll.viewport_width + margin;
    const float bottom = -scroll.offset_y + scroll.viewport_height + margin;
    return !(laid.x + metrics.node_width < left || laid.x > right ||
             laid.y + metrics.node_height < top || laid.y > bottom);
}

std::vector<DetailFigure> detail_figures(const db::explain::ExplainPlan& plan,
                                         const db::explain::PlanNode& node, const CardHeat& heat) {
    std::vector<DetailFigure> figures;
    if (plan.self_metric != db::explain::SelfMetric::None && node.self_value)
        figures.push_back({plan.self_metric == db::explain::SelfMetric::Time
                               ? "query.plan_graph.self_time"
                               : "query.plan_graph.self_cost",
                           format_decimal(*node.self_value)});
    if (const auto share = node_share(node, heat.total_self))
        figures.push_back({"query.plan_graph.share", fmt::format("{:.1f}%", *share * 100)});
    // The order here is the panel's order. The table holds pointers to the node's own optionals,
    // which lets the loop skip missing measures while a measured zero is still listed as "0".
    const std::pair<const char*, const std::optional<double>*> measures[] = {
        {"query.plan_view.estimated_rows", &node.est_rows},
        {"query.plan_view.actual_rows", &node.actual_rows},
        {"query.plan_view.cost", &node.cost},
        {"query.plan_view.time_ms", &node.time_ms},
        {"query.plan_view.loops", &node.loops},
    };
    for (const auto& [key, value] : measures)
        if (*value) figures.push_back({key, format_decimal(**value)});
    return figures;
}

float wheel_zoom_factor(double dy) {
    // A turn of 150 gives 1.5 and one of -150 gives 0.5. Without the clamp a turn of -300 would
    // give a factor of zero.
    return std::clamp(static_cast<float>(1 + dy / 300), 0.5f, 2.0f);
}

}  // namespace velmo::ui::content::plan_model
