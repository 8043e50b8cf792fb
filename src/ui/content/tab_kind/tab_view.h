#pragma once

// What every tab view offers the content view that holds it, and the kinds of tab there are.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "session_state/session_records.h"
#include "ui/content/tab_kind/object_name.h"

namespace velmo::ui::content {

enum class ContentTabKind : std::uint8_t {
    Table = 0,
    Query = 1,
    Processes = 2,
    Users = 3,
    ErDiagram = 4,
    MongoServer = 5,
    MongoUsers = 6,
};

class TabView : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    // The record saved with the session; none for a tab that is not saved.
    virtual std::optional<session_state::TabSession> session_record() const = 0;
    // Asks before closing over unsaved work; true: close now. Otherwise `close` runs once the
    // user agrees.
    virtual bool confirm_close(std::function<void()> close) = 0;
    // Unsaved work the tab strip marks.
    virtual bool has_pending_work() const { return false; }
    // Whether closing asks first; a tab may ask over more than it marks.
    virtual bool needs_close_confirm() const { return has_pending_work(); }
    // A run that may still write, which closing the connection would cancel; the tab's own close
    // does not ask over it.
    virtual bool runs_write() const { return false; }
    // The close action on a tab with parts of its own closes one part; true when it did.
    virtual bool close_active_part() { return false; }
    // The object the tab shows, for tree events; none for tabs of no single object.
    virtual std::optional<ObjectName> object() const { return std::nullopt; }
    virtual void take_focus() { setFocus(Qt::OtherFocusReason); }
    // The workspace's Refresh and filter-bar toggle, for the tabs that have them.
    virtual void refresh() {}
    virtual void toggle_filter() {}
    // The widget the details pane describes; none for tabs it has nothing to say about.
    virtual QWidget* detail_source() const { return nullptr; }
    // Whether the tab reads documents rather than rows: its strip icon says so.
    virtual bool shows_documents() const { return false; }
    // Still reading its first page: a new tab enters the strip once `page_shown` comes.
    virtual bool loading() const { return false; }
    // Tree events about the object the tab shows: renamed, its data changed elsewhere.
    virtual void rename(const std::string&) {}
    virtual void reload_changed_data() {}
    // Opens the tab on its structure page, for the tabs that have one.
    virtual void show_structure() {}
    // Brings a part of what the tab shows into view (the ER tab: a table).
    virtual void focus_part(const std::string&) {}

  signals:
    void changed();
    void page_shown();
    // Work was staged: a preview tab holding it stays.
    void work_staged();
};

}  // namespace velmo::ui::content
