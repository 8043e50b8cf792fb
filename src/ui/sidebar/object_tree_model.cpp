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

bool belongs_to_table(const std::string& id) {
    return id.starts_with("col") || id.starts_with("part");
}

// The second part of a row id ("routine", schema, "FUNCTION" or "PROCEDURE", ...).
std::string second_part(const std::string& id) {
    const auto first = id.find('\x1f');
    if (first == std::string::npos) return {};
    const auto start = id.find('\x1f', first + 1);
    if (start == std::string::npos) return {};
    const auto end = id.find('\x1f', start + 1);
    return id.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The icon of a row, by what its id says it is; a MongoDB collection is a document file. Folders,
// columns and status rows have none.
std::string_view row_icon(const TreeRow& row, bool mongo) {
    if (row.look == RowLook::Alert) return "icons/triangle-alert.svg";
    const auto& id = row.id;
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

void ObjectTreeModel::set_rows(std::vector<TreeRow> rows) {
    beginResetModel();
    root_.children.clear();
    std::function<void(Node&, std::vector<TreeRow>&)> add = [&](Node& parent,
                                                                std::vector<TreeRow>& list) {
        Node* last_table = nullptr;
        for (auto& row : list) {
            // Rows of an expanded table follow it as siblings; here they become its children.
            Node& owner = belongs_to_table(row.id) && last_table ? *last_table : parent;
            auto child = std::make_unique<Node>();
            child->parent = &owner;
            child->position = static_cast<int>(owner.children.size());
            auto children = std::move(row.children);
            child->row = std::move(row);
            child->row.children.clear();
            child->expandable =
                child->row.id.starts_with("folder") || child->row.id.starts_with("tbl");
            Node* raw = child.get();
            owner.children.push_back(std::move(child));
            if (raw->row.id.starts_with("tbl"))
                last_table = raw;
            else if (&owner == &parent)
                last_table = nullptr;
            add(*raw, children);
        }
    };
    add(root_, rows);
    endResetModel();
}

void ObjectTreeModel::set_active(const std::optional<std::string>& id) {
    if (active_ == id) return;
    const auto before = active_;
    active_ = id;
    for (const auto& changed : {before, id}) {
        if (!changed) continue;
        const auto index = index_of(*changed);
        if (index.isValid()) emit dataChanged(index, index, {Qt::BackgroundRole});
    }
}

ObjectTreeModel::Node* ObjectTreeModel::node(const QModelIndex& index) const {
    if (!index.isValid()) return const_cast<Node*>(&root_);
    return static_cast<Node*>(index.internalPointer());
}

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
    return !n->children.empty() || (parent.isValid() && n->expandable);
}

QVariant ObjectTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TreeRow& row = node(index)->row;
    const auto& theme = kit::Theme::global();
    switch (role) {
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
    if (node(index)->row.disabled) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace velmo::ui::sidebar
