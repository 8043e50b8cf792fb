/*
 * Holds what the welcome window needs about stored connections and carries out changes to them.
 * The records live in the application's own list, which this class reads, writes and relays
 * signals from; it adds collapsed groups, last-opened times, the load error and the count of
 * unread entries. File work runs in the background on copies of its arguments, and the members are
 * touched when the result comes back. Changes follow one of two orders: shown first and undone on
 * failure, or stored first and then shown. Operations that report back end with
 * operation_finished, whether they worked or not.
 */
#include "ui/welcome/connection_list/connection_list.h"

#include <algorithm>
#include <utility>

#include "lib/log.h"
#include "storage/connection_file.h"
#include "storage/connection_manager.h"
#include "storage/export_import/connection_files.h"
#include "storage/export_import/list_store.h"
#include "storage/sidebar_state.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::welcome::connection_list {
namespace {

namespace ei = storage::export_import;
using Records = std::vector<storage::StoredConnectionConfig>;

struct Loaded {
    std::expected<Records, storage::StorageError> records;
    storage::SidebarState sidebar;
    std::size_t unreadable = 0;
};

// Without a window there is nowhere to show the notice, so it is dropped.
void push(const Window& window, kit::ToastKind kind, const QString& text) {
    if (window) kit::push_notification(window, kit::make_notification(kind, text));
}

constexpr const char* kListObjectName = "velmo-welcome-connection-list";

}  // namespace

// Takes over the application list's first load only when there is a manager to read with;
// otherwise that load stays unclaimed. The read starts at once.
ConnectionList::ConnectionList(app_state::ConnectionList& records,
                               std::shared_ptr<storage::ConnectionManager> manager, QObject* parent)
    : QObject(parent), records_(records), manager_(std::move(manager)) {
    connect(&records_, &app_state::ConnectionList::changed, this, &ConnectionList::changed);
    // This list's read brings the same records and more: the application's list need not read
    // the file as well.
    if (manager_ && records_.take_first_load()) feeds_first_load_ = &records_;
    reload();
}

// Does nothing more once a read has come back, good or bad, because reload() clears the pointer
// then.
ConnectionList::~ConnectionList() {
    // Gone before its read landed: the application's list loads for itself after all.
    if (feeds_first_load_) feeds_first_load_->reload();
}

ConnectionList* ConnectionList::of_app() {
    auto* state = app_state::AppState::global();
    if (!state) return nullptr;
    auto& base = state->connection_list();
    if (auto* list = base.findChild<ConnectionList*>(kListObjectName, Qt::FindDirectChildrenOnly))
        return list;
    auto* list = new ConnectionList(base, state->connection_manager(), &base);
    // The name is what findChild() above looks for; without it each call would make another list.
    // As a child of the application's list, this one is destroyed with it.
    list->setObjectName(kListObjectName);
    return list;
}

const Records& ConnectionList::records() const {
    return records_.records();
}

bool ConnectionList::contains(const std::string& id) const {
    return std::any_of(records().begin(), records().end(),
                       [&](const auto& record) { return record.id == id; });
}

std::optional<storage::StoredConnectionConfig> ConnectionList::find(const std::string& id) const {
    return records_.find(id);
}

std::vector<std::string> ConnectionList::group_names() const {
    return connection_list::group_names(records());
}

// Rows are built afresh on each call from the present records, collapsed groups and opening times,
// so nothing has to be kept in step with them.
std::vector<ConnectionListRow> ConnectionList::rows(const ConnectionListFilter& filter) const {
    return build_rows(records(), collapsed_, last_opened_, filter);
}

void ConnectionList::replace_records(Records records) {
    records_.set_records(std::move(records));
}

void ConnectionList::notice_failed(const Window& window, std::string_view key,
                                   const storage::StorageError& error) {
    push(window, kit::ToastKind::Error, kit::tr(key, {{"err", error.display()}}));
}

