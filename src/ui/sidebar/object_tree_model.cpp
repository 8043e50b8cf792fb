/*
 * Holds the sidebar's rows as a tree of nodes and answers Qt's view queries from it. A rebuild
 * replaces the whole tree, and each valid index carries a raw pointer to its node, so an index
 * from before a rebuild must not be used after it. What a row is gets read from its id, whose
 * parts are split by the \x1f character. The highlighted row and the hovered chevron are
 * remembered by id rather than by index, which is why they outlast a rebuild, and changing them
 * repaints just the old and the new row.
 */
#include "ui/sidebar/object_tree_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QString>

#include "ui/kit/icons.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::sidebar {
namespace {

// Such rows are siblings of their table, so their depth equals the table's and cannot set them
// apart. The indent in data asks here instead.
bool belongs_to_table(const std::string& id) {
    return id.starts_with("col") || id.starts_with("part");
}

// The second part of a row id ("routine", schema, "FUNCTION" or "PROCEDURE", ...).
std::string second_part(const std::string& id) {
    // For "routine\x1fpublic\x1fPROCEDURE\x1fname", first marks the end of "routine", start the
    // end of "public", and the text up to the next separator, "PROCEDURE", is returned. An id with
    // fewer than two separators gives an empty string.
    const auto first = id.find('\x1f');
    if (first == std::string::npos) return {};
    const auto start = id.find('\x1f', first + 1);
    if (start == std::string::npos) return {};
    const auto end = id.find('\x1f', start + 1);
    // When this part is the last one there is no closing separator, and the rest of the id is
    // taken.
    return id.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The icon of a row, by what its id says it is; a MongoDB collection is a document file. Folders,
// columns and status rows have none.
std::string_view row_icon(const TreeRow& row, bool mongo) {
    // Tested before the id, so an alert row shows the triangle whatever its id says.
    if (row.look == RowLook::Alert) return "icons/triangle-alert.svg";
    const auto& id = row.id;
    // Without a separator find gives npos and substr keeps the whole id as the kind.
    const auto kind = id.substr(0, id.find('\x1f'));
    if (kind == "tbl") return mongo ? "icons/file-braces.svg" : "icons/table.svg";
    if (kind == "view") return "icons/eye.svg";
    if (kind == "routine")
        return second_part(id) == "PROCEDURE" ? "icons/square-code.svg"
                                              : "icons/square-function.svg";
    if (kind == "part") return "icons/table.svg";
    if (kind == "object") {
        // "object", schema, kind key, name.
        const auto key = second_part(id);
        if (key == "seq") return "icons/list-ordered.svg";
        if (key == "type") return "icons/shapes.svg";
        if (key == "ext") return "icons/puzzle.svg";
        if (key == "event") return "icons/calendar-clock.svg";
        if (key == "mv") return "icons/layers.svg";
        if (key == "dict") return "icons/book-open.svg";
    }
    return {};
}

QFont label_font(RowLook look) {
    QFont font;
    if (look == RowLook::Folder) {
        font.setPixelSize(kit::rem_px(0.75));
        font.setWeight(QFont::DemiBold);
    } else {
        font.setPixelSize(kit::rem_px(0.875));
    }
    return font;
}

// Column suffixes are monospaced. The others reuse the label's font with the weight reset, so a
// folder's suffix keeps the small heading size but loses the bold.
QFont suffix_font(RowLook look) {
    if (look == RowLook::Column) {
        QFont font = kit::mono_font();
        font.setPixelSize(kit::rem_px(0.875));
        return font;
    }
    QFont font = label_font(look);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

// The reset calls must enclose the whole change: views drop their indexes, and with them the
// pointers to the nodes destroyed here. Folders start out as open or closed as the incoming rows
// say.
void ObjectTreeModel::set_rows(std::vector<TreeRow> rows) {
    beginResetModel();
    root_.children.clear();
    std::function<void(Node&, std::vector<TreeRow>&, int)> add =
        [&](Node& parent, std::vector<TreeRow>& list, int depth) {
            for (auto& row : list) {
                auto child = std::make_unique<Node>();
                child->parent = &parent;
                // Read before the push, so it equals the child's place in the parent's list. The
                // parent and index_of methods build indexes from it, so the list must not be
                // reordered later.
                child->position = static_cast<int>(parent.children.size());
                child->depth = depth;
                // Taken out before the row itself is moved, so that nesting lives in
                // Node::children alone and the stored row has no children of its own.
                auto children = std::move(row.children);
                child->row = std::move(row);
                child->row.children.clear();
                child->folder = child->row.id.starts_with("folder");
                // The node stays at the same heap address when its unique_ptr moves into the
                // vector or the vector grows, so the parent pointers and the pointers inside
                // indexes hold.
                Node* raw = child.get();
                parent.children.push_back(std::move(child));
                add(*raw, children, depth + 1);
            }
        };
    add(root_, rows, 0);
    endResetModel();
}

// An unset id, or one that no row has any more, is skipped without a signal.
void ObjectTreeModel::row_changed(const std::optional<std::string>& id, int role) {
    if (!id) return;
    const auto index = index_of(*id);
    if (index.isValid()) emit dataChanged(index, index, {role});
}

void ObjectTreeModel::set_active(const std::optional<std::string>& id) {
    if (active_ == id) return;
    // The old id is kept so that its row loses the highlight too. The member is set before the
    // signals, because a view may ask data again while handling them.
    const auto before = active_;
    active_ = id;
    row_changed(before, Qt::BackgroundRole);
    row_changed(id, Qt::BackgroundRole);
}

void ObjectTreeModel::set_hovered_toggle(const std::optional<std::string>& id) {
    if (hovered_toggle_ == id) return;
    const auto before = hovered_toggle_;
    hovered_toggle_ = id;
    row_changed(before, kToggleHoverRole);
    row_changed(id, kToggleHoverRole);
}

void ObjectTreeModel::set_folder_open(const QModelIndex& index, bool open) {
    // Tables are ignored here: their expanded state arrives with the rows. Returning when nothing
    // changes also avoids a needless repaint.
    if (!index.isValid() || !node(index)->folder || node(index)->row.expanded == open) return;
    node(index)->row.expanded = open;
    emit dataChanged(index, index, {kChevronRole});
}

// An invalid index stands for the hidden root, as in Qt's own convention, so callers that mean a
// real row check validity first. The cast lets the const queries and set_folder_open share this
// lookup.
ObjectTreeModel::Node* ObjectTreeModel::node(const QModelIndex& index) const {
    if (!index.isValid()) return const_cast<Node*>(&root_);
    return static_cast<Node*>(index.internalPointer());
}

// Searches depth first and returns the first match, so ids should be unique over the whole tree. A
// miss visits every node.
const ObjectTreeModel::Node* ObjectTreeModel::find(const Node& from, const std::string& id) const {
    for (const auto& child : from.children) {
        if (child->row.id == id) return child.get();
        if (const auto* hit = find(*child, id)) return hit;
    }
    return nullptr;
}

QModelIndex ObjectTreeModel::index_of(const std::string& id) const {
    const Node* hit = find(root_, id);
    if (!hit) return {};
    return createIndex(hit->position, 0, const_cast<Node*>(hit));
}

std::string ObjectTreeModel::id_of(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return node(index)->row.id;
}

const TreeRow* ObjectTreeModel::row_of(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    return &node(index)->row;
}

QModelIndex ObjectTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = node(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex ObjectTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Node* p = node(child)->parent;
    // A top-level row must report an invalid parent, because the root has no index of its own.
    if (!p || p == &root_) return {};
    return createIndex(p->position, 0, const_cast<Node*>(p));
}

int ObjectTreeModel::rowCount(const QModelIndex& parent) const {
    return static_cast<int>(node(parent)->children.size());
}

int ObjectTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool ObjectTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = node(parent);
    // A folder counts as having children even when it is empty, so the view still treats it as
    // something to unfold.
    return !n->children.empty() || (parent.isValid() && n->folder);
}

QVariant ObjectTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node& n = *node(index);
    const TreeRow& row = n.row;
    const auto& theme = kit::Theme::global();
    const bool table = row.id.starts_with("tbl");
    switch (role) {
        // At depth 1 a table gets 0.75 + 0.25 = 1 rem, and its columns, also at depth 1, get 2.5
        // rem.
        case kIndentRole:
            // The rows of a table sit further in than the table they follow.
            return kit::rem_px(n.depth * 0.75 + 0.25 + (belongs_to_table(row.id) ? 1.5 : 0.0));
        case kChevronRole:
            if (!n.folder && !table) return static_cast<int>(Chevron::None);
            return static_cast<int>(row.expanded ? Chevron::Open : Chevron::Closed);
        case kToggleRole:
            return table ? QString::fromStdString("toggle-" + row.id) : QString();
        case kToggleHoverRole:
            return table && hovered_toggle_ == row.id;
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // The whole text, as read out and shown on hover; the delegate draws the parts.
            return QString::fromStdString(row.suffix.empty() ? row.label
                                                             : row.label + " " + row.suffix);
        case kIdRole:
            return QString::fromStdString(row.id);
        case kLabelRole:
            return QString::fromStdString(row.label);
        case kSuffixRole:
            return QString::fromStdString(row.suffix);
        case kSuffixFontRole:
            return suffix_font(row.look);
        case kIconRole:
            return QString::fromUtf8(row_icon(row, mongo_));
        case Qt::FontRole:
            return label_font(row.look);
        case Qt::ForegroundRole:
            // Rows that match neither test return an empty value, and the delegate then falls back
            // to the palette's text colour.
            if (row.look == RowLook::Folder || row.look == RowLook::Muted)
                return QBrush(theme.color("muted.foreground"));
            if (row.look == RowLook::Alert) return QBrush(theme.color("danger.background"));
            return {};
        case Qt::BackgroundRole:
            if (active_ && row.id == *active_) {
                QColor colour = theme.color("accent.background");
                colour.setAlphaF(0.5F);
                return QBrush(colour);
            }
            return {};
        case Qt::DecorationRole: {
            const auto path = row_icon(row, mongo_);
            // With no icon the delegate reserves no space, and the label moves left.
            if (path.empty()) return {};
            return kit::icon(
                path,
                theme.color(row.look == RowLook::Alert ? "danger.background" : "muted.foreground"),
                14);
        }
        default:
            return {};
    }
}

Qt::ItemFlags ObjectTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A disabled row stays enabled for Qt and merely cannot be selected.
    if (node(index)->row.disabled) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QRect chevron_rect(const QRect& row, int indent) {
    return {row.left() + indent, row.top(), kit::rem_px(1), row.height()};
}

}  // namespace velmo::ui::sidebar
