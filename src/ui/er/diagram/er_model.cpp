/*
 * Turns a schema's relations and foreign keys into cards, edges and positions, using estimated
 * text widths instead of a font. Cards come first, because edges refer to them by index and anchor
 * on the rows the columns mode left visible; the layout then runs over the finished sizes and
 * index pairs. Row counts can be filled in later without a new layout, since they don't affect
 * card sizes. Anchors are worked out on demand from the positions, rows and bends stored in the
 * model.
 */
#include "ui/er/diagram/er_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace velmo::ui::er::diagram {

// Walks UTF-8 by lead byte, so a character of several bytes counts once: "é" is two bytes but adds
// 0.95. A stray continuation byte advances by one, and a sequence cut off at the end just ends the
// loop.
float text_width(std::string_view text) {
    float width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80    ? 1
                                   : byte >= 0xF0 ? 4
                                   : byte >= 0xE0 ? 3
                                   : byte >= 0xC0 ? 2
                                                  : 1;
        width += byte < 0x80 ? 0.52f : 0.95f;
        i += length;
    }
    return width;
}

// The widest line decides the width, with the type text counted at 0.9 of its size. For a table
// "users" with the single column "id" of type "integer", the name needs 2.6 + 1.5 = 4.1 and the
// row 1.04 + 2.25 + 3.28 = 6.57; adding 1.5 gives 8.07, which is raised to 10. Three rows make a
// height of 2 + 0.375 + 4.5 = 6.875.
layout::Size card_size(std::string_view name, const std::vector<Column>& columns) {
    float content = text_width(name) + 1.5f;
    for (const auto& column : columns)
        content = std::max(content,
                           text_width(column.name) + 2.25f + 0.9f * text_width(column.type_text));
    const float width = std::min(24.0f, std::max(10.0f, content + 1.5f));
    const float height =
        columns.empty() ? 2.0f : 2.0f + 0.375f + 1.5f * static_cast<float>(columns.size());
    return {width, height};
}

namespace {

// A key of several columns is anchored on its first one. No row is given when the columns mode
// hides that column or the card has no rows, and the edge then meets the header.
std::optional<std::size_t> row_of(const std::vector<Column>& rows,
                                  const std::vector<std::string>& key) {
    if (key.empty() || rows.empty()) return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == key.front()) return i;
    return std::nullopt;
}

}  // namespace

Model build_model(const db::driver::RelationList& relations, const std::string& schema,
                  const ModelOptions& options) {
    Model model;
    std::vector<std::string> names;
    for (const auto& table : relations.relations) names.push_back(table.name);
    // Ranks are taken over all names, including tables left out below, so a card keeps its colour
    // index when the focus or the view setting changes.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::set<std::string> related;
    if (options.focus_table) {
        related.insert(*options.focus_table);
        for (const auto& [table, key] : relations.foreign_keys) {
            // Only keys within this schema relate tables to the focus, in both directions: the
            // tables it references and those that reference it.
            if (key.referenced_schema != schema) continue;
            if (table == *options.focus_table) related.insert(key.referenced_table);
            if (key.referenced_table == *options.focus_table) related.insert(table);
        }
    }
    std::unordered_map<std::string, std::set<std::string>> key_columns, referenced_columns;
    for (const auto& [table, key] : relations.foreign_keys) {
        // Collected before the cards are built, because KeyColumns mode also has to keep columns
        // that other tables' keys point to.
        key_columns[table].insert(key.columns.begin(), key.columns.end());
        if (key.referenced_schema == schema)
            referenced_columns[key.referenced_table].insert(key.referenced_columns.begin(),
                                                            key.referenced_columns.end());
    }

    // Cards of this schema are indexed without a schema and foreign ones with theirs, so a table
    // of the same name elsewhere gets its own card.
    std::map<std::pair<std::optional<std::string>, std::string>, std::size_t> index;
    for (const auto& table : relations.relations) {
        // With a focus table, relation alone decides, so a related view is shown even when
        // show_views is off.
        const bool included = options.focus_table ? related.contains(table.name)
                                                  : options.show_views || !table.is_view;
        if (!included) continue;
        Node node;
        const auto rank = std::lower_bound(names.begin(), names.end(), table.name);
        node.color_index = static_cast<std::size_t>(rank - names.begin());
        node.name = table.name;
        node.is_view = table.is_view;
        const auto& keys = key_columns[table.name];
        const auto& referenced = referenced_columns[table.name];
        if (options.columns_mode != ColumnsMode::NamesOnly) {
            for (const auto& column : table.columns) {
                const bool in_key = keys.contains(column.name);
                if (options.columns_mode == ColumnsMode::KeyColumns && !column.is_primary_key &&
                    !in_key && !referenced.contains(column.name))
                    continue;
                node.columns.push_back(
                    {column.name, column.data_type, column.is_primary_key, in_key});
            }
        }
        const auto size = card_size(node.name, node.columns);
        node.width = size.width;
        node.height = size.height;
        // The index must be taken before the push: the current size is the position the node is
        // about to get.
        index[{std::nullopt, table.name}] = model.nodes.size();
        model.nodes.push_back(std::move(node));
    }

    for (const auto& [table, key] : relations.foreign_keys) {
        const auto source = index.find({std::nullopt, table});
        // A key is dropped when its own table has no card, or when its target in this schema has
        // none. A target in another schema gets a card on first use, which later keys to the same
        // table share.
        if (source == index.end()) continue;
        std::size_t target = 0;
        if (key.referenced_schema == schema) {
            const auto found = index.find({std::nullopt, key.referenced_table});
            if (found == index.end()) continue;
            target = found->second;
        } else {
            const std::pair<std::optional<std::string>, std::string> foreign{key.referenced_schema,
                                                                             key.referenced_table};
            const auto found = index.find(foreign);
            if (found != index.end()) {
                target = found->second;
            } else {
                Node node;
                node.name = key.referenced_table;
                node.schema = key.referenced_schema;
                // Same limits and padding as card_size without columns, but measured on
                // "schema.table"; the 3.0 is its two paddings of 1.5 together.
                node.width = std::min(
                    24.0f,
                    std::max(10.0f, text_width(key.referenced_schema + "." + key.referenced_table) +
                                        3.0f));
                node.height = 2.0f;
                target = model.nodes.size();
                index[foreign] = target;
                model.nodes.push_back(std::move(node));
            }
        }
        EdgeRecord edge;
        edge.from = source->second;
        edge.to = target;
        edge.name = key.name;
        edge.from_row = row_of(model.nodes[edge.from].columns, key.columns);
        edge.to_row = row_of(model.nodes[edge.to].columns, key.referenced_columns);
        model.edges.push_back(std::move(edge));
    }

    std::vector<layout::Size> sizes;
    sizes.reserve(model.nodes.size());
    // Sizes and pairs follow the order of nodes and edges, so the returned positions line up with
    // the nodes by index.
    for (const auto& node : model.nodes) sizes.push_back({node.width, node.height});
    std::vector<layout::Edge> pairs;
    pairs.reserve(model.edges.size());
    for (const auto& edge : model.edges) pairs.emplace_back(edge.from, edge.to);
    auto placed = layout::pack_components(sizes, pairs);
    model.positions = std::move(placed.positions);
    // Routes are looked up by card pair, so several keys between the same two tables receive the
    // same bends. An edge without a route keeps no points, and edge_anchors then picks sides from
    // the card positions.
    for (auto& edge : model.edges)
        if (const auto route = placed.routes.find({edge.from, edge.to});
            route != placed.routes.end())
            edge.points = route->second;
    return model;
}