void ConnectionList::reload() {
    // With no manager there is no file to read: the list stops loading and keeps the records it
    // has.
    if (!manager_) {
        loading_ = false;
        emit changed();
        return;
    }
    // The work captures a shared pointer to the manager and not this, so it touches no member from
    // the background and the manager lives until it is done.
    kit::run_in_background(
        this,
        [manager = manager_] {
            // One read gives the records and the count of entries left unread, so both tell of
            // the same file.
            Loaded loaded{{}, {}, 0};
            auto file = storage::read_connection_file(manager->path());
            if (!file) {
                loaded.records = std::unexpected(std::move(file.error()));
                return loaded;
            }
            loaded.unreadable = file->kept_entries.size();
            loaded.records = std::move(file->records);
            loaded.sidebar = storage::read_sidebar_state(manager->path());
            return loaded;
        },
        [this](Loaded loaded) {
            loading_ = false;
            // Taken and cleared in one step, so only the first read to come back answers for the
            // application's list; later reloads have no such duty.
            const QPointer<app_state::ConnectionList> first = std::exchange(feeds_first_load_, {});
            if (!loaded.records) {
                load_error_ = loaded.records.error().display();
                lib::log::error("Failed to load connections: " + *load_error_);
                // The application's list skipped its own read, so it has to be told of the failure
                // from here.
                if (first) first->set_load_failed(*load_error_);
                emit changed();
                return;
            }
            // From here the read has succeeded. After a failure the records, collapsed groups,
            // opening times and unread count of an earlier read all stay in place.
            load_error_.reset();
            collapsed_ = {loaded.sidebar.collapsed_groups.begin(),
                          loaded.sidebar.collapsed_groups.end()};
            last_opened_ = std::move(loaded.sidebar.last_opened);
            unreadable_count_ = loaded.unreadable;
            // Comes last because listeners may build rows as soon as the records change, and by
            // then the collapsed groups and opening times must belong to the same read. Nothing is
            // emitted here; the relay set up in the constructor passes the signal on.
            replace_records(std::move(*loaded.records));
        });
}

void ConnectionList::upsert(storage::StoredConnectionConfig record) {
    records_.upsert(std::move(record));
}

// Shows the new time at once and stores the same value in the background, so a later reload brings
// back what is shown. The outcome of the write is ignored.
void ConnectionList::mark_opened(const std::string& id) {
    const auto now = storage::opened_at_now();
    last_opened_[id] = now;
    if (manager_) {
        kit::background_pool().start(
            [manager = manager_, id, now] { (void)manager->record_opened(id, now); });
    }
    emit changed();
}

void ConnectionList::set_group_collapsed(const std::string& name, bool collapsed) {
    // True when the set really changed: insert() reports whether the name was new, erase() how
    // many it removed. Collapsing a collapsed group therefore writes and signals nothing.
    const bool changed_set =
        collapsed ? collapsed_.insert(name).second : collapsed_.erase(name) > 0;
    if (!changed_set) return;
    // The store receives the whole set of names, not the one that changed.
    std::vector<std::string> names(collapsed_.begin(), collapsed_.end());  // byte order
    if (manager_) {
        kit::background_pool().start([manager = manager_, names = std::move(names)] {
            (void)manager->set_collapsed_groups(names);
        });
    }
    emit changed();
}

// Changes one field of a record at once, stores it in the background and puts the old value
// back with a notice when the store refuses.
template <typename Field, typename Store>
void ConnectionList::change_optimistically(const std::string& id,
                                           Field storage::StoredConnectionConfig::*field,
                                           Field value, Store store, std::string_view failure_key,
                                           const Window& window) {
    Records records = this->records();
    auto it =
        std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; });
    // An unknown id ends here, with no write and no operation_finished.
    if (it == records.end()) return;
    // Copied now, since the records are moved away below and the old value is needed if the store
    // refuses.
    const Field previous = (*it).*field;
    (*it).*field = value;
    replace_records(std::move(records));
    // The callback runs after this function has returned, so it owns a string made from
    // failure_key instead of keeping the view.
    kit::run_in_background(
        this, [manager = manager_, store = std::move(store)] { return store(*manager); },
        [this, id, field, previous, key = std::string(failure_key),
         window](std::expected<void, storage::StorageError> done) {
            if (!done) {
                // Starts from the records as they are now, not from the copy made at the start, so
                // changes made in the meantime survive and just this field goes back. If the
                // record has been removed since, nothing is restored but the notice still appears.
                Records now = this->records();
                auto found =
                    std::find_if(now.begin(), now.end(), [&](const auto& r) { return r.id == id; });
                if (found != now.end()) {
                    (*found).*field = previous;
                    replace_records(std::move(now));
                }
                notice_failed(window, key, done.error());
            }
            emit operation_finished();
        });
}

