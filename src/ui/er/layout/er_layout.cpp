/*
 * Turns card sizes and foreign-key edges into card positions and bend points, on two levels. The
 * outer one, pack_components, filters the edges, gathers connected groups with a flood fill, has
 * layered_layout arrange each around its own origin, then shifts the results into shared rows and
 * puts unconnected tables in a grid below. The inner one breaks cycles, gives each table a layer,
 * adds routing slots for long edges, orders the layers and reads them as columns from left to
 * right. It works in indices local to the group, which pack_components maps back through the same
 * sorted list.
 */
#include "ui/er/layout/er_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velmo::ui::er::layout {

namespace {

// Stands for both "not in this group" and "no layer yet". Being the largest value, it also serves
// as the neutral start of a minimum search.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr float kColumnGap = 6;
constexpr float kComponentGap = 8;
constexpr float kMinRowLimit = 120;
constexpr int kOrderingPasses = 8;

// An edge with at least one layer between its ends. `path` holds `from`, the routing slots in the
// order the line passes them, and `to`.
struct LongEdge {
    std::size_t from;
    std::size_t to;
    std::vector<std::size_t> path;
};

// Leaves out the edges that close a cycle, keeping the rest in the order they were examined.
std::vector<std::vector<std::size_t>> acyclic(const std::vector<std::vector<std::size_t>>& out) {
    enum class Mark : std::uint8_t { Unvisited, Open, Finished };
    const std::size_t n = out.size();
    std::vector<Mark> marks(n, Mark::Unvisited);
    std::vector<std::vector<std::size_t>> kept(n);
    for (std::size_t root = 0; root < n; ++root) {
        if (marks[root] != Mark::Unvisited) continue;
        std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
        marks[root] = Mark::Open;
        while (!stack.empty()) {
            auto& [v, k] = stack.back();
            if (k >= out[v].size()) {
                marks[v] = Mark::Finished;
                stack.pop_back();
                continue;
            }
            // The frame's edge counter advances before the child is pushed, so the node resumes at
            // its next edge. The push may move the stack's storage, so `v` and `k` must not be
            // read after it.
            const std::size_t w = out[v][k++];
            // Open means still on the stack, so this edge would close a cycle. With edges 0-1, 1-2
            // and 2-0, node 0 is Open when 2-0 is examined, and just that edge is left out.
            if (marks[w] == Mark::Open) continue;
            kept[v].push_back(w);
            if (marks[w] == Mark::Unvisited) {
                marks[w] = Mark::Open;
                stack.emplace_back(w, 0);
            }
        }
    }
    return kept;
}

// The length of the longest chain of kept edges from each node.
std::vector<std::size_t> longest_path_layers(const std::vector<std::vector<std::size_t>>& kept) {
    const std::size_t n = kept.size();
    std::vector<std::size_t> layer(n, kNone);
    for (std::size_t start = 0; start < n; ++start) {
        if (layer[start] != kNone) continue;
        // A node is handled in two visits: the first puts it back marked as expanded with its
        // targets on top, so by the second every target has its layer. This ends only because the
        // kept edges have no cycle.
        std::vector<std::pair<std::size_t, bool>> stack{{start, false}};
        while (!stack.empty()) {
            const auto [v, expanded] = stack.back();
            stack.pop_back();
            if (layer[v] != kNone) continue;
            if (expanded) {
                std::size_t value = 0;
                // A node stands one above its highest target, and one without targets gets 0. For
                // the chain 0-1-2 the layers are 2, 1 and 0, so referenced tables end up in lower
                // layers, further left.
                for (const std::size_t w : kept[v]) value = std::max(value, layer[w] + 1);
                layer[v] = value;
                continue;
            }
            stack.emplace_back(v, true);
            for (const std::size_t w : kept[v])
                if (layer[w] == kNone) stack.emplace_back(w, false);
        }
    }
    return layer;
}

}  // namespace

