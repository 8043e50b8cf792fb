/*
 * Works out what the ER tab shows from the model, the join pick and the view state it is handed,
 * and keeps nothing between calls. Cards and edges are named by their index in the model, so a
 * result holds only for the model it came from. pick_table() turns clicks into a pick, and the
 * path marks read that pick through shown(), so they disappear when no path is on show. Cards that
 * carry a schema are left out of path matching, because path steps are compared by bare table
 * name.
 */
#include "ui/er/tab/er_marks.h"

#include <algorithm>
#include <cmath>

#include "lib/fuzzy/search_fold.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::er::tab {

std::string node_title(const diagram::Node& node) {
    return node.schema ? *node.schema + "." + node.name : node.name;
}

// Titles are folded here, so the query must arrive folded too. Each pass covers all titles before
// the next one starts: with cards "orders_log" and "orders", the query "orders" gives index 1,
// while "ord" gives index 0, the first in model order. An empty query is turned away because it
// would be a prefix of every title.
std::optional<std::size_t> find_node(const diagram::Model& model, const std::string& query) {
    if (query.empty()) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(model.nodes.size());
    for (const auto& node : model.nodes) names.push_back(lib::search_fold(node_title(node)));
    const auto first = [&](auto&& test) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (test(names[i])) return i;
        return std::nullopt;
    };
    if (auto hit = first([&](const std::string& n) { return n == query; })) return hit;
    if (auto hit = first([&](const std::string& n) { return n.starts_with(query); })) return hit;
    return first([&](const std::string& n) { return n.find(query) != std::string::npos; });
}

float rem_size() {
    return static_cast<float>(kit::rem(1));
}

View frame_box(layout::Point min, layout::Point max, QSizeF viewport) {
    const double w = std::max(max.x - min.x, 0.0f), h = std::max(max.y - min.y, 0.0f);
    const double r = rem_size();
    // The floors of 1 keep both ratios positive and finite for an empty box or a viewport of 48 px
    // or less.
    const double sx = std::max(viewport.width() - 48, 1.0) / std::max(r * w, 1.0);
    const double sy = std::max(viewport.height() - 48, 1.0) / std::max(r * h, 1.0);
    View view;
    view.zoom = static_cast<float>(std::clamp(std::min(sx, sy), double(kMinZoom), 1.0));
    const double scale = r * view.zoom;
    view.pan = QPointF((viewport.width() - w * scale) * 0.5 - min.x * scale,
                       (viewport.height() - h * scale) * 0.5 - min.y * scale);
    return view;
}

// Leaves min and max untouched when it returns false, so callers must test the result before using
// them.
bool bounding_box(const diagram::Model& model, const std::optional<std::vector<std::size_t>>& nodes,
                  layout::Point& min, layout::Point& max) {
    bool any = false;
    const auto add = [&](std::size_t i) {
        if (i >= model.nodes.size() || i >= model.positions.size()) return;
        const auto p = model.positions[i];
        // NaN marks a card without a place; it would spoil the comparisons below.
        if (std::isnan(p.x) || std::isnan(p.y)) return;
        const layout::Point far{p.x + model.nodes[i].width, p.y + model.nodes[i].height};
        // The first placed card sets both corners, so whatever the caller had in min and max never
        // widens the box.
        min = any ? layout::Point{std::min(min.x, p.x), std::min(min.y, p.y)} : p;
        max = any ? layout::Point{std::max(max.x, far.x), std::max(max.y, far.y)} : far;
        any = true;
    };
    if (nodes) {
        for (const auto i : *nodes) add(i);
    } else {
        for (std::size_t i = 0; i < model.nodes.size(); ++i) add(i);
    }
    return any;
}

db::join_path::JoinModel join_model(const db::driver::RelationList& relations) {
    db::join_path::JoinModel model;
    for (const auto& table : relations.relations) model.tables.push_back(table.name);
    for (const auto& [table, key] : relations.foreign_keys)
        model.foreign_keys.push_back({table, key.name, key.columns, key.referenced_schema,
                                      key.referenced_table, key.referenced_columns});
    return model;
}

bool on_join_path(const diagram::Model& model, const JoinPick& pick, std::size_t node) {
    const auto* path = pick.shown();
    // A card from another schema may share its bare name with a table on the path, so it is
    // refused before names are compared.
    if (!path || node >= model.nodes.size() || model.nodes[node].schema) return false;
    const auto& name = model.nodes[node].name;
    if (path->from == name) return true;
    return std::any_of(path->steps.begin(), path->steps.end(),
                       [&](const auto& step) { return step.table == name; });
}

