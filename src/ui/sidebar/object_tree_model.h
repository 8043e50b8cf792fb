#pragma once

// The Qt model over the rows the sidebar model builds: folders at the top, objects under them; the
// column and child-table rows of an unfolded table follow it as its siblings, indented further.

#include <QAbstractItemModel>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/sidebar/sidebar_model.h"

namespace velmo::ui::sidebar {

class ObjectTreeModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    static constexpr int kIdRole = Qt::UserRole + 1;
    // The label alone, the muted text after it and that text's font (the display text holds
    // both); the path of the row's icon, empty when it has none.
    static constexpr int kLabelRole = Qt::UserRole + 2;
    static constexpr int kSuffixRole = Qt::UserRole + 3;
    static constexpr int kSuffixFontRole = Qt::UserRole + 4;
    static constexpr int kIconRole = Qt::UserRole + 5;
    // Pixels before the row's chevron or content; whether the row draws a chevron and which way it
    // points; "toggle-" and the row id for a table's own chevron, empty elsewhere; whether the
    // pointer is over that chevron.
    static constexpr int kIndentRole = Qt::UserRole + 6;
    static constexpr int kChevronRole = Qt::UserRole + 7;
    static constexpr int kToggleRole = Qt::UserRole + 8;
    static constexpr int kToggleHoverRole = Qt::UserRole + 9;
    enum class Chevron : std::uint8_t { None, Open, Closed };

    using QAbstractItemModel::QAbstractItemModel;

    void set_rows(std::vector<TreeRow> rows);
    // Whether the rows are of a MongoDB connection, whose tables are collections.
    void set_mongo(bool mongo) { mongo_ = mongo; }
    // The row drawn highlighted (its context menu is open); it keeps the mark across rebuilds.
    void set_active(const std::optional<std::string>& id);
    // The table whose chevron the pointer is over; it is drawn with a hover background.
    void set_hovered_toggle(const std::optional<std::string>& id);
    // Folders unfold in the view; it tells the model which ones are, for their chevrons.
    void set_folder_open(const QModelIndex& index, bool open);
    // The index of a row id, invalid when no row has it.
    QModelIndex index_of(const std::string& id) const;
    std::string id_of(const QModelIndex& index) const;
    const TreeRow* row_of(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Node {
        TreeRow row;
        Node* parent = nullptr;
        int position = 0;
        int depth = 0;
        bool folder = false;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* node(const QModelIndex& index) const;
    const Node* find(const Node& from, const std::string& id) const;
    void row_changed(const std::optional<std::string>& id, int role);

    Node root_;
    bool mongo_ = false;
    std::optional<std::string> active_;
    std::optional<std::string> hovered_toggle_;
};

// Where a row draws its chevron, from the row's rectangle and its indent: one rem square at the
// indent, as tall as the row. A press inside it folds or unfolds the row.
QRect chevron_rect(const QRect& row, int indent);

}  // namespace velmo::ui::sidebar
