#pragma once

// One open tab of the content view: its id, kind, title and view. Tab kinds whose views come with
// later work open as placeholders that keep their session record, so nothing is lost.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "session_state/session_records.h"
#include "ui/content/object_name.h"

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

// The strip icon of a kind.
QString tab_icon(ContentTabKind kind, bool mongo);
// The title of a kind whose tabs all share one, in the active language; none for the others.
std::optional<QString> fixed_tab_title(ContentTabKind kind);

// What every tab view offers the content view.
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
    // The close action on a tab with parts of its own closes one part; true when it did.
    virtual bool close_active_part() { return false; }
    // The object the tab shows, for tree events; none for tabs of no single object.
    virtual std::optional<ObjectName> object() const { return std::nullopt; }
    virtual void take_focus() { setFocus(Qt::OtherFocusReason); }
    // The workspace's Refresh and filter-bar toggle, for the tabs that have them.
    virtual void refresh() {}
    virtual void toggle_filter() {}

  signals:
    void changed();
};

struct ContentTab {
    std::uint64_t tab_id = 0;
    ContentTabKind kind = ContentTabKind::Query;
    QString title;
    TabView* view = nullptr;
    bool pinned = true;
};

}  // namespace velmo::ui::content
