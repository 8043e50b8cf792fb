#pragma once

// The tab set of a Redis window: key tabs (one per database and key), consoles, pub/sub tabs and
// one users, server and topology tab, over the view of the active tab. A key tab opened by a
// single click is the preview tab that the next single open replaces; a second open within 500 ms
// or any event of the tab pins it. Closing a key tab with staged edits asks first.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session_state/session_records.h"
#include "ui/redis/tab_views.h"

class QStackedWidget;

namespace velmo::ui::tab_strip {
class TabBar;
}

namespace velmo::ui::redis::tabs {

enum class RedisTabKind : std::uint8_t { Key, Console, PubSub, Acl, Server, Topology };

// A key change made in a key tab, with the database it was made in and the tab that made it.
struct RedisTabsEvent {
    key_browser::KeyChange change;
    std::uint32_t database = 0;
    std::uint64_t tab = 0;
};

class RedisTabs : public QWidget {
    Q_OBJECT

  public:
    struct Tab {
        std::uint64_t id = 0;
        RedisTabKind kind = RedisTabKind::Key;
        QPointer<QWidget> view;
        bool pinned = true;
        std::string key;             // key tabs
        std::uint32_t database = 0;  // key tabs
        QString title;               // console and pub/sub tabs
        ServerPage page = ServerPage::Info;
    };

    explicit RedisTabs(QWidget* parent = nullptr);

    void set_event_sink(std::function<void(const RedisTabsEvent&)> sink) {
        sink_ = std::move(sink);
    }

    void open_key(const KeyTabArgs& args);
    void open_key_pinned(const KeyTabArgs& args);
    void open_key_for(const KeyTabArgs& args, key_browser::KeyAction action);
    void reload_clean_key_tabs();
    // Every clean key tab of `database` showing one of `keys`, except tab `except`.
    void reload_key_tabs_of(std::uint32_t database, const std::vector<std::string>& keys,
                            std::uint64_t except);
    // Each answers the tab it made or brought forward.
    std::uint64_t open_console(TabArgs args);
    std::uint64_t open_pub_sub(TabArgs args);
    std::uint64_t open_acl(const TabArgs& args);
    std::uint64_t open_server(const TabArgs& args);
    std::uint64_t open_topology(const TabArgs& args);
    void close_key_tabs();
    void set_read_only(bool read_only);
    void reload_topology_tabs();
    // Closes the active tab (asking for staged edits); false when there is no tab.
    bool close_active();
    bool refresh_active_key_tab();
    void commit_active();
    void discard_active();
    bool focus_active_tab();

    void activate(std::uint64_t id);
    void request_close(std::uint64_t id);
    void pin(std::uint64_t id);
    void close_others(std::uint64_t id);
    void close_to_the_right(std::uint64_t id);
    void remove_tab(std::uint64_t id);

    std::size_t staged_edit_count() const;
    const std::vector<Tab>& tabs() const { return tabs_; }
    std::optional<std::uint64_t> active() const { return active_; }
    const Tab* active_tab() const;
    KeyTabView* key_view(std::uint32_t database, const std::string& key) const;

    // The session's records of the open tabs (topology tabs are not saved) and the active one's
    // position among them.
    std::vector<session_state::TabSession> tab_sessions() const;
    std::optional<std::uint64_t> active_session_index() const;
    void restore_tabs(const std::vector<session_state::TabSession>& records,
                      std::optional<std::uint64_t> active, const TabArgs& args);

  signals:
    // After every change of the tabs or the active one.
    void changed();

  private:
    Tab* find(std::uint64_t id);
    Tab* find_key(std::uint32_t database, const std::string& key);
    std::size_t edits_of(const Tab& tab) const;
    void open_key_tab(const KeyTabArgs& args, bool force_pin);
    // The console and pub/sub tabs: a new numbered one each time.
    // `take_focus`: whether the focus rule of opening applies (a restored console takes none).
    std::uint64_t open_numbered(RedisTabKind kind, TabArgs args, bool take_focus = true);
    // The users, server and topology tabs: the one there is, else a new one.
    std::uint64_t open_single(RedisTabKind kind, const TabArgs& args);
    void add_tab(Tab tab, bool activate_it, std::optional<std::size_t> at = std::nullopt);
    void close_tabs(const std::vector<std::uint64_t>& ids);
    void on_key_tab_event(std::uint64_t id, const KeyTabEvent& event);
    std::uint64_t next_number(RedisTabKind kind, std::string_view text_key) const;
    void focus_rule(bool had_focus, std::optional<std::uint64_t> before);
    bool tab_contains_focus() const;
    void render();

    std::vector<Tab> tabs_;
    std::optional<std::uint64_t> active_;
    std::uint64_t next_tab_id_ = 0;
    bool read_only_ = false;
    // Set while restoring builds key tabs: restoring itself never moves the focus.
    bool keep_focus_ = false;
    std::optional<std::string> last_opened_key_;
    std::chrono::steady_clock::time_point last_opened_at_;
    std::function<void(const RedisTabsEvent&)> sink_;
    tab_strip::TabBar* bar_ = nullptr;
    QWidget* bar_box_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
};

}  // namespace velmo::ui::redis::tabs
