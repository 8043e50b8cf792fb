/*
 * Turns a finished tree of entries into rows that a Qt view can walk, and paints those rows.
 * set_entries flattens the tree through add into rows_, each parent before its children. A
 * QModelIndex carries its row's place in that vector as its internal id, and the other lookups
 * start from it. The metadata map and the set of open prefixes are only borrowed and are read
 * whenever data is asked for. KeyRowDelegate reads the roles back, measures the tags, lets
 * key_row_layout divide the width and leaves icon and label to its base class.
 */
#include "ui/redis/key_tree_model.h"

#include <QPainter>
#include <algorithm>

#include "ui/kit/button.h"
#include "ui/kit/count_pill.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_browser.h"

namespace velmo::ui::redis::key_browser {

// Both containers are kept as plain pointers, so they must outlive the model. metas must not be
// null; expanded may be, and then folders show the closed icon. The model sends no signal when
// their contents change, so whoever changes them sees to the repaint.
KeyTreeModel::KeyTreeModel(const std::unordered_map<std::string, db::redis::KeyDetails>* metas,
                           const std::set<std::string>* expanded, QObject* parent)
    : QAbstractItemModel(parent), metas_(metas), expanded_(expanded) {}

// Appends the entry and then, depth first, everything below it. A folder with one child followed
// by a top-level key gives rows 0, 1 and 2: top_ holds {0, 2}, row 0 has the children {1}, and row
// 2 has parent -1 and position 1.
void KeyTreeModel::add(const KeyTreeEntry& entry, int parent) {
    const int at = static_cast<int>(rows_.size());
    Row row;
    row.folder = entry.kind == KeyTreeEntry::Kind::Prefix;
    if (row.folder) row.id = prefix_item_id(entry.prefix);
    // The size is passed along so that a zero byte inside the label does not end it.
    row.label = QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size()));
    row.key = entry.key;
    row.prefix = entry.prefix;
    row.count = entry.count;
    row.parent = parent;
    // For a nested row this refers into rows_, so its last use must come before the push_back on
    // rows_ below, which may move the storage. The recursion passes the number `at` rather than a
    // reference for the same reason.
    auto& siblings = parent < 0 ? top_ : rows_[static_cast<std::size_t>(parent)].children;
    row.position = static_cast<int>(siblings.size());
    siblings.push_back(at);
    // Only folders are looked up by id (to open them again after a rebuild).
    if (row.folder) by_id_[row.id] = at;
    rows_.push_back(std::move(row));
    for (const auto& child : entry.children) add(child, at);
}

// The rebuild has to stay between the two reset calls: internal ids are places in rows_, so every
// index handed out earlier loses its meaning here. Pointers from key_of end with it too.
void KeyTreeModel::set_entries(const std::vector<KeyTreeEntry>& entries) {
    beginResetModel();
    rows_.clear();
    top_.clear();
    by_id_.clear();
    rows_.reserve(rows_.capacity());
    for (const auto& entry : entries) add(entry, -1);
    endResetModel();
}

// The pointer leads into rows_ and holds only until the next set_entries; copy the name to keep it
// longer.
const std::string* KeyTreeModel::key_of(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const auto& row = rows_[index.internalId()];
    return row.folder ? nullptr : &row.key;
}

// A folder's id is built from its prefix, so unlike an index it still finds the folder after a
// rebuild. A folder that is gone gives an invalid index.
QModelIndex KeyTreeModel::index_of_id(const std::string& row_id) const {
    const auto it = by_id_.find(row_id);
    if (it == by_id_.end()) return {};
    return createIndex(rows_[static_cast<std::size_t>(it->second)].position, 0,
                       static_cast<quintptr>(it->second));
}

// `row` counts among the siblings, while the internal id is the place in rows_; the siblings' list
// translates one into the other. Anything out of range gives an invalid index.
QModelIndex KeyTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const auto& siblings = parent.isValid() ? rows_[parent.internalId()].children : top_;
    if (row >= static_cast<int>(siblings.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(siblings[static_cast<std::size_t>(row)]));
}

