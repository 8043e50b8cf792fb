#pragma once

// One kind of content tab as the content view meets it: its icon and title, whether an engine
// offers it, how its view is made, and how a saved record of it comes back. Each tab's folder
// gives its kind's entry; the content view lists them and reaches the kinds only through them.

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "db/driver/driver.h"
#include "session_state/session_records.h"
#include "storage/connection_record.h"
#include "ui/content/schema_cache/schema_cache.h"
#include "ui/content/tab_kind/object_name.h"
#include "ui/content/tab_kind/tab_view.h"
#include "ui/workspace/panes.h"

namespace velmo::ui::content {

// The drivers a restore found open, by database.
using RestoredDrivers = std::map<std::string, storage::DriverHandle>;

// What an entry may ask of the content view that holds the tabs.
class TabHost {
  public:
    virtual ~TabHost() = default;

    // The parent of new tab views.
    virtual QWidget* tab_parent() const = 0;
    virtual const std::string& connection_id() const = 0;
    virtual const std::shared_ptr<SchemaCache>& schema_cache() const = 0;
    // The connection's write protection, read anew on each call; none while unknown.
    virtual std::function<std::optional<storage::WriteProtection>()> write_protection_source() = 0;
    // Whether the stored connection is MongoDB, read anew on each call.
    virtual std::function<bool()> mongo_source() = 0;
    virtual std::string working_database() const = 0;
    // A restored database's driver, else the session's (none before the connection opened).
    virtual storage::DriverHandle driver_for(const std::string& database,
                                             const RestoredDrivers& drivers) const = 0;
    // The namespace a tab of `database` works in when none is named.
    virtual std::string working_schema(const storage::DriverHandle& driver,
                                       const std::string& database) const = 0;
    // A new query tab of `sql` in `database` (none: the session's), its first pane over the
    // restored driver of that database when there is one.
    virtual TabView* open_query(const QString& title, const std::optional<std::string>& database,
                                const QString& sql, const RestoredDrivers& drivers = {}) = 0;
    virtual void open_table(storage::DriverHandle driver,
                            const workspace::ObjectRequest& request) = 0;
    // The tab the last open request brought: the one still on its way in, else the active one.
    virtual TabView* opened_view() const = 0;
    // A tab of its own at the end of the strip, in front.
    virtual void add_tab(ContentTabKind kind, QString title, TabView* view, bool pinned) = 0;
    virtual void structure_changed(const QString& schema, const QString& table) = 0;
    // The driver, database and schema the next open of the kind's tab without either works in.
    virtual void remember_context(ContentTabKind kind, workspace::ContentSession context) = 0;
};

// A tab to make: over this driver, from this record (the saved one, or the one a request makes).
struct TabRequest {
    storage::DriverHandle driver;
    std::string database;
    std::optional<session_state::TabSession> record;
    std::optional<ObjectName> object;
    // The part of it to bring into view first (the ER tab: a table).
    std::optional<std::string> focus;
};

struct TabKind {
    ContentTabKind kind = ContentTabKind::Query;
    const char* icon = "";
    // The icon of a tab that shows documents, where it differs.
    const char* documents_icon = nullptr;
    // The text key of the title every tab of the kind shares; none where each tab has its own.
    const char* fixed_title = nullptr;
    workspace::TabKind workspace_kind = workspace::TabKind::Other;
    // Opens as a preview the next preview takes the place of, until kept.
    bool previews = false;
    // A restored tab waits as a stand-in until first shown, so only what is looked at is read.
    bool builds_when_shown = false;
    // One per connection: a second request brings the open one to the front.
    bool single = false;
    // May hold pending work: staging keeps a preview, and closing asks first.
    bool holds_work = false;
    // Why a stand-in cannot become the tab on an engine that does not offer it (a text key); none:
    // the stand-in goes.
    const char* not_offered_reason = nullptr;

    // Whether an engine offers the kind; none: every engine.
    std::function<bool(const db::driver::Driver&)> offered;
    // Whether a saved record is one of the kind's; none: the kind is not saved.
    std::function<bool(const session_state::TabSession&)> saves;
    // The database whose driver a saved record opens with; none: the session's.
    std::function<std::optional<std::string>(TabHost&, const session_state::TabSession&)>
        database_of;
    // A record that reads through a database's own driver rather than the session's: its database.
    std::function<std::optional<std::string>(const session_state::TabSession&,
                                             const std::string& session_database)>
        own_database;
    // The object a saved record shows, for a stand-in to match tree events with.
    std::function<std::optional<ObjectName>(const std::string& connection_id,
                                            const session_state::TabSession&)>
        object_of;
    // Whether a record is kept in the strip rather than shown as a preview, and the record saved
    // for a tab kept or not.
    std::function<bool(const session_state::TabSession&)> pinned_of;
    std::function<void(session_state::TabSession&, bool pinned)> pin_record;
    // The title of a tab over `driver` (none before the connection opened) in `database`.
    std::function<QString(const db::driver::Driver*, const std::string& database,
                          const std::optional<session_state::TabSession>& record)>
        title;
    // The view of a request; none when the record is not one the kind makes a view of.
    std::function<TabView*(TabHost&, const TabRequest&)> build;
    // Whether an open view is the tab a request asks for, so no second one opens.
    std::function<bool(TabHost&, const TabView&, const TabRequest&)> shows;
    // A saved record that comes back by a way of its own rather than as a view or stand-in; the
    // tab it opened, none when it opened none.
    std::function<TabView*(TabHost&, const session_state::TabSession&, const RestoredDrivers&)>
        restore;
};

// An entry's `saves` for a kind saved as records of type `Record`.
template <typename Record>
bool saved_as(const session_state::TabSession& record) {
    return std::holds_alternative<Record>(record);
}

// An entry's `database_of` for a kind whose records name the database they open in.
template <typename Record>
std::optional<std::string> record_database(TabHost&, const session_state::TabSession& record) {
    return std::get<Record>(record).database;
}

}  // namespace velmo::ui::content
