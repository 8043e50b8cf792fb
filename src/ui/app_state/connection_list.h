#pragma once

// The shared model of the stored connections, held by the application state and shown by the
// connections window, the connection rail and the connection dialog. It is loaded in the
// background from the event loop's next turn after creation; `loading` stays true until that
// first load ends (well or not), or until whoever took it over hands its records or its error.
// Lookups compare ids byte for byte and take the first match. UI thread only.

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_record.h"

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::ui::app_state {

class ConnectionList : public QObject {
    Q_OBJECT

  public:
    // Starts loading the stored records of the manager's connection file.
    explicit ConnectionList(std::shared_ptr<storage::ConnectionManager> manager,
                            QObject* parent = nullptr);
    // A list over records already known (no load); for views tested on their own.
    ConnectionList(std::vector<storage::StoredConnectionConfig> records, QObject* parent);

    const std::vector<storage::StoredConnectionConfig>& records() const { return records_; }
    bool loading() const { return loading_; }
    // The text of the failed first load, when it failed.
    const std::optional<std::string>& load_error() const { return load_error_; }

    // A copy of the first record with exactly this id.
    std::optional<storage::StoredConnectionConfig> find(const std::string& id) const;

    // Replaces the record with the same id in place (emits saved) or appends it. Writes nothing.
    void upsert(storage::StoredConnectionConfig record);
    // Drops every record of this id from the list and emits deleted, also when none was left in
    // memory (the store has it gone either way). Writes nothing.
    void remove(const std::string& id);
    // Reads the connection file again in the background.
    void reload();
    // Takes a whole new list (a reload done elsewhere, or a change the store follows). Writes
    // nothing; an earlier background load still running is dropped.
    void set_records(std::vector<storage::StoredConnectionConfig> records);

    // Takes over the first load when it has not begun: true when the caller now owes this list
    // its records (`set_records`) or the failure (`set_load_failed`); false when it had begun or
    // ended already.
    bool take_first_load();
    // The failure of a load taken over: the records stay as they were.
    void set_load_failed(std::string error);

    // Makes every view that shows connections redraw (their connecting state changed).
    void notify() { emit changed(); }

  signals:
    void changed();
    void saved(const velmo::storage::StoredConnectionConfig& record);
    void deleted(const std::string& id);

  private:
    void load();

    std::shared_ptr<storage::ConnectionManager> manager_;
    std::vector<storage::StoredConnectionConfig> records_;
    bool loading_ = false;
    bool first_load_pending_ = false;
    std::optional<std::string> load_error_;
    std::uint64_t load_generation_ = 0;
};

}  // namespace velmo::ui::app_state
