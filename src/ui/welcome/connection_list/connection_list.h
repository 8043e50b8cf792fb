#pragma once

// The welcome window's model of the stored connections: the application's record list (held by
// the application state) together with the collapsed groups, the last-opened times and the count
// of entries this version cannot read; and every change the list makes to the stored files.
// Changes are optimistic (memory first, undone with a notice when the store fails), confirmed
// (store first) or fire-and-forget (sidebar state). UI thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/connection_record.h"
#include "storage/storage_error.h"
#include "ui/welcome/connection_list/rows.h"

namespace velmo::storage {
class ConnectionManager;
}
namespace velmo::ui::app_state {
class ConnectionList;
}

namespace velmo::ui::welcome::connection_list {

using Window = QPointer<QWidget>;

class ConnectionList : public QObject {
    Q_OBJECT

  public:
    // Over the application's record list; starts a reload at once.
    ConnectionList(app_state::ConnectionList& records,
                   std::shared_ptr<storage::ConnectionManager> manager, QObject* parent = nullptr);
    ~ConnectionList() override;

    // The one list of the application state, made on first use.
    static ConnectionList* of_app();

    const std::vector<storage::StoredConnectionConfig>& records() const;
    const std::set<std::string>& collapsed_groups() const { return collapsed_; }
    const LastOpened& last_opened() const { return last_opened_; }
    std::size_t unreadable_count() const { return unreadable_count_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& load_error() const { return load_error_; }
    const std::shared_ptr<storage::ConnectionManager>& manager() const { return manager_; }

    bool contains(const std::string& id) const;
    std::optional<storage::StoredConnectionConfig> find(const std::string& id) const;
    std::vector<std::string> group_names() const;
    std::vector<ConnectionListRow> rows(const ConnectionListFilter& filter) const;

    void reload();

    // Writes nothing: the caller stored the record already.
    void upsert(storage::StoredConnectionConfig record);
    void mark_opened(const std::string& id);
    void set_group_collapsed(const std::string& name, bool collapsed);
    void toggle_star(const std::string& id, const Window& window);
    void set_ai_access(const std::string& id, storage::AiAccess level, const Window& window);
    void set_group(const std::string& id, const std::optional<std::string>& group,
                   const Window& window);
    void move_connection(const std::string& id, const std::optional<std::string>& group,
                         const MoveAnchor& anchor, const Window& window);
    void rename_group(const std::string& old_name, const std::optional<std::string>& new_name,
                      const Window& window);
    void delete_connection(const std::string& id, const Window& window);
    void duplicate_connection(const std::string& id, const Window& window);
    void export_connections(std::filesystem::path path, std::optional<std::vector<std::string>> ids,
                            const Window& window);
    void import_connections(std::filesystem::path path, const Window& window);

  signals:
    void changed();
    // A store change ended (well or not); tests wait on it.
    void operation_finished();

  private:
    void replace_records(std::vector<storage::StoredConnectionConfig> records);
    template <typename Field, typename Store>
    void change_optimistically(const std::string& id, Field storage::StoredConnectionConfig::*field,
                               Field value, Store store, std::string_view failure_key,
                               const Window& window);
    void notice_failed(const Window& window, std::string_view key,
                       const storage::StorageError& error);

    app_state::ConnectionList& records_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    std::set<std::string> collapsed_;
    LastOpened last_opened_;
    std::size_t unreadable_count_ = 0;
    bool loading_ = true;
    // The application's list while this list's first read stands for its own first load. Null
    // too once that list is being destroyed: this list, its child, then has no one to hand to.
    QPointer<app_state::ConnectionList> feeds_first_load_;
    std::optional<std::string> load_error_;
};

}  // namespace velmo::ui::welcome::connection_list