ComponentLayout layered_layout(const std::vector<std::size_t>& tables,
                               const std::vector<Size>& sizes, const std::vector<Edge>& edges) {
    const std::size_t n = tables.size();
    // Binary search, so `tables` must be ascending. The caller passes the edges of the whole
    // diagram, and kNone marks those of other groups.
    const auto local = [&](std::size_t table) -> std::size_t {
        const auto found = std::lower_bound(tables.begin(), tables.end(), table);
        return found != tables.end() && *found == table
                   ? static_cast<std::size_t>(found - tables.begin())
                   : kNone;
    };
    // Includes the edges that close a cycle: they do not shape the layers, but they count in the
    // ordering and get routes.
    std::vector<Edge> local_edges;
    std::vector<std::vector<std::size_t>> out(n);
    for (const auto& [from, to] : edges) {
        const std::size_t a = local(from), b = local(to);
        if (a == kNone || b == kNone) continue;
        local_edges.emplace_back(a, b);
        out[a].push_back(b);
    }
    const auto kept = acyclic(out);
    std::vector<std::size_t> layer = longest_path_layers(kept);

    // Each referenced table moves next to the nearest table that references it.
    std::vector<std::vector<std::size_t>> preds(n);
    for (std::size_t v = 0; v < n; ++v)
        for (const std::size_t w : kept[v]) preds[w].push_back(v);
    std::vector<std::size_t> by_layer(n);
    for (std::size_t i = 0; i < n; ++i) by_layer[i] = i;
    // Highest layer first: a kept edge runs from a higher layer to a lower one, so the tables that
    // reference `v` have their final layers before `v` is moved.
    std::stable_sort(by_layer.begin(), by_layer.end(),
                     [&](std::size_t a, std::size_t b) { return layer[a] > layer[b]; });
    for (const std::size_t v : by_layer) {
        if (preds[v].empty()) continue;
        std::size_t lowest = kNone;
        for (const std::size_t p : preds[v]) lowest = std::min(lowest, layer[p]);
        // With A-B, B-C and A-D, the layers start as A 2, B 1, C 0 and D 0; D then moves to 1,
        // right beside A. Taking the lowest referencing layer keeps `v` below all of them, and the
        // test keeps the unsigned subtraction from wrapping.
        if (lowest > 0) layer[v] = std::max(layer[v], lowest - 1);
    }
    std::size_t layer_count = 0;
    for (const std::size_t l : layer) layer_count = std::max(layer_count, l + 1);

    // Working nodes: the tables, then one routing slot per layer a long edge crosses.
    std::vector<Size> node_size(n);
    for (std::size_t i = 0; i < n; ++i) node_size[i] = sizes[tables[i]];
    std::vector<bool> is_table(n, true);
    std::vector<std::vector<std::size_t>> neighbours(n);
    std::vector<LongEdge> long_edges;
    for (const auto& [from, to] : local_edges) {
        std::vector<std::size_t> path{from};
        const std::size_t target = layer[to];
        std::size_t current = layer[from];
        while (current != target) {
            // Steps either way, since an edge that closes a cycle climbs from a lower layer to a
            // higher one. Going from layer 3 to layer 0 adds slots in 2 and 1.
            current = current < target ? current + 1 : current - 1;
            if (current == target) break;
            // node_size, is_table, layer and neighbours are indexed by the same node number, so
            // the four grow together. Numbers from n upwards are slots.
            const std::size_t slot = node_size.size();
            node_size.push_back({0, 1});
            is_table.push_back(false);
            layer.push_back(current);
            neighbours.emplace_back();
            path.push_back(slot);
        }
        path.push_back(to);
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            neighbours[path[i]].push_back(path[i + 1]);
            neighbours[path[i + 1]].push_back(path[i]);
        }
        if (path.size() > 2) long_edges.push_back({from, to, std::move(path)});
    }

    const std::size_t total = node_size.size();
    std::vector<std::vector<std::size_t>> order(layer_count);
    std::vector<std::size_t> position(total);
    for (std::size_t v = 0; v < total; ++v) {
        position[v] = order[layer[v]].size();
        order[layer[v]].push_back(v);
    }
    // Sorts one layer by the mean position of each node's neighbours in the reference layer:
    // neighbours at 0 and 3 give 1.5. A node with none there uses its present position as key.
    // Positions are rewritten at once because the next layer in the sweep reads them.
    const auto sort_layer = [&](std::size_t l, std::size_t reference) {
        auto& nodes = order[l];
        std::vector<std::pair<float, std::size_t>> keyed;
        keyed.reserve(nodes.size());
        for (const std::size_t v : nodes) {
            std::size_t sum = 0, count = 0;
            for (const std::size_t w : neighbours[v]) {
                if (layer[w] != reference) continue;
                sum += position[w];
                ++count;
            }
            const float key = count ? static_cast<float>(sum) / static_cast<float>(count)
                                    : static_cast<float>(position[v]);
            keyed.emplace_back(key, v);
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            nodes[i] = keyed[i].second;
            position[nodes[i]] = i;
        }
    };
    for (int pass = 0; pass < kOrderingPasses; ++pass) {
        if (pass % 2 == 0) {
            for (std::size_t l = 1; l < layer_count; ++l) sort_layer(l, l - 1);
        } else if (layer_count >= 2) {
            // Sweeps back from the second-highest layer to 0. With a layer_count of 0 the unsigned
            // subtraction would wrap, hence the condition on this branch.
            for (std::size_t l = layer_count - 1; l-- > 0;) sort_layer(l, l + 1);
        }
    }

    const auto gap = [&](std::size_t a, std::size_t b) {
        return is_table[a] || is_table[b] ? 2.0f : 0.5f;
    };
    // Heights are summed before anything is placed, because centring a column needs the tallest
    // one: an extent of 10 beside a tallest of 30 starts at 10.
    std::vector<float> extent(layer_count, 0);
    float tallest = 0;
    for (std::size_t l = 0; l < layer_count; ++l) {
        for (std::size_t i = 0; i < order[l].size(); ++i) {
            extent[l] += node_size[order[l][i]].height;
            if (i > 0) extent[l] += gap(order[l][i - 1], order[l][i]);
        }
        tallest = std::max(tallest, extent[l]);
    }
    std::vector<Point> point(total);
    std::vector<float> column_x(layer_count), column_width(layer_count);
    float x = 0;
    for (std::size_t l = 0; l < layer_count; ++l) {
        float width = 0;
        for (const std::size_t v : order[l])
            if (is_table[v]) width = std::max(width, node_size[v].width);
        float y = (tallest - extent[l]) * 0.5f;
        for (std::size_t i = 0; i < order[l].size(); ++i) {
            const std::size_t v = order[l][i];
            if (i > 0) {
                const std::size_t previous = order[l][i - 1];
                y += node_size[previous].height + gap(previous, v);
            }
            point[v] = {x, y};
        }
        column_x[l] = x;
        column_width[l] = width;
        x += width + kColumnGap;
    }

    ComponentLayout result;
    result.positions.assign(point.begin(), point.begin() + static_cast<std::ptrdiff_t>(n));
    result.width = std::max(0.0f, x - kColumnGap);
    result.height = tallest;
    for (const auto& edge : long_edges) {
        std::vector<Point> bends;
        // A kept edge runs to a lower layer and so leftwards. Each slot yields two bends at its
        // mid-height, the side the line enters first: a column from 20 to 32 gives 32 then 20 when
        // going left.
        const bool leftwards = layer[edge.to] < layer[edge.from];
        for (std::size_t i = 1; i + 1 < edge.path.size(); ++i) {
            const std::size_t slot = edge.path[i];
            const float y = point[slot].y + 0.5f;
            const float left = column_x[layer[slot]];
            const float right = left + column_width[layer[slot]];
            if (leftwards) {
                bends.push_back({right, y});
                bends.push_back({left, y});
            } else {
                bends.push_back({left, y});
                bends.push_back({right, y});
            }
        }
        result.routes[{edge.from, edge.to}] = std::move(bends);
    }
    return result;
}

