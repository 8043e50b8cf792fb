#pragma once

// The processes tab of one connection: the server's sessions (MongoDB: its operations) loaded in
// the background, searched on every keystroke, sorted by the user's column, refreshed on demand or
// every 2, 5 or 10 s while shown, and the row menu's cancel, kill, copy and open in a query tab.
// A cancel or kill asks first on the write-protection levels that confirm, runs in the background
// and reports in the window whether or not the tab is still open.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_enums.h"
#include "storage/engine_openers.h"
#include "ui/content/processes_tab/process_rows.h"
#include "ui/kit/background_task.h"
#include "ui/kit/toolbar_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTableView;

namespace velmo::ui::kit {
class Button;
class ErrorPanel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::process_tab {

class ProcessModel;

struct ProcessTabContext {
    std::string connection_id;
    std::string database;  // the content view's when the tab opened; saved with the session
    storage::DriverHandle driver;
    // The connection's write protection as its profile gives it now; none without a profile.
    std::function<std::optional<storage::WriteProtection>()> protection;
    // Whether the connection's profile names MongoDB now; false without a profile.
    std::function<bool()> profile_is_mongo;
};

class ProcessTab : public QWidget {
    Q_OBJECT

  public:
    explicit ProcessTab(ProcessTabContext context, QWidget* parent = nullptr);
    ~ProcessTab() override;

    const std::string& connection_id() const { return context_.connection_id; }
    const std::string& database() const { return context_.database; }
    bool is_mongo() const { return mongo_; }

    // Starts a load; a later load's answer wins over an earlier one.
    void refresh();
    void apply_filter();
    // None stops the timer; a number of seconds (re)starts it, the first tick one interval later.
    void set_auto_refresh(std::optional<std::uint64_t> seconds);
    void set_show_internal(bool shown);
    void on_row_action(const ProcessRow& row, ProcessAction action);
    void run_kill(const db::driver::ProcessTarget& target, ProcessAction action);
    void focus_grid();
    bool contains_focus() const;

    // What the tab holds and shows (tests read it).
    const std::vector<ProcessRow>& rows() const { return rows_; }
    const std::vector<ProcessRow>& shown_rows() const;
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    std::optional<std::uint64_t> auto_refresh_secs() const { return auto_refresh_secs_; }
    kit::process_tab::SortState sort_state() const { return sort_; }
    QTableView* grid() const { return grid_; }
    QLineEdit* search_input() const { return search_; }
    QString count_text() const;
    // The menu of a shown row as the grid opens it; the caller owns it.
    QMenu* row_menu(int row, QWidget* parent);
    QMenu* auto_refresh_menu() const { return auto_menu_; }
    // The header's click on a column: sort by it.
    void click_header(int column);

  signals:
    void open_in_query_tab(const QString& sql);
    // A load's answer was applied (rows or error).
    void loaded();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void tick();
    void render();
    void fit_columns();
    void open_kill_confirmation(const ProcessRow& row, ProcessAction action);
    // The kill and its confirmation go by the profile as it is when they happen, not by the
    // driver the tab was built with.
    bool profile_is_mongo() const;

    ProcessTabContext context_;
    db::driver::SqlDialect dialect_ = db::driver::kDialectNone;
    bool mongo_ = false;
    // Every listed row, in the order of the sort state (arrival order while it is none).
    std::vector<ProcessRow> rows_;
    std::optional<std::string> error_;
    bool loading_ = false;
    bool show_internal_ = false;
    std::optional<std::uint64_t> auto_refresh_secs_;
    std::chrono::steady_clock::time_point last_shown_;
    kit::TaskSlot load_;
    kit::process_tab::SortState sort_;

    kit::Button* refresh_ = nullptr;
    kit::Button* auto_button_ = nullptr;
    QMenu* auto_menu_ = nullptr;
    kit::ToolbarSearch* search_ = nullptr;
    QCheckBox* internal_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* hidden_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* loading_page_ = nullptr;
    kit::ErrorPanel* error_view_ = nullptr;
    QTableView* grid_ = nullptr;
    ProcessModel* model_ = nullptr;
    QTimer timer_{this};  // "process-auto-refresh"
};

}  // namespace velmo::ui::content::process_tab