void ConnectionList::toggle_star(const std::string& id, const Window& window) {
    auto record = find(id);
    if (!record) return;
    // The new value is fixed here and passed on as such, so the store sets it and does not flip
    // it. For an unstarred record true is shown and stored, and false comes back on failure.
    const bool starred = !record->starred;
    change_optimistically(
        id, &storage::StoredConnectionConfig::starred, starred,
        [id, starred](storage::ConnectionManager& manager) {
            return manager.set_starred(id, starred);
        },
        "connection.welcome.star_connection_failed", window);
}

void ConnectionList::set_ai_access(const std::string& id, storage::AiAccess level,
                                   const Window& window) {
    change_optimistically(
        id, &storage::StoredConnectionConfig::ai_access, level,
        [id, level](storage::ConnectionManager& manager) {
            return manager.set_ai_access(id, level);
        },
        "prefs.ai.set_failed", window);
}

// Stores first and changes the shown record only on success, so a failure needs nothing undone. An
// empty group takes the connection out of its group.
void ConnectionList::set_group(const std::string& id, const std::optional<std::string>& group,
                               const Window& window) {
    kit::run_in_background(
        this,
        [manager = manager_, id, group] { return ei::set_connection_group(*manager, id, group); },
        [this, id, group, window](std::expected<void, storage::StorageError> done) {
            if (done) {
                Records now = this->records();
                auto found =
                    std::find_if(now.begin(), now.end(), [&](const auto& r) { return r.id == id; });
                if (found != now.end()) {
                    found->group = group;
                    replace_records(std::move(now));
                }
            } else {
                notice_failed(window, "connection.welcome.move_connection_failed", done.error());
            }
            emit operation_finished();
        });
}

void ConnectionList::move_connection(const std::string& id, const std::optional<std::string>& group,
                                     const MoveAnchor& anchor, const Window& window) {
    Records records = this->records();
    // Tries the move on a copy; when it reports false, nothing is shown or written.
    if (!ei::move_connection(records, id, group, anchor)) return;
    replace_records(std::move(records));
    kit::run_in_background(
        this,
        [manager = manager_, id, group, anchor] {
            return ei::move_stored_connection(*manager, id, group, anchor);
        },
        [this, window](std::expected<void, storage::StorageError> done) {
            if (!done) {
                // A move can change both group and position, so there is no single old value to
                // put back; the file is read again instead.
                reload();
                notice_failed(window, "connection.welcome.move_connection_failed", done.error());
            }
            emit operation_finished();
        });
}

// Stores first, then applies the same change to the shown records. Without a new name the members
// end up in no group.
void ConnectionList::rename_group(const std::string& old_name,
                                  const std::optional<std::string>& new_name,
                                  const Window& window) {
    kit::run_in_background(
        this,
        [manager = manager_, old_name, new_name] {
            return ei::rename_group(*manager, old_name, new_name);
        },
        [this, old_name, new_name, window](std::expected<void, storage::StorageError> done) {
            if (done) {
                Records now = this->records();
                for (auto& record : now) {
                    // A record without a group never equals a name, so it is left alone. Renaming
                    // "A" to "B" turns groups A, none, A into B, none, B.
                    if (record.group == old_name) record.group = new_name;
                }
                replace_records(std::move(now));
                // Forgets the collapsed state of the old name, so a later group of that name does
                // not start out collapsed. The state is not carried over to the new name.
                set_group_collapsed(old_name, false);
            } else {
                notice_failed(window, "connection.welcome.rename_group_failed", done.error());
            }
            emit operation_finished();
        });
}

