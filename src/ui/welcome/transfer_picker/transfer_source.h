#pragma once

// The connection and database choice of the backup and restore window: which stored connections
// are offered, the preselection, the database list of the chosen connection (loaded in the
// background for server kinds, numbered so a late answer is dropped) and what the two selects
// show. The host listens to `source_changed` and shows its pane for the chosen pair.

#include <QObject>
#include <QString>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "storage/connection_record.h"
#include "storage/storage_error.h"

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::ui::welcome::transfer_picker {

enum class TransferMode : std::uint8_t { Backup = 0, Restore = 1 };

QString window_title(TransferMode mode);

struct Choice {
    std::string value;
    QString label;
    std::optional<QString> description;
    std::optional<storage::DbKind> kind;
    bool operator==(const Choice&) const = default;

    static Choice for_connection(const storage::StoredConnectionConfig& record);
    static Choice for_database(const std::string& name);
};

using db::redis::RedisDatabase;
std::vector<Choice> redis_database_choices(const std::vector<RedisDatabase>& databases);

struct NotChosen {};
struct Loading {};
struct Loaded {
    std::size_t count = 0;
};
struct Failed {
    QString message;
};
using DatabaseListState = std::variant<NotChosen, Loading, Loaded, Failed>;

struct SourceChanged {
    std::optional<storage::StoredConnectionConfig> connection;
    std::optional<std::string> database;
};

using DatabaseAnswer = std::expected<std::vector<Choice>, storage::StorageError>;
// Lists the databases of a connection; blocking.
using DatabaseLister = std::function<DatabaseAnswer(storage::ConnectionManager* manager,
                                                    const storage::StoredConnectionConfig& record)>;

// The listing by kind: one "main" for SQLite, the server's databases or schemas otherwise.
DatabaseAnswer list_databases(storage::ConnectionManager* manager,
                              const storage::StoredConnectionConfig& record);

// The message of a failed list: a hint to open the connection first when it needs a secret or its
// tunnel failed, else the error's own text.
QString database_failure_message(const storage::StorageError& error);

class TransferSource : public QObject {
    Q_OBJECT

  public:
    TransferSource(TransferMode mode, std::shared_ptr<storage::ConnectionManager> manager,
                   const std::vector<storage::StoredConnectionConfig>& records,
                   const std::optional<std::string>& preferred_id,
                   DatabaseLister lister = list_databases, QObject* parent = nullptr);

    TransferMode mode() const { return mode_; }
    const std::vector<storage::StoredConnectionConfig>& eligible() const { return eligible_; }
    const std::vector<Choice>& connection_choices() const { return connection_choices_; }
    std::optional<std::size_t> selected_connection_index() const;
    bool connection_search() const { return eligible_.size() > 6; }
    const std::vector<Choice>& database_choices() const { return database_choices_; }
    std::optional<std::size_t> selected_database_index() const;

    const std::optional<storage::StoredConnectionConfig>& chosen_connection() const {
        return chosen_;
    }
    const std::optional<std::string>& chosen_database() const { return database_; }
    const DatabaseListState& database_list() const { return list_state_; }
    std::uint64_t load_generation() const { return generation_; }
    bool busy() const { return busy_; }

    void connection_selected(const std::optional<std::string>& value);
    void database_selected(const std::optional<std::string>& value);
    void choose_connection(const storage::StoredConnectionConfig& record);
    void databases_loaded(std::uint64_t request, DatabaseAnswer answer);
    // While a pane's job runs the choice holds: both selects are disabled and picks are ignored.
    void set_busy(bool busy);

    // What the picker draws.
    std::optional<QString> hint_line() const;
    bool connection_select_enabled() const;
    QString database_placeholder() const;
    bool database_select_enabled() const;
    std::optional<QString> failure_message() const;
    bool show_readonly_warning() const;

  signals:
    void source_changed(const velmo::ui::welcome::transfer_picker::SourceChanged& event);
    void changed();

  private:
    void emit_source();

    TransferMode mode_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    DatabaseLister lister_;
    std::vector<storage::StoredConnectionConfig> eligible_;
    std::vector<Choice> connection_choices_;
    std::vector<Choice> database_choices_;
    std::optional<storage::StoredConnectionConfig> chosen_;
    std::optional<std::string> database_;
    DatabaseListState list_state_ = NotChosen{};
    std::uint64_t generation_ = 0;
    bool busy_ = false;
};

}  // namespace velmo::ui::welcome::transfer_picker
