#pragma once

// The ER tab's state without a window: the relationship path being picked or shown, what marks a
// card (dimmed, highlighted, on the path), the find pass, and the zoom and pan that frame a box.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/driver/table_catalog.h"
#include "db/sql/join_paths.h"
#include "ui/er/diagram/er_model.h"

namespace velmo::ui::er::tab {

// One unit of the diagram is one rem at zoom 1: the window's current rem size, read afresh at
// every use so that a change of the interface text size rescales the diagram.
float rem_size();
inline constexpr float kMinZoom = 0.05f;
inline constexpr float kMaxZoom = 2.0f;
inline constexpr std::size_t kMaxJoins = 4;
inline constexpr std::size_t kMaxPaths = 5;

struct JoinPick {
    enum class Kind : std::uint8_t { Idle, PickingEnd, Found };
    Kind kind = Kind::Idle;
    std::string start;  // picking-end
    std::string from;   // found
    std::string to;
    std::vector<db::join_path::JoinPath> paths;
    std::size_t index = 0;

    // The path shown, when there is one.
    const db::join_path::JoinPath* shown() const {
        return kind == Kind::Found && index < paths.size() ? &paths[index] : nullptr;
    }
};

struct CanvasDrag {
    enum class Kind : std::uint8_t { None, Pan, Card, Minimap };
    Kind kind = Kind::None;
    std::size_t node = 0;
    QPointF start_mouse;
    QPointF start_pan;
    layout::Point start_position;
};

// The columns-mode label ("All Columns", "Key Columns", "Table Names Only").
QString columns_mode_text(diagram::ColumnsMode mode);

// The search pass of Find: exact name, else prefix, else substring, over lower-cased titles.
std::optional<std::size_t> find_node(const diagram::Model& model, const std::string& lowered_query);
// The title of a card: the name, or schema.name for another schema's table.
std::string node_title(const diagram::Node& node);

// The zoom and pan that show the box (diagram units) inside `viewport` with a margin of 24 px,
// never beyond zoom 1.
struct View {
    float zoom = 1;
    QPointF pan;
};
View frame_box(layout::Point min, layout::Point max, QSizeF viewport);
// The box of the given cards (all when none are given) that have a place; false when there is none.
bool bounding_box(const diagram::Model& model, const std::optional<std::vector<std::size_t>>& nodes,
                  layout::Point& min, layout::Point& max);

// The tables the join search reads.
db::join_path::JoinModel join_model(const db::driver::RelationList& relations);

// What marks a card or an edge, from the model and the view's state alone: the hovered card and
// its neighbours, the shown relationship path, the selection and the find text.
struct MarkState {
    const diagram::Model& model;
    const JoinPick& pick;
    std::optional<std::size_t> selected;
    std::optional<std::size_t> hovered;
    std::string search;  // lower-cased
};
// Whether a node is a table of the tab's own schema on the shown path.
bool on_join_path(const diagram::Model& model, const JoinPick& pick, std::size_t node);
std::set<std::size_t> join_path_edges(const diagram::Model& model, const JoinPick& pick);
// The ends of the shown path's steps on a card: the columns the path joins on.
std::set<std::string> path_columns(const diagram::Model& model, const JoinPick& pick,
                                   std::size_t node);
bool card_dimmed(const MarkState& state, std::size_t node);
bool card_highlighted(const MarkState& state, std::size_t node);

// The pick after a click on `table` in join mode: the first click marks the start, a click on
// another table finds the paths between the two (in `schema`, over `relations` when loaded).
JoinPick pick_table(const JoinPick& old, const std::string& table, const std::string& schema,
                    const db::driver::RelationList* relations);
// The tables of a found pick's first path, to frame; none when there is no path.
std::optional<std::vector<std::string>> first_path_tables(const JoinPick& pick);

}  // namespace velmo::ui::er::tab
