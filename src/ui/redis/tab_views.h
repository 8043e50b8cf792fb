#pragma once

// The seam between the Redis tab set and the views inside its tabs. The key editor, the console,
// pub/sub, the users tab, the server pages and the topology view install their makers here; until
// one is installed its tab shows a stand-in page saying the view is not available yet.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/redis/kv_driver.h"
#include "ui/redis/key_browser.h"

namespace velmo::ui::redis::tabs {

// What a key tab reports to the tab set.
struct KeyTabEvent {
    struct EditsChanged {};
    struct KeyChanged {
        std::string key;
    };
    struct KeyRenamed {
        std::string from;
        std::string to;
    };
    struct KeyDeleted {
        std::string key;
    };
    std::variant<EditsChanged, KeyChanged, KeyRenamed, KeyDeleted> event;
};

// A key tab's view: one key of one database.
class KeyTabView : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    virtual std::size_t staged_edit_count() const { return 0; }
    // Editors holding a changed text not yet staged (counted by the close question).
    virtual std::size_t open_editor_count() const { return 0; }
    // Stages what the open editors hold.
    virtual void apply_open_editors() {}
    // Drops the row selection and reads the key again.
    virtual void reload() {}
    // The user's refresh: asks before staged edits are dropped, keeps the selection.
    virtual void refresh() { reload(); }
    virtual void set_read_only(bool /*read_only*/) {}
    // Rename or set expiration, started once the view can.
    virtual void start_action(key_browser::KeyAction /*action*/) {}
    virtual void commit() {}
    virtual void discard() {}
    // Known once the key's details are loaded.
    virtual std::optional<db::redis::KeyType> key_type() const { return std::nullopt; }

    void set_event_sink(std::function<void(const KeyTabEvent&)> sink) { sink_ = std::move(sink); }

  protected:
    void raise(const KeyTabEvent& event) {
        if (sink_) sink_(event);
    }

  private:
    std::function<void(const KeyTabEvent&)> sink_;
};

struct KeyTabArgs {
    std::shared_ptr<db::redis::KvDriver> driver;
    std::uint32_t database = 0;
    std::string key;
    bool read_only = false;
    QWidget* window = nullptr;
};

// What the overview page asks of its window.
struct OverviewEvent {
    struct OpenConsole {};
    struct NewKey {};
    struct SearchKeys {};
    struct OpenServer {
        std::uint8_t page = 0;  // 0 overview, 1 clients, 2 slowlog, 3 configuration
    };
    struct OpenKey {
        std::string key;
        std::uint32_t database = 0;
    };
    struct SelectDatabase {
        std::uint32_t database = 0;
    };
    std::variant<OpenConsole, NewKey, SearchKeys, OpenServer, OpenKey, SelectDatabase> event;
};

// The overview page shown while no tab is open.
class OverviewView : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    // A new connection or database: what it showed is dropped and loaded again.
    virtual void set_connection(std::shared_ptr<db::redis::KvDriver> /*driver*/,
                                std::uint32_t /*database*/, bool /*cluster*/) {}
    // Loads again, showing the last load until the new one arrives.
    virtual void reload() {}

    void set_event_sink(std::function<void(const OverviewEvent&)> sink) { sink_ = std::move(sink); }

  protected:
    void raise(const OverviewEvent& event) {
        if (sink_) sink_(event);
    }

  private:
    std::function<void(const OverviewEvent&)> sink_;
};

// The server tab's pages.
enum class ServerPage : std::uint8_t { Info = 0, Clients = 1, Slowlog = 2, Config = 3 };
// "overview", "clients", "slowlog", "config": the page's name in the saved tab record.
std::string_view server_page_name(ServerPage page);
// The page of a saved name, compared exactly; any other name is the overview.
ServerPage server_page_of(std::string_view name);

// What the other tabs are made from.
struct TabArgs {
    std::shared_ptr<db::redis::KvDriver> driver;
    std::uint32_t database = 0;
    bool cluster = false;
    bool read_only = false;
    bool confirm_writes = false;
    std::string connection_id;
    std::string connection_name;
    std::optional<db::redis::RedisTopology> topology;
    ServerPage page = ServerPage::Info;
    QString title;            // console and pub/sub tabs
    std::string saved_input;  // a restored console's or pub/sub tab's text
    QWidget* window = nullptr;
};

struct TabViews {
    std::function<KeyTabView*(const KeyTabArgs&)> key_tab;
    std::function<QWidget*(const TabArgs&)> console;
    std::function<QWidget*(const TabArgs&)> pub_sub;
    std::function<QWidget*(const TabArgs&)> acl;
    std::function<QWidget*(const TabArgs&)> server;
    std::function<QWidget*(const TabArgs&)> topology;
    std::function<OverviewView*(const TabArgs&)> overview;
};

// The installed makers; an empty one makes the stand-in page.
TabViews& tab_views();

// The stand-in page: "<what> is not available yet".
QWidget* standin_page(const QString& what, const QString& id, QWidget* parent = nullptr);

}  // namespace velmo::ui::redis::tabs
