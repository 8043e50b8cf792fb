#pragma once

// The backup and restore window: the source picker on top and, under it, the pane of the chosen
// connection's kind. The panes themselves (SQL backup and restore, MongoDB and Redis transfer)
// plug in through `TransferHost::set_pane_factory`, one per kind; until one is shown the host shows
// a hint.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/searchable_select.h"
#include "ui/welcome/transfer_picker/transfer_source.h"

class QLabel;
class QVBoxLayout;

namespace velmo::ui::welcome::transfer_picker {

enum class PaneKind : std::uint8_t { None, SqlBackup, SqlRestore, MongoTransfer, RedisTransfer };

// The pane for a connection's kind in a mode; None for a read-only connection in restore mode.
PaneKind pane_for(TransferMode mode, const storage::StoredConnectionConfig& record);

// What a restore pane's "Choose Backup File…" asks the system for: one existing path, a folder
// for the SQL restore of a DuckDB connection and a file otherwise, confirmed with "Restore".
struct BackupPathPrompt {
    bool folder = false;
    QString confirm_label;
};
BackupPathPrompt restore_path_prompt(PaneKind pane, storage::DbKind kind);
// The system's prompt for that path; none when cancelled.
std::optional<QString> prompt_backup_path(QWidget* window, const BackupPathPrompt& prompt);

// The role of an entry's description, drawn as the entry's second line.
inline constexpr int kDescriptionRole = Qt::UserRole + 1;

// The picker's two selects and its lines.
class TransferSourceView : public QWidget {
    Q_OBJECT

  public:
    TransferSourceView(TransferSource* source, QWidget* parent = nullptr);
    kit::SearchableSelect* connection_select() const { return connections_; }
    kit::SearchableSelect* database_select() const { return databases_; }
    // The "Connection" and "Database" captions over the selects.
    QLabel* connection_label() const { return connection_label_; }
    QLabel* database_label() const { return database_label_; }
    QLabel* hint_label() const { return hint_; }
    QLabel* failure_label() const { return failure_; }
    QLabel* warning_label() const { return warning_; }

  private:
    void apply();

    TransferSource* source_;
    kit::SearchableSelect* connections_ = nullptr;
    kit::SearchableSelect* databases_ = nullptr;
    QLabel* connection_label_ = nullptr;
    QLabel* database_label_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* warning_ = nullptr;
    QWidget* warning_row_ = nullptr;
    bool applying_ = false;
};

class TransferHost : public QWidget {
    Q_OBJECT

  public:
    using PaneFactory =
        std::function<QWidget*(PaneKind kind, const storage::StoredConnectionConfig& record,
                               const std::string& database, QWidget* parent)>;

    TransferHost(TransferMode mode, std::shared_ptr<storage::ConnectionManager> manager,
                 const std::vector<storage::StoredConnectionConfig>& records,
                 const std::optional<std::string>& preferred_id,
                 DatabaseLister lister = list_databases, QWidget* parent = nullptr);

    // The pane of one kind; a kind with no factory keeps the hint.
    static void set_pane_factory(PaneKind kind, PaneFactory factory);

    TransferSource* source() const { return source_; }
    TransferSourceView* source_view() const { return source_view_; }
    const std::shared_ptr<storage::ConnectionManager>& manager() const { return manager_; }
    // Keeps the picker busy while `pane` tells it runs, so the connection or database cannot be
    // switched under a running job (the switch would delete the pane and stop it halfway).
    // A restore or import that ended has the open workspace of that connection reload its tree.
    template <typename Pane>
    void follow_running(Pane* pane, void (Pane::*running_changed)(bool)) {
        QObject::connect(pane, running_changed, source_, &TransferSource::set_busy);
        QObject::connect(pane, running_changed, this, &TransferHost::on_pane_running);
    }
    PaneKind pane() const { return pane_; }
    QLabel* empty_hint() const { return empty_; }
    // Cancel and the coming operation's button, shown while no pane is.
    QWidget* picker_footer() const { return picker_footer_; }

  private:
    void on_source_changed(const SourceChanged& event);
    void show_pane(PaneKind kind);
    void on_pane_running(bool running);

    TransferMode mode_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    TransferSource* source_;
    TransferSourceView* source_view_;
    QVBoxLayout* pane_area_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* picker_footer_ = nullptr;
    QPointer<QWidget> pane_widget_;
    PaneKind pane_ = PaneKind::None;
    bool pane_ran_ = false;
    std::optional<std::string> connection_id_;
    std::optional<std::string> database_;
};

// Opens the window for the mode over copies of the records, preselecting `preferred_id`.
QWidget* open_transfer_window(TransferMode mode,
                              std::shared_ptr<storage::ConnectionManager> manager,
                              const std::vector<storage::StoredConnectionConfig>& records,
                              const std::optional<std::string>& preferred_id);

}  // namespace velmo::ui::welcome::transfer_picker
