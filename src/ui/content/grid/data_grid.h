#pragma once

// The data grid as a result area or a table tab shows it: one widget holding the view, the model
// over a moved-in result, the context menus and the copies. Its owner installs results with
// `set_result`, reads and sets switches on `state()` and hears the commands the grid does not run
// itself (editing, filtering, row staging) through the two request signals.
//
//   auto* grid = new grid::DataGrid(parent);
//   grid->set_result(std::move(result_set), {.dialect = driver->dialect()});
//   connect(grid, &grid::DataGrid::cell_action_requested, owner, &Owner::on_cell_action);

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/copy_gather.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/page_install.h"
#include "ui/content/grid/selection.h"
#include "ui/kit/background_task.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmo::ui::content::grid {

class GridModel;
class GridView;
class SuggestionList;

struct GridOptions {
    db::driver::SqlDialect dialect = db::driver::kDialectPostgres;
    // The copies as SQL write floats as their bytes (a ClickHouse server that reads float text
    // inexactly).
    bool floats_as_bytes = false;
    bool row_numbers = true;
    bool range_selection = true;
    // The table rows came from; INSERT copies need it.
    CopyTable table;
};

// Copies of more cells than this run in the background, with progress and cancel.
inline constexpr std::size_t kBackgroundCopyCells = 5000;

class DataGrid : public QWidget {
    Q_OBJECT

  public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // Installs a result (moved in, never copied): widths computed, selection and scroll reset.
    void set_result(ResultSet&& result, GridOptions options = {});
    void set_result(std::shared_ptr<ResultSet> result, GridOptions options = {});
    // A table tab's page: with `keep_view` (a refresh) the selection, cursor and scroll position
    // follow the rows by primary key; otherwise the grid starts afresh. Widths are kept when the
    // page has as many columns as before.
    void install_page(LoadedPage page, bool keep_view);
    // The same result's rows as changed in place (committed edits folded in): options, widths,
    // column types, hidden columns and sort stay, and the selection and scroll follow the rows.
    void replace_rows(ResultSet&& rows);
    // A new last column: `fill` in every loaded row, unset in the inserted rows. Returns its
    // index. The document views add a field no document of the page had this way.
    std::size_t append_column(const std::string& name, const CellValue& fill);
    // Hands the shown rows back (moved out when no background work still reads them, else a
    // copy) and leaves the grid empty.
    ResultSet take_result();
    // Empties the grid; with `awaiting` it shows that a result is on its way.
    void clear(bool awaiting = false);

    GridState& state();
    const GridState& state() const;
    const GridOptions& options() const { return options_; }
    // The table the rows came from, for INSERT copies of pages installed without options.
    void set_copy_table(CopyTable table) { options_.table = std::move(table); }
    // The dialect of pages installed without options: their copies and literals are its SQL.
    // `floats_as_bytes`: a ClickHouse server that reads float text inexactly.
    void set_dialect(db::driver::SqlDialect dialect, bool floats_as_bytes = false);
    GridView* view() const { return view_; }
    GridModel* model() const { return model_; }
    // The state's rows, columns or hidden columns changed: re-read them.
    void reload();
    // Only the look changed (staging, selection, the editing cell's suggestions): repaint.
    void repaint_cells();
    // Room under the rows for a bar that floats over the grid's bottom edge, so no row can sit
    // behind it.
    void set_bottom_room(int pixels);
    // The completions under the open cell editor (`state().suggestions`); hidden without any.
    SuggestionList* suggestion_list() const { return suggestion_list_; }

    // The copies the menus and keys run.
    void copy_selection();
    // The grid's copy and selection keys on another view of its rows (a collection's JSON cards
    // or tree): they act on the grid's selection there too.
    void attach_keys(QWidget* widget);
    void copy_range(RangeCopy form);
    void copy_rows(CopyFormat format, const CopyRows& rows);
    void copy_cell_literal(std::size_t row, std::size_t column);
    // True while a background copy or sort runs.
    bool busy() const;
    void cancel_background();
    // The statistics line last announced by selection_summary_changed.
    const QString& summary() const { return summary_; }

    // The menus as they open on a right click (shown by the view; tests call them directly).
    void open_cell_menu(std::size_t row, std::size_t column, QPoint global);
    void open_row_menu(std::size_t row, QPoint global);

  signals:
    // Commands the owner runs: row staging, cell edits, filters, jumps.
    void row_action_requested(RowMenuCommand command, CopyFormat format, std::size_t row);
    void cell_action_requested(CellActionCode code, std::size_t row, std::size_t column);
    // A text went to the clipboard, as the bytes it holds (and its label, empty for plain
    // copies).
    void copied(const QByteArray& text, const QString& label);
    // The statistics line of the cell range ("Count 3 · Sum 6 · ..."), empty without a range;
    // also sent when the number of selected rows changed.
    void selection_summary_changed(const QString& summary);
    // New rows replaced the old with the place kept: where each old row went by its key, nothing
    // for a row that is gone.
    void rows_moved(const std::vector<std::optional<std::size_t>>& moved);

  private:
    struct KeptPlace {
        std::vector<RowKey> keys;
        std::optional<selection::Cell> cursor;
        int vertical = 0;
        int horizontal = 0;
        std::set<std::size_t> rows;
        std::optional<std::size_t> anchor;
    };
    KeptPlace capture_place() const;
    void restore_place(const KeptPlace& place);
    void install_handlers();
    void start_widths();
    // Small copies run at once, large ones (and those that ask the engine) in the background.
    void run_copy(CopyBuild build, std::optional<std::string> label, std::size_t cells,
                  std::size_t rows, bool background = false);
    // Puts the text on the clipboard, or shows why a copy was refused.
    void finish_copy(CopiedBytes text, std::optional<std::string> label);
    void update_summary();
    void place_suggestions();
    void show_progress(const QString& text, std::size_t total);
    void hide_progress();
    void handle_row_action(RowMenuCommand command, CopyFormat format, std::size_t row);
    void handle_cell_action(CellActionCode code, std::size_t row, std::size_t column);

    GridModel* model_;
    GridView* view_;
    QWidget* progress_bar_;
    QLabel* progress_label_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    GridOptions options_;
    std::shared_ptr<ResultSet> owned_;  // the shown rows, for take_result
    kit::TaskSlot widths_task_;
    double widths_scale_ = 1.0;  // the text scale the widths were measured at
    kit::TaskSlot background_task_;
    kit::TaskSlot summary_task_;
    std::shared_ptr<std::atomic<bool>> summary_cancel_;
    QString summary_;
    std::size_t summary_rows_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    std::shared_ptr<std::atomic<std::size_t>> progress_done_;
    std::size_t progress_total_ = 0;
    QTimer* progress_timer_;
    SuggestionList* suggestion_list_;
};

}  // namespace velmo::ui::content::grid