void ConnectionList::delete_connection(const std::string& id, const Window& window) {
    kit::run_in_background(
        this, [manager = manager_, id] { return ei::delete_connection(*manager, id); },
        [this, id, window](std::expected<ei::DeleteOutcome, storage::StorageError> done) {
            if (done) {
                // The record goes even if some of its secrets could not be deleted, because the
                // deletion itself succeeded. Of several such failures, the first is logged and
                // shown.
                records_.remove(id);
                if (!done->secret_failures.empty()) {
                    // The confirmation promised the password goes too: say that it did not.
                    const auto& [entry, error] = done->secret_failures.front();
                    lib::log::error("Failed to delete secret " + entry + ": " + error.display());
                    push(window, kit::ToastKind::Error,
                         kit::tr("connection.welcome.delete_secrets_failed",
                                 {{"err", error.display()}}));
                }
            } else {
                notice_failed(window, "connection.welcome.delete_connection_failed", done.error());
            }
            emit operation_finished();
        });
}

void ConnectionList::duplicate_connection(const std::string& id, const Window& window) {
    kit::run_in_background(
        this, [manager = manager_, id] { return ei::duplicate_connection(*manager, id); },
        [this, id,
         window](std::expected<storage::StoredConnectionConfig, storage::StorageError> done) {
            if (done) {
                Records now = this->records();
                auto source =
                    std::find_if(now.begin(), now.end(), [&](const auto& r) { return r.id == id; });
                // Puts the copy right after its source: duplicating a in a, b, c gives a, copy, b,
                // c. If the source has gone in the meantime, the copy goes to the end.
                now.insert(source == now.end() ? now.end() : source + 1, std::move(*done));
                replace_records(std::move(now));
            } else {
                notice_failed(window, "connection.welcome.duplicate_connection_failed",
                              done.error());
            }
            emit operation_finished();
        });
}

// Leaves the shown list as it is, so success needs just a notice with the number exported.
void ConnectionList::export_connections(std::filesystem::path path,
                                        std::optional<std::vector<std::string>> ids,
                                        const Window& window) {
    kit::run_in_background(
        this,
        [manager = manager_, path = std::move(path), ids = std::move(ids)] {
            return ei::export_connections(*manager, path, ids);
        },
        [this, window](std::expected<std::size_t, storage::StorageError> done) {
            if (done) {
                push(window, kit::ToastKind::Success,
                     kit::tr("connection.welcome.exported_connections", {{"count", *done}}));
            } else {
                notice_failed(window, "connection.welcome.export_failed", done.error());
            }
            emit operation_finished();
        });
}

void ConnectionList::import_connections(std::filesystem::path path, const Window& window) {
    kit::run_in_background(
        this,
        [manager = manager_, path = std::move(path)] {
            return ei::import_connections(*manager, path);
        },
        [this, window](std::expected<ei::ImportResult, storage::StorageError> done) {
            // Runs before the result is looked at, so the list shows what the file holds after a
            // failed import too. The read is itself in the background, so the notice and
            // operation_finished do not wait for the new records.
            reload();
            if (!done) {
                notice_failed(window, "connection.welcome.import_failed", done.error());
            } else if (done->need_secret > 0) {
                // Five imported records of which two lack a secret give a notice with both
                // numbers; with none lacking, the plain notice below gives just the five.
                push(
                    window, kit::ToastKind::Success,
                    kit::tr("connection.welcome.imported_connections_need_secret",
                            {{"count", done->records.size()}, {"need_secret", done->need_secret}}));
            } else {
                push(window, kit::ToastKind::Success,
                     kit::tr("connection.welcome.imported_connections",
                             {{"count", done->records.size()}}));
            }
            emit operation_finished();
        });
}

}  // namespace velmo::ui::welcome::connection_list