std::set<std::size_t> join_path_edges(const diagram::Model& model, const JoinPick& pick) {
    std::set<std::size_t> out;
    const auto* path = pick.shown();
    if (!path) return out;
    const auto local_named = [&](std::size_t node, const std::string& name) {
        return node < model.nodes.size() && !model.nodes[node].schema &&
               model.nodes[node].name == name;
    };
    for (const auto& step : path->steps) {
        for (std::size_t i = 0; i < model.edges.size(); ++i) {
            const auto& edge = model.edges[i];
            if (edge.name != step.name) continue;
            // The constraint name alone may occur on several tables, so both ends must agree as
            // well. Either direction counts, since a path can cross a foreign key from the
            // referenced side.
            if ((local_named(edge.from, step.table) && local_named(edge.to, step.from_table)) ||
                (local_named(edge.to, step.table) && local_named(edge.from, step.from_table))) {
                out.insert(i);
                break;
            }
        }
    }
    return out;
}

std::set<std::string> path_columns(const diagram::Model& model, const JoinPick& pick,
                                   std::size_t node) {
    std::set<std::string> out;
    const auto* path = pick.shown();
    if (!path || node >= model.nodes.size() || model.nodes[node].schema) return out;
    const auto& name = model.nodes[node].name;
    for (const auto& step : path->steps)
        for (const auto& [own, other] : step.pairs) {
            // In a pair the first column belongs to step.table and the second to from_table. Both
            // are tested, so a step from a table to itself yields both columns.
            if (step.table == name) out.insert(own);
            if (step.from_table == name) out.insert(other);
        }
    return out;
}

// A shown path takes precedence over hovering, and the find text then applies on top of either: a
// card on the path is still dimmed when its title does not hold the text.
bool card_dimmed(const MarkState& state, std::size_t node) {
    const auto& model = state.model;
    const auto& hovered_ = state.hovered;
    if (state.pick.shown()) {
        if (!on_join_path(model, state.pick, node)) return true;
    } else if (hovered_) {
        const bool joined =
            std::any_of(model.edges.begin(), model.edges.end(), [&](const auto& edge) {
                return (edge.from == *hovered_ && edge.to == node) ||
                       (edge.to == *hovered_ && edge.from == node);
            });
        if (node != *hovered_ && !joined) return true;
    }
    const std::string& query = state.search;
    if (query.empty() || node >= model.nodes.size()) return false;
    return !lib::search_holds(node_title(model.nodes[node]), query);
}

bool card_highlighted(const MarkState& state, std::size_t node) {
    const auto& model = state.model;
    if (state.selected == node || state.hovered == node || on_join_path(model, state.pick, node))
        return true;
    // While the end is being picked shown() is null, so the start card has to be recognised by
    // name.
    return state.pick.kind == JoinPick::Kind::PickingEnd && node < model.nodes.size() &&
           !model.nodes[node].schema && model.nodes[node].name == state.pick.start;
}

JoinPick pick_table(const JoinPick& old, const std::string& table, const std::string& schema,
                    const db::driver::RelationList* relations) {
    JoinPick next;
    // Clicking the start again leaves it as the start, and a click after a found pair begins a new
    // pick: A, B, C gives A to B, then a start at C. Without relations the pick is Found with no
    // paths, and shown() stays null.
    if (old.kind == JoinPick::Kind::PickingEnd && old.start != table) {
        next.kind = JoinPick::Kind::Found;
        next.from = old.start;
        next.to = table;
        if (relations)
            next.paths = db::join_path::find_join_paths(join_model(*relations), schema, old.start,
                                                        table, kMaxJoins, kMaxPaths);
    } else {
        next.kind = JoinPick::Kind::PickingEnd;
        next.start = table;
    }
    return next;
}

std::optional<std::vector<std::string>> first_path_tables(const JoinPick& pick) {
    if (pick.kind != JoinPick::Kind::Found || pick.paths.empty()) return std::nullopt;
    std::vector<std::string> tables{pick.paths[0].from};
    for (const auto& step : pick.paths[0].steps) tables.push_back(step.table);
    return tables;
}

}  // namespace velmo::ui::er::tab