// An index needs the parent's row among its own siblings, which is why each row stores its
// position instead of searching for it here.
QModelIndex KeyTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const auto parent = rows_[child.internalId()].parent;
    if (parent < 0) return {};
    return createIndex(rows_[static_cast<std::size_t>(parent)].position, 0,
                       static_cast<quintptr>(parent));
}

// Only column 0 has children, as Qt expects of a tree model.
int KeyTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(parent.isValid() ? rows_[parent.internalId()].children.size()
                                             : top_.size());
}

int KeyTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant KeyTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto& row = rows_[index.internalId()];
    switch (role) {
        case Qt::DisplayRole:
            // Read at each paint, so it follows a language change without a rebuild.
            if (row.label.isEmpty()) return kit::tr("redis.key_browser.empty_value");
            return row.label;
        case Qt::ToolTipRole:
            if (row.folder) return QString::fromStdString(row.prefix);
            return {};
        case IconRole:
            if (!row.folder) return QStringLiteral("icons/key.svg");
            // The set holds bare prefixes such as "a:", without the "f:" of a row id.
            return expanded_ && expanded_->contains(row.prefix)
                       ? QStringLiteral("icons/folder-open.svg")
                       : QStringLiteral("icons/folder.svg");
        case Qt::DecorationRole:
            return kit::icon(data(index, IconRole).toString().toStdString(),
                             kit::Theme::global().color(kRowIconColor), 14);
        case Qt::FontRole: {
            QFont font;
            font.setPixelSize(kit::rem_px(0.875));
            if (row.folder) font.setWeight(QFont::Medium);
            return font;
        }
        case RowIdRole:
        case kit::kElementIdRole: {
            // Decoding as UTF-8 loses nothing here: a key's id is hex digits, and a folder's
            // prefix comes only from names that are UTF-8, since others are never split.
            const auto id = row.folder ? row.id : key_item_id(row.key);
            const auto text = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
            return role == RowIdRole ? text : QStringLiteral("row-") + text;
        }
        case IsFolderRole:
            return row.folder;
        case PrefixRole:
            return QString::fromStdString(row.prefix);
        case CountRole:
            return QVariant::fromValue<qulonglong>(row.count);
        case TypeRole: {
            if (row.folder) return {};
            // Metadata may be absent for a key; the empty value then makes the delegate leave the
            // tag out. The colour and TTL roles do the same.
            const auto it = metas_->find(row.key);
            if (it == metas_->end()) return {};
            return type_name(it->second.key_type);
        }
        case TypeColorRole: {
            if (row.folder) return {};
            const auto it = metas_->find(row.key);
            if (it == metas_->end()) return {};
            return QString::fromUtf8(type_color_key(it->second.key_type));
        }
        case TtlRole: {
            if (row.folder) return {};
            const auto it = metas_->find(row.key);
            if (it == metas_->end()) return {};
            const auto& expiry = it->second.expiry;
            if (!expiry) return {};
            return QString::fromStdString(ttl_text(*expiry));
        }
        default:
            return {};
    }
}

// With width 200, label minimum 50, type 60 and TTL 40, the sum of 150 fits, so the TTL shows and
// the label gets 100. At width 140 the TTL goes and the label gets 80. A TTL width of 0 means
// there is none, and the label never falls below 0.
KeyRowLayout key_row_layout(int width, int label_minimum, int type_width, int ttl_width) {
    KeyRowLayout layout;
    layout.show_ttl = ttl_width > 0 && label_minimum + type_width + ttl_width <= width;
    layout.label_width = std::max(0, width - type_width - (layout.show_ttl ? ttl_width : 0));
    return layout;
}