void apply_row_counts(Model& model, const std::map<std::string, std::uint64_t>& counts) {
    for (auto& node : model.nodes) {
        // Counts are keyed by bare table name, so a foreign card could otherwise take the count of
        // a local table with the same name.
        if (node.schema) continue;
        const auto found = counts.find(node.name);
        // A table missing from the counts loses any earlier value rather than keeping a stale one.
        node.row_count = found == counts.end() ? std::nullopt : std::optional(found->second);
    }
}

EdgeAnchors edge_anchors(const Model& model, const EdgeRecord& edge) {
    const Point from = model.positions[edge.from], to = model.positions[edge.to];
    const float from_width = model.nodes[edge.from].width, to_width = model.nodes[edge.to].width;
    // The middle of a row below the 2-unit header: row 0 lies at top + 2.75, row 2 at top + 5.75.
    // Without a row it is the middle of the header, top + 1.
    const auto row_y = [](float top, const std::optional<std::size_t>& row) {
        return row ? top + 2.0f + (static_cast<float>(*row) + 0.5f) * 1.5f : top + 1.0f;
    };
    EdgeAnchors anchors;
    anchors.start.y = row_y(from.y, edge.from_row);
    anchors.end.y = row_y(to.y, edge.to_row);
    const float s_left = from.x, s_right = from.x + from_width;
    const float t_left = to.x, t_right = to.x + to_width;
    if (edge.from == edge.to) {
        anchors.start_side = anchors.end_side = 1;
    } else if (!edge.points.empty()) {
        // With bends, each end leaves on the side of its card's centre where the nearest bend
        // lies, so the line doesn't cross its own card to reach it.
        anchors.start_side = edge.points.front().x >= (s_left + s_right) / 2 ? 1.0f : -1.0f;
        anchors.end_side = edge.points.back().x >= (t_left + t_right) / 2 ? 1.0f : -1.0f;
    } else if (t_left >= s_right) {
        anchors.start_side = 1;
        anchors.end_side = -1;
    } else if (s_left >= t_right) {
        anchors.start_side = -1;
        anchors.end_side = 1;
    } else {
        // The cards overlap horizontally, so neither faces the other; both ends use the right side
        // and the edge loops around.
        anchors.start_side = anchors.end_side = 1;
    }
    anchors.start.x = anchors.start_side > 0 ? s_right : s_left;
    anchors.end.x = anchors.end_side > 0 ? t_right : t_left;
    return anchors;
}

std::string row_count_label(std::uint64_t count) {
    if (count < 1000) return std::to_string(count);
    // Rounding comes before the unit is chosen, so 999,960 becomes 1000.0 thousands and reads
    // "1.0M" instead of "1000.0k". 1,234 reads "1.2k".
    const double thousands = std::round(static_cast<double>(count) / 1000.0 * 10.0) / 10.0;
    if (thousands < 1000) return fmt::format("{:.1f}k", thousands);
    return fmt::format("{:.1f}M", static_cast<double>(count) / 1'000'000.0);
}

}  // namespace velmo::ui::er::diagram
