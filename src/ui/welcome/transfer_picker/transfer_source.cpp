/*
 * Keeps the state behind the picker's two selects and turns picks into events for the pane host. A
 * pick goes through choose_connection, which clears the database, announces the connection alone
 * and starts the lister; databases_loaded then takes the answer, preselects a database and
 * announces the full pair. File kinds run both steps in one call, while server kinds fetch the
 * list in the background and come back under a request number. Each step updates the members
 * before it emits, so listeners can read the getters straight from their slots.
 */
#include "ui/welcome/transfer_picker/transfer_source.h"

#include <algorithm>

#include "db/mongo/driver/mongo_driver.h"
#include "storage/connection_manager.h"
#include "storage/driver_opening.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"

namespace velmo::ui::welcome::transfer_picker {
namespace {

using storage::DbKind;

// Decides three things at once: the description is a file name instead of a host, the listing
// needs no driver, and choose_connection runs the lister on the calling thread. A kind added here
// must therefore be listed without blocking.
bool is_file_kind(DbKind kind) {
    return kind == DbKind::Sqlite || kind == DbKind::DuckDb;
}

}  // namespace

QString window_title(TransferMode mode) {
    return kit::tr(mode == TransferMode::Restore ? "connection.transfer_picker.restore_database"
                                                 : "connection.transfer_picker.backup_database");
}

// Builds the row of one stored connection. User "app" on host "db1" with port 5432 gives
// "app@db1:5432", and an empty user gives "db1:5432"; a file at /data/shop.sqlite gives
// "shop.sqlite". A file record without a path leaves the description empty, which the view doesn't
// attach to the row.
Choice Choice::for_connection(const storage::StoredConnectionConfig& record) {
    Choice choice;
    choice.value = record.id;
    choice.label = QString::fromStdString(record.name);
    choice.kind = record.kind;
    QString description;
    if (is_file_kind(record.kind)) {
        // The name goes through UTF-16, so it doesn't depend on the platform's narrow encoding.
        if (record.path)
            description = QString::fromStdU16String(record.path->filename().u16string());
    } else {
        description =
            QString::fromStdString((record.user.empty() ? std::string() : record.user + "@") +
                                   record.host + ":" + std::to_string(record.port));
    }
    if (record.ssh)
        description += QStringLiteral(" · ") + kit::tr("connection.transfer_picker.via_ssh");
    choice.description = description;
    return choice;
}

// Name and label are the same text here. No kind means the row gets no icon.
Choice Choice::for_database(const std::string& name) {
    return Choice{name, QString::fromStdString(name), std::nullopt, std::nullopt};
}

// The value is the bare index as text, so database 3 has the value "3"; databases_loaded compares
// that with the record's stored database. The key count appears in the label alone.
std::vector<Choice> redis_database_choices(const std::vector<RedisDatabase>& databases) {
    std::vector<Choice> choices;
    choices.reserve(databases.size());
    for (const auto& database : databases) {
        choices.push_back({std::to_string(database.index),
                           kit::tr("connection.transfer_picker.redis_db_label",
                                   {{"index", database.index}, {"keys", database.keys}}),
                           std::nullopt, std::nullopt});
    }
    return choices;
}

DatabaseAnswer list_databases(storage::ConnectionManager* manager,
                              const storage::StoredConnectionConfig& record) {
    // A file database holds one: its main catalogue, as the object tree names it.
    if (is_file_kind(record.kind)) return std::vector<Choice>{Choice::for_database("main")};
    // Checked after the file kinds, which need no manager.
    if (!manager) return std::unexpected(storage::StorageError::no_data_folder());
    auto to_choices = [](const std::vector<std::string>& names) {
        std::vector<Choice> choices;
        choices.reserve(names.size());
        for (const auto& name : names) choices.push_back(Choice::for_database(name));
        return choices;
    };
    switch (record.kind) {
        case DbKind::Redis:
        case DbKind::Valkey: {
            auto driver = manager->get_kv_driver(record);
            if (!driver) return std::unexpected(driver.error());
            auto databases = (*driver)->list_databases();
            if (!databases)
                return std::unexpected(
                    storage::StorageError::database(std::move(databases.error())));
            return redis_database_choices(*databases);
        }
        case DbKind::MongoDb: {
            auto driver = manager->get_mongo_driver(record);
            if (!driver) return std::unexpected(driver.error());
            auto names = (*driver)->list_databases();
            if (!names)
                return std::unexpected(storage::StorageError::database(std::move(names.error())));
            // The first entry may become the preselection, so the sort also settles which database
            // that is: "shop", "app" becomes "app", "shop" and offers "app". The other kinds keep
            // the order their driver returns.
            std::sort(names->begin(), names->end());
            return to_choices(*names);
        }
        default:
            break;
    }
    auto driver = storage::open_logged_driver(*manager, record);
    if (!driver) return std::unexpected(driver.error());
    // These three kinds choose among databases. The remaining kinds that get this far offer their
    // schemas under the same select.
    const bool server_databases = record.kind == DbKind::Postgres ||
                                  record.kind == DbKind::CockroachDb ||
                                  record.kind == DbKind::SqlServer;
    auto names = server_databases ? (*driver)->list_databases() : (*driver)->list_schemas();
    if (!names) return std::unexpected(storage::StorageError::database(std::move(names.error())));
    return to_choices(*names);
}

QString database_failure_message(const storage::StorageError& error) {
    if (error.is<storage::StorageError::Tunnel>() || error.is<storage::StorageError::NeedSecret>())
        return kit::tr("connection.transfer_picker.open_first_hint");
    return QString::fromStdString(error.display());
}

TransferSource::TransferSource(TransferMode mode,
                               std::shared_ptr<storage::ConnectionManager> manager,
                               const std::vector<storage::StoredConnectionConfig>& records,
                               const std::optional<std::string>& preferred_id,
                               DatabaseLister lister, QObject* parent)
    : QObject(parent), mode_(mode), manager_(std::move(manager)), lister_(std::move(lister)) {
    // Every kind is offered: DuckDB too, whose pane backs up into and restores from a folder.
    for (const auto& record : records) eligible_.push_back(record.clone());
    // Built in the order of eligible_, so an index into one list is valid in the other;
    // selected_connection_index relies on this.
    for (const auto& record : eligible_)
        connection_choices_.push_back(Choice::for_connection(record));
    const storage::StoredConnectionConfig* preselected = nullptr;
    if (preferred_id) {
        auto it = std::find_if(eligible_.begin(), eligible_.end(),
                               [&](const auto& r) { return r.id == *preferred_id; });
        if (it != eligible_.end()) preselected = &*it;
    }
    // A preferred id that matches no record counts as none. A single record is then chosen anyway,
    // while with two or more the state stays NotChosen until the user picks.
    if (!preselected && eligible_.size() == 1) preselected = &eligible_.front();
    // The signals this emits come before a listener can connect, so TransferHost reads the chosen
    // pair from the getters afterwards.
    if (preselected) choose_connection(preselected->clone());
}

std::optional<std::size_t> TransferSource::selected_connection_index() const {
    if (!chosen_) return std::nullopt;
    for (std::size_t i = 0; i < eligible_.size(); ++i) {
        if (eligible_[i].id == chosen_->id) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> TransferSource::selected_database_index() const {
    if (!database_) return std::nullopt;
    for (std::size_t i = 0; i < database_choices_.size(); ++i) {
        if (database_choices_[i].value == *database_) return i;
    }
    return std::nullopt;
}

// Sends the current pair, with its own copy of the record. An unset database tells the host that
// there is nothing to show a pane for yet.
void TransferSource::emit_source() {
    SourceChanged event;
    if (chosen_) event.connection = chosen_->clone();
    event.database = database_;
    emit source_changed(event);
}

void TransferSource::connection_selected(const std::optional<std::string>& value) {
    if (!value || busy_) return;
    // Picking the current connection again changes nothing; otherwise it would drop the chosen
    // database and load the list anew.
    if (chosen_ && chosen_->id == *value) return;
    auto it = std::find_if(eligible_.begin(), eligible_.end(),
                           [&](const auto& r) { return r.id == *value; });
    if (it == eligible_.end()) return;
    choose_connection(it->clone());
}

// Keeps the loaded list and changes only the selection. The event goes out for a repeated pick
// too, and TransferHost ignores a pair it already shows.
void TransferSource::database_selected(const std::optional<std::string>& value) {
    if (!value || busy_) return;
    database_ = *value;
    emit_source();
    emit changed();
}

void TransferSource::choose_connection(const storage::StoredConnectionConfig& record) {
    const auto request = ++generation_;
    chosen_ = record.clone();
    database_.reset();
    list_state_ = Loading{};
    database_choices_.clear();
    // Sent with the database cleared, so the host removes the pane of the previous pair before the
    // new list is known.
    emit_source();
    // No thread is needed, and databases_loaded emits changed itself, so the Loading state isn't
    // announced.
    if (is_file_kind(record.kind)) {
        databases_loaded(request, lister_(manager_.get(), record));
        return;
    }
    emit changed();
    // The work captures copies and not this, since the members may change while it runs. The
    // shared pointer keeps the manager alive until the lister returns.
    kit::run_in_background(
        this,
        [lister = lister_, manager = manager_, record = record.clone()] {
            return lister(manager.get(), record);
        },
        [this, request](DatabaseAnswer answer) { databases_loaded(request, std::move(answer)); });
}

void TransferSource::databases_loaded(std::uint64_t request, DatabaseAnswer answer) {
    // If connection A was request 1 and B request 2, A's late answer carries 1 against a
    // generation of 2 and is dropped, so B's list isn't overwritten.
    if (request != generation_) return;
    if (answer) {
        std::optional<std::string> preselect;
        // The record's own database wins when the list holds it. With "app" and "shop" listed, a
        // record set to "shop" selects "shop", and one set to a missing name selects "app". An
        // empty list selects nothing.
        if (chosen_ && chosen_->database) {
            for (const auto& choice : *answer) {
                if (choice.value == *chosen_->database) preselect = choice.value;
            }
        }
        if (!preselect && !answer->empty()) preselect = answer->front().value;
        // The preselection was copied out before this move, and the count below is read from the
        // member because the answer has been moved from.
        database_choices_ = std::move(*answer);
        database_ = preselect;
        list_state_ = Loaded{database_choices_.size()};
    } else {
        list_state_ = Failed{database_failure_message(answer.error())};
        database_.reset();
        database_choices_.clear();
    }
    emit_source();
    emit changed();
}

void TransferSource::set_busy(bool busy) {
    // TransferHost clears the flag on each pane change; without this test each of those would make
    // the view refill its selects.
    if (busy == busy_) return;
    busy_ = busy;
    emit changed();
}

std::optional<QString> TransferSource::hint_line() const {
    if (!eligible_.empty()) return std::nullopt;
    return kit::tr(mode_ == TransferMode::Restore
                       ? "connection.transfer_picker.no_connections"
                       : "connection.transfer_picker.backup_supported_kinds_hint");
}

bool TransferSource::connection_select_enabled() const {
    return !eligible_.empty() && !busy_;
}

QString TransferSource::database_placeholder() const {
    if (std::holds_alternative<NotChosen>(list_state_))
        return kit::tr("connection.transfer_picker.select_connection_first");
    if (std::holds_alternative<Loading>(list_state_))
        return kit::tr("connection.transfer_picker.loading_databases");
    if (const auto* loaded = std::get_if<Loaded>(&list_state_); loaded && loaded->count > 0)
        return kit::tr("connection.transfer_picker.choose_database");
    // Reached by an empty list and by a failed one. The reason for a failure is shown apart,
    // through failure_message.
    return kit::tr("connection.transfer_picker.no_databases");
}

bool TransferSource::database_select_enabled() const {
    const auto* loaded = std::get_if<Loaded>(&list_state_);
    return loaded && loaded->count > 0 && !busy_;
}

std::optional<QString> TransferSource::failure_message() const {
    if (const auto* failed = std::get_if<Failed>(&list_state_)) return failed->message;
    return std::nullopt;
}

// Matches the case in which pane_for returns None, so the warning explains why no pane appears.
// The two conditions must change together.
bool TransferSource::show_readonly_warning() const {
    return mode_ == TransferMode::Restore && chosen_ &&
           chosen_->write_protection == storage::WriteProtection::ReadOnly;
}

}  // namespace velmo::ui::welcome::transfer_picker
