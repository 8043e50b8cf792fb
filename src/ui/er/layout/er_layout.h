#pragma once

// Where the cards of an ER diagram stand, in diagram units: every connected group of tables is
// drawn in columns (referenced tables left of the tables that reference them, long edges bent
// through the columns they cross), the groups are packed in rows from the largest down, and the
// tables without a usable edge fill a grid below them. Pure; nothing here knows of names or pixels.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velmo::ui::er::layout {

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    float width = 0;
    float height = 0;
};
using Edge =
    std::pair<std::size_t, std::size_t>;  // from the referencing table to the referenced one
using Routes = std::map<Edge, std::vector<Point>>;

struct ComponentLayout {
    std::vector<Point> positions;  // per table of the component, in its order
    Routes routes;                 // by local (from, to), only for edges crossing a column
    float width = 0;
    float height = 0;
};

// One connected group: `tables` ascending (at least two), `sizes` of every table of the diagram,
// `edges` the usable set (sorted, unique, no self-edges).
ComponentLayout layered_layout(const std::vector<std::size_t>& tables,
                               const std::vector<Size>& sizes, const std::vector<Edge>& edges);

struct ErLayout {
    std::vector<Point> positions;  // per table: the card's top-left corner
    Routes routes;                 // by table indices
};

// Any edges: self-references, repeats and indices past the list are left out of the layout.
ErLayout pack_components(const std::vector<Size>& sizes, const std::vector<Edge>& edges);

}  // namespace velmo::ui::er::layout
