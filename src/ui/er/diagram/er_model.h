#pragma once

// The model an ER diagram draws: one card per table (the rows its columns mode shows, a size
// estimated from its texts), one edge per foreign key anchored on the rows of the key columns,
// a card for each table of another schema a key points to, and where every card stands.
// Sizes and places are in diagram units (one rem at zoom 1). Pure: no window or font is needed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/table_catalog.h"
#include "ui/er/layout/er_layout.h"

namespace velmo::ui::er::diagram {

using layout::Point;

enum class ColumnsMode : std::uint8_t { All = 0, KeyColumns = 1, NamesOnly = 2 };

struct ModelOptions {
    std::optional<std::string> focus_table;  // only it and the tables directly related to it
    bool show_views = false;
    ColumnsMode columns_mode = ColumnsMode::All;
};

struct Column {
    std::string name;
    std::string type_text;
    bool is_primary_key = false;
    bool is_foreign_key = false;
};

struct Node {
    std::optional<std::size_t>
        color_index;  // rank of the name among all names; none on foreign cards
    std::optional<std::uint64_t> row_count;
    std::string name;
    std::vector<Column> columns;
    std::optional<std::string> schema;  // set on a card of a table of another schema
    float width = 0;
    float height = 0;
    bool is_view = false;
};

struct EdgeRecord {
    std::optional<std::size_t> from_row;
    std::optional<std::size_t> to_row;
    std::string name;
    std::vector<Point> points;  // bends from the layout
    std::size_t from = 0;       // the referencing table's card
    std::size_t to = 0;         // the referenced table's card
};

struct Model {
    std::vector<Node> nodes;
    std::vector<EdgeRecord> edges;
    std::vector<Point> positions;  // per node: the card's top-left corner
};

struct EdgeAnchors {
    Point start;
    Point end;
    float start_side = 1;  // +1 the card's right side, -1 its left
    float end_side = 1;
};

// The estimate every width uses: 0.52 per ASCII character, 0.95 per other character.
float text_width(std::string_view text);
// 10 to 24 units wide; a 2-unit header and 1.5 units per row.
layout::Size card_size(std::string_view name, const std::vector<Column>& columns);

Model build_model(const db::driver::RelationList& relations, const std::string& schema,
                  const ModelOptions& options);
void apply_row_counts(Model& model, const std::map<std::string, std::uint64_t>& counts);
EdgeAnchors edge_anchors(const Model& model, const EdgeRecord& edge);
// "999", "1.2k", "12.3M".
std::string row_count_label(std::uint64_t count);

}  // namespace velmo::ui::er::diagram
