#pragma once

// A table's rows in a tab: the filter bar (hidden until asked for), the chips of the filter in
// force, the failure notices, the views (the data grid with its editor and pending-changes bar, a
// collection's documents, the structure) and the bottom bar (paging, limit, count, filter toggle,
// selection statistics). The tab is a shell over those parts: it loads the structure and pages in
// the background (the newest load wins), keeps the filter, page window and sort, and asks before
// every reload that would drop staged edits. Its operations are spread over table_tab.cpp (the
// parts and their wiring), table_tab_loads.cpp (structure, page and count loads),
// table_tab_reloads.cpp (filter, paging, sort and refresh) and table_tab_edits.cpp (edit checks,
// commits and the details panel's hand-offs).

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

#include "db/driver/driver.h"
#include "storage/connection_enums.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/schema_cache/schema_cache.h"
#include "ui/content/table_tab/cell_commands.h"
#include "ui/content/table_tab/edit_checks.h"
#include "ui/content/table_tab/table_tab_model.h"
#include "ui/kit/toast.h"
namespace velmo::ui::kit {
class ErrorPanel;
}
namespace velmo::ui::kit::motion {
class Animated;
}
namespace velmo::ui::content::grid {
class DataGrid;
}
namespace velmo::ui::content::structure {
class StructureView;
}
namespace velmo::ui::content::editing {
class GridEditor;
}
namespace velmo::ui::content::grid::documents {
class DocumentTreeView;
enum class DocumentApply : std::uint8_t;
}  // namespace velmo::ui::content::grid::documents

namespace velmo::ui::content::status_bar {
class EmptyState;
}  // namespace velmo::ui::content::status_bar
namespace velmo::ui::content::mongo_admin {
class MongoIndexesPage;
class MongoValidationPage;
}  // namespace velmo::ui::content::mongo_admin

namespace velmo::ui::content::table_tab {

class BottomBar;
class DocumentViews;
class FilterBar;
class FilterSummaryStrip;
class JsonCardsView;
class TableNotices;
class ViewStack;

// The workspace's shared structures, under the tab's connection: a structure another view read is
// shown at once, and one this tab reads serves the others. Without a cache the tab reads each time.
struct StructureCache {
    std::shared_ptr<SchemaCache> cache;
    std::string connection_id;
};

class TableTab : public QWidget {
    Q_OBJECT

  public:
    TableTab(std::shared_ptr<db::driver::Driver> driver, TableAddress address,
             std::int64_t page_size, QWidget* parent = nullptr, StructureCache structure = {});
    ~TableTab() override;

    const TableTabModel& model() const { return model_; }
    grid::DataGrid* grid() const { return grid_; }
    FilterBar* filter_bar() const { return filter_bar_; }
    editing::GridEditor* editor() const { return editor_; }
    const std::shared_ptr<db::driver::Driver>& driver() const { return driver_; }

    // Loads the page the model asks for; `keep_view` keeps the place for a refresh. Staged edits
    // are dropped by the new page: callers ask first (`guarded`).
    void load_page(bool keep_view = false);
    void load_structure();
    void count_rows();
    // Makes these conditions the filter in force (asking first when edits are staged); the
    // filter in force given again changes nothing.
    void apply_filter(const std::vector<db::driver::FilterCondition>& conditions);
    void clear_filter();
    // A summary chip's remove button: the filter in force without that condition.
    void remove_filter_condition(std::size_t position);
    // The page window the paging controls ask for: ignored while a page loads or when it is the
    // window in force; asks first when edits are staged.
    void change_page(PageWindow window);
    // Page `page` (from 1) at the limit in force, under the same rules.
    void reload_guarded(std::uint64_t page);
    void next_page();
    void previous_page();
    // A new limit from the first row.
    void set_limit(int limit);
    void set_sort(std::optional<db::driver::SortSpec> sort);
    // The page and structure read again, the view kept, the count forgotten.
    void refresh();
    // The table was renamed: staged edits, the page and the filter stay and are written under
    // the new name; a load still running under the old name runs again.
    void rename_table(const std::string& new_name);
    // Opens the tab filtered by one condition (a foreign-key jump's target).
    void open_filtered(const std::vector<db::driver::FilterCondition>& conditions);

