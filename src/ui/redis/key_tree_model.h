#pragma once

// The rows of the key browser as an item model, rebuilt whole from the tree entries; each row
// carries its id ("k:<hex>" or "f:<prefix>"), and a key row its type tag and TTL from the
// browser's metadata.

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/key_tree.h"

namespace velmo::ui::redis::key_browser {

// The theme colour of every row icon (chevron, folder, key) and of the TTL text.
inline constexpr const char* kRowIconColor = "muted.foreground";

class KeyTreeModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        IsFolderRole,
        PrefixRole,
        CountRole,
        TypeRole,
        TypeColorRole,
        TtlRole,
        IconRole  // the icon's path: a key, or a folder open while expanded
    };

    // `expanded` holds the prefixes of the folders shown open.
    KeyTreeModel(const std::unordered_map<std::string, db::redis::KeyDetails>* metas,
                 const std::set<std::string>* expanded, QObject* parent);

    // Replaces every row; an empty segment shows the "(empty)" text of the current language.
    void set_entries(const std::vector<KeyTreeEntry>& entries);
    // The key behind a key row (null for a folder row).
    const std::string* key_of(const QModelIndex& index) const;
    // The index of a folder row ("f:" id), invalid for anything else.
    QModelIndex index_of_id(const std::string& row_id) const;
    std::size_t row_count_total() const { return rows_.size(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    struct Row {
        bool folder = false;
        std::string id;  // folders only; a key row's id is made from its key when asked
        QString label;
        std::string key;
        std::string prefix;
        std::uint64_t count = 0;
        int parent = -1;
        int position = 0;
        std::vector<int> children;
    };
    void add(const KeyTreeEntry& entry, int parent);

    const std::unordered_map<std::string, db::redis::KeyDetails>* metas_;
    const std::set<std::string>* expanded_;
    std::vector<Row> rows_;
    std::vector<int> top_;
    std::unordered_map<std::string, int> by_id_;
};

// Where a row's parts go in `width` pixels: the label keeps `label_minimum` (its first letters and
// an ellipsis) before the tags take theirs, the TTL gives way first and the type tag always stays,
// so a narrow sidebar cuts the name rather than dropping it.
struct KeyRowLayout {
    bool show_ttl = false;
    int label_width = 0;
};
KeyRowLayout key_row_layout(int width, int label_minimum, int type_width, int ttl_width);

// Draws a row: icon and label, then a folder's count badge or a key's type tag and TTL.
class KeyRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmo::ui::redis::key_browser