namespace {

constexpr int kTagGap = 6;
// Both sides of a tag's text together: 0.25 rem each.
int tag_padding() {
    return kit::rem_px(0.5);
}

}  // namespace

// Measures first, then paints the tags from the right edge leftwards, and last the icon and label
// in what remains.
void KeyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const auto& theme = kit::Theme::global();
    QFont small = option.font;
    small.setPixelSize(kit::rem_px(0.75));
    small.setWeight(QFont::Medium);
    const QFontMetrics metrics(small);
    // The gap is counted in, so an absent tag takes no room at all.
    const auto tag_width = [&](const QString& text) {
        return text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + tag_padding() + kTagGap;
    };
    const bool folder = index.data(KeyTreeModel::IsFolderRole).toBool();
    const QString type = folder ? QString::number(index.data(KeyTreeModel::CountRole).toULongLong())
                                : index.data(KeyTreeModel::TypeRole).toString();
    const QString ttl = folder ? QString() : index.data(KeyTreeModel::TtlRole).toString();
    // The label's own minimum: the icon, then its first two letters and an ellipsis (or all of it).
    const QFontMetrics label_metrics(base.font);
    const int icon = base.features.testFlag(QStyleOptionViewItem::HasDecoration)
                         ? base.decorationSize.width() + 8
                         : 4;
    // The smaller of the two wins because a very short name is narrower whole than cut with an
    // ellipsis.
    const int letters =
        std::min(label_metrics.horizontalAdvance(base.text),
                 label_metrics.horizontalAdvance(base.text.left(2) + QChar(0x2026)));
    // A folder's count is a pill; a key's type a framed tag.
    const int type_width =
        folder ? kit::count_pill_width(index.data(KeyTreeModel::CountRole).toULongLong(),
                                       option.font) +
                     kTagGap
               : tag_width(type);
    const auto layout =
        key_row_layout(option.rect.width() - kTagGap, icon + letters, type_width, tag_width(ttl));

    // The right edge of the next tag; draw_tag moves it left by the tag and a gap, so the TTL,
    // drawn first, ends up outermost.
    int right = option.rect.right() - kTagGap;
    painter->save();
    painter->setFont(small);
    const auto draw_tag = [&](const QString& text, const QColor& color, bool framed) {
        const int width = metrics.horizontalAdvance(text) + tag_padding();
        const QRect box(right - width, option.rect.center().y() - metrics.height() / 2 - 1, width,
                        metrics.height() + 2);
        if (framed) {
            QColor border = color;
            border.setAlphaF(0.5);
            painter->setPen(border);
            painter->setBrush(Qt::NoBrush);
            // One pixel less each way, because a one-pixel outline is drawn on the far side of a
            // QRect's right and bottom edges.
            painter->drawRoundedRect(box.adjusted(0, 0, -1, -1), theme.radius(), theme.radius());
        }
        painter->setPen(color);
        painter->drawText(box, Qt::AlignCenter, text);
        right = box.left() - kTagGap;
    };
    if (folder) {
        // The pill's width was measured with the row's own font, so it is drawn with that one and
        // not the small one.
        painter->setFont(option.font);
        kit::paint_count_pill(*painter, option.rect, right,
                              index.data(KeyTreeModel::CountRole).toULongLong());
    } else {
        if (layout.show_ttl) draw_tag(ttl, theme.color(kRowIconColor), false);
        if (!type.isEmpty()) {
            const auto color = index.data(KeyTreeModel::TypeColorRole).toString().toStdString();
            draw_tag(type, theme.color(color), true);
        }
    }
    painter->restore();
    // The narrowed rect keeps the base class from drawing over the tags and makes it cut the name
    // with an ellipsis.
    base.rect.setWidth(layout.label_width);
    base.textElideMode = Qt::ElideRight;
    QStyledItemDelegate::paint(painter, base, index);
}

QSize KeyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    return size;
}

}  // namespace velmo::ui::redis::key_browser