    bool filter_bar_visible() const { return filter_bar_visible_; }
    void toggle_filter_bar();
    // The filter bar's rows as the statement they would run, in a dialog with Copy.
    void preview_filter();
    void show_filter_statement(const std::vector<db::driver::FilterCondition>& conditions);

    // A MongoDB collection: documents, query-document filters, shell commands.
    bool documents() const;
    // The schema the driver's calls take: the schema, else the database.
    std::string driver_schema() const;
    // The engine's check of the texts an INSERT copy of this table's rows writes.
    grid::WriteCheck write_check() const;
    // What the grid's copies write into `table` with: the engine's checks and statement limit.
    grid::CopyTable copy_table(std::string table) const;
    // The tab's entry in the shared structure cache.
    SchemaKey structure_key() const;
    bool loading() const { return loading_; }

    // Staged edits: typed into the grid or set by its menus, written by Commit with the engine's
    // row edits.
    std::size_t pending_count() const;
    // The staged edits and the structure view's draft changes together: what a reload or a
    // close would drop.
    std::size_t staged_count() const;
    bool committing() const;
    bool editable() const;
    void commit();
    void discard();
    // The connection's write protection, read at each commit so a change counts at once; none
    // when the connection's profile is unknown (every commit is then shown first). Without a
    // source (a tab on its own) commits run at once.
    using ProtectionSource = std::function<std::optional<storage::WriteProtection>()>;
    void set_write_protection_source(ProtectionSource source);

    // Runs `go_on` now when nothing is staged, else once the user agrees to drop the edits.
    void guarded(std::function<void()> go_on);

    // Data (the grid) or, for a collection, JSON (one card per document). Leaving JSON applies
    // the document being edited, or drops it with a notice when it does not parse.
    ViewMode view_mode() const { return view_mode_; }
    // The mode shows the rows (Data, JSON or Tree), not the structure or a collection's pages.
    bool rows_view() const;
    bool switch_view_mode(ViewMode mode);
    JsonCardsView* cards() const;
    // A collection's Indexes and Validation pages (none for other tables).
    mongo_admin::MongoIndexesPage* indexes_page() const { return indexes_page_; }
    mongo_admin::MongoValidationPage* validation_page() const { return validation_page_; }
    grid::documents::DocumentTreeView* tree() const;
    // The Structure mode's view, made when first shown or asked for and kept for the tab's life.
    structure::StructureView* structure_view();
    // That view if it was made; none before.
    const structure::StructureView* made_structure_view() const { return structure_view_; }
    // A click on a card: selects the row; with `may_edit`, opens its document in the editor.
    void open_json_card(std::size_t row, bool may_edit);
    // Stages the document being edited (the error shown in the card when it has one).
    grid::documents::DocumentApply apply_json_edit();
    // Whether the document open in the JSON view holds a change not yet staged.
    bool json_edit_changed() const;

    // The structure view's events. ApplyRequested answers false (and says why) while data edits
    // are staged: their rows and columns would point at other cells after the change; while the
    // statements run nothing is staged. Applied reloads the structure and the first page.
    bool on_structure_event(StructureEvent event, const std::string& statement = {});

    const std::unordered_set<std::string>& hidden_columns() const { return hidden_columns_; }
    // The grid's current row for the details panel.
    std::optional<RowDetail> row_detail() const;
    // Successful commits since the tab opened: the details panel reads the table's sizes again
    // after each.
    std::uint64_t commit_count() const { return commit_count_; }
    // The details panel's hand-offs. Each acts only while the grid's current row is still `row`
    // and editable (the tab says why not): typed text staged as the grid's editor would stage it;
    // a value put back exactly (none: a new row's cell takes its default again); the loaded value
    // put back; the large editor opened on the cell.
    void stage_text_from_details(std::size_t row, std::size_t column, const std::string& text);
    void set_cell_from_details(std::size_t row, std::size_t column,
                               std::optional<db::driver::CellValue> value);
    void revert_cell(std::size_t row, std::size_t column);
    void open_cell_editor_for_details(std::size_t row, std::size_t column);

  signals:
    void page_shown();
    void count_shown();
    void structure_shown();
    // The structure editor changed the table on the server.
    void structure_applied();
    // Staged edits were added, dropped or written; the JSON view's typed document turned changed.
    void changes_staged();
    // A foreign-key cell asks for the rows it points at.
    void open_referenced(const ReferencedRows& rows);
    // A statement to open in a new query tab of the connection.
    void open_query(const QString& title, const QString& text);
    // The current row, the rows, the staged edits or the view changed.
    void detail_changed();

