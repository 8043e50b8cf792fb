#pragma once

// The key list in the sidebar of a Redis or Valkey window. It pages through one database with
// SCAN (COUNT 500, at most 200 calls a page), reads the metadata of new keys in a second step,
// and shows them as a tree split on ":" or as a flat list, with search and type filter. It knows
// nothing of its owner: it is handed a driver and database, a read-only flag and a key count, and
// reports through its events. Results of an older generation (a reload happened) are dropped.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/key_tree.h"

class QLabel;
class QLineEdit;
class QTimer;
class QTreeView;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::redis::key_browser {

using Driver = std::shared_ptr<db::redis::KvDriver>;

// Keys named one by one, or a MATCH pattern (bytes).
struct ExportScope {
    std::variant<std::vector<std::string>, std::string> what;
    bool operator==(const ExportScope&) const = default;
};

enum class KeyAction : std::uint8_t { Rename, SetExpiration };

// A change a key tab made, which the owner hands on unchanged.
struct KeyChange {
    struct Updated {
        std::string key;
    };
    struct Renamed {
        std::string from;
        std::string to;
    };
    struct Deleted {
        std::string key;
    };
    std::variant<Updated, Renamed, Deleted> change;
};

struct KeyBrowserEvent {
    struct OpenKey {
        std::string key;
        std::optional<db::redis::KeyType> type;
    };
    struct KeysChanged {};
    struct KeyCreated {
        std::string key;
    };
    struct ExportRequest {
        ExportScope scope;
    };
    struct KeyActionRequest {
        std::string key;
        KeyAction action;
    };
    std::variant<OpenKey, KeysChanged, KeyCreated, ExportRequest, KeyActionRequest> event;
};

// What a row stands for.
struct KeyRowTarget {
    enum class Kind : std::uint8_t { Key, Prefix };
    Kind kind = Kind::Key;
    std::string key;
    std::string prefix;
    std::uint64_t count = 0;
};

class KeyTreeModel;

class KeyBrowser : public QWidget {
    Q_OBJECT

  public:
    explicit KeyBrowser(QWidget* parent = nullptr);
    ~KeyBrowser() override;

    void set_event_handler(std::function<void(const KeyBrowserEvent&)> handler);

    // The owner's driver hand-over: sets both, then starts the list over.
    void set_driver(Driver driver, std::uint32_t db);
    // Set by the owner together; the browser never changes them.
    void set_facts(bool read_only, std::optional<std::uint64_t> db_key_count);

    // Loading.
    void reload();
    void load_next_page();
    void fetch_metas(std::uint64_t generation, std::vector<std::string> keys);

    // The view.
    void set_tree_mode(bool tree);
    void set_type_filter(std::optional<db::redis::KeyType> filter);
    void schedule_search();
    void apply_search();
    void focus_search();
    void open_key(const std::string& key);
    void apply_key_change(const KeyChange& change);

    // Actions.
    bool refuse_if_read_only();
    void confirm_delete_key(const std::string& key);
    void delete_key(const std::string& key);
    void open_new_key_dialog(std::optional<std::string> prefix);
    void open_bulk_delete(const std::string& pattern);
    void request_export(ExportScope scope);
    void request_key_action(const std::string& key, KeyAction action);
    void copy_key_name(const std::string& key);
    void copy_prefix(const std::string& prefix);

    // The menus, built for the row or place (tests open them without a mouse).
    QMenu* key_row_menu(const std::string& key);
    QMenu* folder_row_menu(const std::string& prefix);
    QMenu* background_menu();

    // State, for the owner and tests.
    const Driver& driver() const { return driver_; }
    std::uint32_t db() const { return db_; }
    bool read_only() const { return read_only_; }
    bool tree_mode() const { return tree_mode_; }
    bool loading() const { return loading_; }
    std::uint64_t generation() const { return generation_; }
    const db::redis::ScanCursor& cursor() const { return cursor_; }
    const std::optional<std::string>& pattern() const { return pattern_; }
    const std::optional<db::redis::KeyType>& type_filter() const { return type_filter_; }
    const KeySet& keys() const { return keys_; }
    const std::unordered_map<std::string, db::redis::KeyDetails>& metas() const { return metas_; }
    const std::set<std::string>& expanded_prefixes() const { return expanded_prefixes_; }
    // The row map of the last rebuild: row id to what it stands for.
    const std::unordered_map<std::string, KeyRowTarget>& nodes() const { return nodes_; }
    QTreeView* tree() const { return tree_; }
    QLineEdit* search_input() const { return search_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* status_label() const { return status_; }
    // The text the footer shows.
    QString status_text() const;
    // The body's line while no key is listed ("Connecting…", "Loading…", …), empty for none.
    QString empty_text() const;

  private:
    void rebuild_rows();
    void refresh_frame();
    void apply_page(std::uint64_t generation, db::redis::KvResult<db::redis::ScanPage> page);
    void apply_metas(std::uint64_t generation,
                     db::redis::KvResult<
                         std::vector<std::pair<std::string, std::optional<db::redis::KeyDetails>>>>
                         metas);
    void emit_event(const KeyBrowserEvent& event);
    void on_row_clicked(const QModelIndex& index);
    void on_context_menu(const QPoint& pos);
    // Opens the menu at `at`; an empty one is dropped instead.
    void show_menu(QMenu* menu, const QPoint& at);
    void on_expansion(const QModelIndex& index, bool expanded);
    void open_type_filter_menu();
    void key_created(const std::string& key);

    Driver driver_;
    std::uint32_t db_ = 0;
    std::optional<std::string> pattern_;
    std::optional<db::redis::KeyType> type_filter_;
    db::redis::ScanCursor cursor_;
    KeySet keys_;
    std::unordered_map<std::string, db::redis::KeyDetails> metas_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;

    bool tree_mode_ = true;
    std::set<std::string> expanded_prefixes_;
    std::unordered_map<std::string, KeyRowTarget> nodes_;
    std::optional<std::uint64_t> db_key_count_;
    bool read_only_ = false;
    bool rebuilding_ = false;

    std::function<void(const KeyBrowserEvent&)> handler_;

    kit::Button* new_button_ = nullptr;
    kit::Button* mode_button_ = nullptr;
    kit::Button* refresh_button_ = nullptr;
    QLineEdit* search_ = nullptr;
    kit::Button* type_button_ = nullptr;
    QWidget* body_ = nullptr;
    QTreeView* tree_ = nullptr;
    KeyTreeModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* status_ = nullptr;
    kit::Button* delete_matching_ = nullptr;
    kit::Button* load_more_ = nullptr;
    QTimer* search_timer_ = nullptr;
};

// The display name of a type: "STRING" … "STREAM", or the server's own name.
QString type_name(const db::redis::KeyType& type);
// The theme colour key of a type's tag.
std::string_view type_color_key(const db::redis::KeyType& type);

}  // namespace velmo::ui::redis::key_browser