ErLayout pack_components(const std::vector<Size>& sizes, const std::vector<Edge>& edges) {
    const std::size_t n = sizes.size();
    std::vector<Edge> usable;
    for (const auto& [from, to] : edges)
        if (from != to && from < n && to < n) usable.emplace_back(from, to);
    // Sorting and dropping repeats makes the result depend on the set of edges, not their order.
    // Edges in opposite directions between two tables both stay.
    std::sort(usable.begin(), usable.end());
    usable.erase(std::unique(usable.begin(), usable.end()), usable.end());

    std::vector<std::vector<std::size_t>> neighbours(n);
    for (const auto& [a, b] : usable) {
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
    }
    std::vector<bool> visited(n, false);
    std::vector<std::vector<std::size_t>> components;
    std::vector<std::size_t> keyless;
    for (std::size_t start = 0; start < n; ++start) {
        if (visited[start]) continue;
        visited[start] = true;
        // A table whose edges were all left out, such as one that only references itself, lands
        // here too.
        if (neighbours[start].empty()) {
            keyless.push_back(start);
            continue;
        }
        std::vector<std::size_t> group, stack{start};
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            group.push_back(v);
            for (const std::size_t w : neighbours[v]) {
                if (visited[w]) continue;
                visited[w] = true;
                stack.push_back(w);
            }
        }
        // layered_layout needs this order for its search, and group[i] is the way back from local
        // index i.
        std::sort(group.begin(), group.end());
        components.push_back(std::move(group));
    }

    std::vector<std::pair<std::vector<std::size_t>, ComponentLayout>> laid;
    laid.reserve(components.size());
    for (auto& group : components) {
        auto component = layered_layout(group, sizes, usable);
        laid.emplace_back(std::move(group), std::move(component));
    }
    std::stable_sort(laid.begin(), laid.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
        return a.first.front() < b.first.front();
    });

    ErLayout result;
    result.positions.assign(n, {});
    float limit = kMinRowLimit;
    for (const auto& entry : laid) limit = std::max(limit, entry.second.width);
    float x = 0, y = 0, row_height = 0, right = 0;
    for (const auto& [group, component] : laid) {
        // The limit is at least the widest component, so one at the start of a row fits. With a
        // limit of 120 and widths 70 and 60, the second would end at 138 and opens a new row.
        if (x > 0 && x + component.width > limit) {
            y += row_height + kComponentGap;
            row_height = 0;
            x = 0;
        }
        for (std::size_t i = 0; i < group.size(); ++i)
            result.positions[group[i]] = {component.positions[i].x + x,
                                          component.positions[i].y + y};
        for (const auto& [edge, points] : component.routes) {
            std::vector<Point> moved;
            moved.reserve(points.size());
            for (const auto& p : points) moved.push_back({p.x + x, p.y + y});
            result.routes[{group[edge.first], group[edge.second]}] = std::move(moved);
        }
        right = std::max(right, x + component.width);
        row_height = std::max(row_height, component.height);
        x += component.width + kComponentGap;
    }
    if (!keyless.empty()) {
        float cell = 0;
        for (const std::size_t t : keyless) cell = std::max(cell, sizes[t].width);
        // The last column needs no gap after it, hence the gap added to the width: with 120
        // available and cells of 14, 126 / 20 gives 6 columns. The value stays a double until it
        // is known to fit, as converting an out-of-range one to an integer is undefined.
        const double fitting =
            std::floor((std::max(right, kMinRowLimit) + kColumnGap) / (kColumnGap + cell));
        std::size_t columns =
            fitting >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                ? std::numeric_limits<std::size_t>::max()
                : static_cast<std::size_t>(std::max(0.0, fitting));
        // A card wider than the row gives 0, and the loop below would then never advance.
        if (columns == 0) columns = 1;
        float row_y = laid.empty() ? 0 : y + row_height + kComponentGap;
        for (std::size_t i = 0; i < keyless.size(); i += columns) {
            float tallest = 0;
            for (std::size_t c = 0; c < columns && i + c < keyless.size(); ++c) {
                const std::size_t t = keyless[i + c];
                result.positions[t] = {static_cast<float>(c) * (kColumnGap + cell), row_y};
                tallest = std::max(tallest, sizes[t].height);
            }
            row_y += tallest + 2;
        }
    }
    return result;
}

}  // namespace velmo::ui::er::layout