  private:
    void build_parts();
    void connect_parts();
    void install_actions();
    void on_cell_action(std::uint8_t code, std::size_t row, std::size_t column);
    void row_command(grid::RowMenuCommand command);
    void set_null_in_editor();
    void jump_to_reference(std::size_t row, std::size_t column);
    void on_structure(db::driver::TableDescription description);
    void install_column_types();
    void set_edit_target();
    bool read_only_connection() const;
    editing::CommitGate commit_gate();
    bool commit_check();
    bool refuse_read_only_commit();
    // May the rows or documents be edited now; with `explain`, a notice says why not.
    bool edit_guard(bool explain);
    EditState edit_state() const;
    // The editor's step of an edit: false, with the notice that says why, when it may not go on.
    bool check_edit(editing::EditStep step, std::size_t row, std::size_t column);
    // Shows the refusal's notice; false when there is none.
    bool refused(const std::optional<EditRefusal>& refusal);
    // The Discard command of the rows' views: the staged row edits dropped with a notice (the
    // structure's draft stays); with nothing staged it only closes the in-grid editor. Nothing
    // while a commit runs.
    void discard_changes();
    void notify(kit::ToastKind kind, const QString& text);
    void show_status();
    void show_error(const QString& error);
    void show_columns_menu();
    // The rows may have changed or the filter did: a running count is dropped, the count unknown.
    void forget_count();
    void set_column_hidden(const std::string& column, bool hidden);
    void export_table();
    void refresh_cards();
    // The chips of the filter in force, shown while the bar is hidden.
    void refresh_summary();
    // Points the Indexes or Validation page at this tab's collection.
    void open_collection_page(ViewMode mode);
    void build_structure_view();
    void keep_bottom_bar_last();
    void target_structure_view();
    // `was_empty`: the load began over an empty grid. Such a first page that arrives while the
    // structure loads is parked until the structure arrives or 150 ms pass, so that it draws
    // with the table's column types.
    void on_page(std::uint64_t ticket, bool keep_view, bool was_empty,
                 db::driver::DbResult<db::driver::QueryResult> result);
    // Shows the parked page, if it is still the newest load's.
    void apply_parked_page();

    std::shared_ptr<db::driver::Driver> driver_;
    StructureCache structure_;
    TableTabModel model_;
    FilterBar* filter_bar_ = nullptr;
    kit::motion::Animated* filter_box_ = nullptr;  // the bar inside its appear motion
    FilterSummaryStrip* summary_strip_ = nullptr;
    TableNotices* notices_ = nullptr;
    ViewStack* views_ = nullptr;
    kit::ErrorPanel* load_error_ = nullptr;  // in place of the rows after a failed load
    // An empty first page in the document views: the table's or the filter's empty text.
    status_bar::EmptyState* no_documents_ = nullptr;
    grid::DataGrid* grid_ = nullptr;
    editing::GridEditor* editor_ = nullptr;
    std::unique_ptr<DocumentViews> documents_;
    mongo_admin::MongoIndexesPage* indexes_page_ = nullptr;
    mongo_admin::MongoValidationPage* validation_page_ = nullptr;
    structure::StructureView* structure_view_ = nullptr;
    BottomBar* bottom_ = nullptr;
    std::uint64_t rows_shown_ = 0;
    bool loading_ = false;
    struct ParkedPage {
        std::uint64_t ticket = 0;
        bool keep_view = false;
        db::driver::DbResult<db::driver::QueryResult> result;
    };
    std::optional<ParkedPage> parked_;
    bool filter_bar_visible_ = false;
    bool load_failed_ = false;
    bool page_loaded_ = false;
    bool counting_ = false;
    std::optional<QString> count_error_;
    bool keep_error_through_reload_ = false;
    std::uint64_t commit_count_ = 0;
    // Hidden columns follow the table across pages, filters and reloads.
    std::unordered_set<std::string> hidden_columns_;
    QElapsedTimer load_clock_;
    std::vector<std::string> key_columns_;
    ProtectionSource protection_;
    std::vector<std::string> read_only_columns_;
    std::vector<std::string> generated_columns_;
    std::optional<std::string> engine_;
    ViewMode view_mode_ = ViewMode::Data;
};

}  // namespace velmo::ui::content::table_tab
