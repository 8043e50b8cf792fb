/*
 * Turns a result set into a widget with selection, sorting requests, context menus and copies,
 * while the rows and the selection live in the model's GridState. Results enter through
 * set_result, install_page or replace_rows, which hand the rows to the model, settle the column
 * widths and then either reset the user's place or carry it over by row key. Copies are expressed
 * as builds that run_copy executes at once or on a snapshot in the background, and finish_copy
 * puts the outcome on the clipboard. Measuring, copying and counting each have their own task
 * slot, so cancelling one leaves the others running. Commands the grid does not run itself leave
 * as signals.
 */
#include "ui/content/grid/data_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "db/sql/sql_literal.h"
#include "lib/i18n.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/context_menu.h"
#include "ui/content/grid/grid_headers.h"
#include "ui/content/grid/grid_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/selection_stats.h"
#include "ui/content/grid/suggestion_list.h"
#include "ui/kit/copy.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::grid {

namespace {

using kit::q;

}  // namespace

// The timer polls the background job's counter every 100 ms instead of the job signalling each
// row, so the worker touches an atomic and no widget.
DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent),
      model_(new GridModel(this)),
      view_(new GridView(model_, this)),
      progress_bar_(new QWidget(this)),
      progress_label_(new QLabel(progress_bar_)),
      progress_(new QProgressBar(progress_bar_)),
      cancel_(new QPushButton(progress_bar_)),
      progress_timer_(new QTimer(this)),
      suggestion_list_(new SuggestionList(view_->viewport())) {
    connect(suggestion_list_, &SuggestionList::picked, this, [this](std::size_t index) {
        if (state().on_suggestion_pick) state().on_suggestion_pick(index);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    auto* bar = new QHBoxLayout(progress_bar_);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->addWidget(progress_label_);
    bar->addWidget(progress_, 1);
    bar->addWidget(cancel_);
    cancel_->setText(q(lib::i18n::t("common.cancel")));
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    layout->addWidget(progress_bar_);
    progress_bar_->hide();
    connect(cancel_, &QPushButton::clicked, this, &DataGrid::cancel_background);
    progress_timer_->setInterval(100);
    connect(progress_timer_, &QTimer::timeout, this, [this] {
        // The counter is null until the first background copy, and a total of 0 would divide by
        // zero. The bar runs from 0 to 1000: with 10000 of 40000 rows done it shows 1000 * 10000 /
        // 40000 = 250. The min keeps it within the range if the counter passes the total.
        if (progress_done_ && progress_total_ > 0)
            progress_->setValue(static_cast<int>(
                1000 * std::min(progress_done_->load(), progress_total_) / progress_total_));
    });

    attach_keys(view_);

    connect(view_, &GridView::cell_menu_requested, this,
            [this](std::size_t row, std::size_t column, QPoint global) {
                open_cell_menu(row, column, global);
            });
    connect(view_, &GridView::selection_changed, this, &DataGrid::update_summary);
    // A text size chosen while the grid is open grows or shrinks its fitted widths; dragged
    // widths stay. The fit is linear in the scale, so no pass over the rows is needed.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        const double scale = kit::text_scale();
        if (scale == widths_scale_) return;
        // The factor is relative to the last scale applied: from 1.0 to 1.25 it is 1.25, and from
        // there to 1.5 it is 1.2. So widths_scale_ has to be updated with every rescale, or the
        // next change would multiply twice. Widths still being measured are corrected against the
        // same field in start_widths.
        rescale_widths(state(), static_cast<float>(scale / widths_scale_));
        widths_scale_ = scale;
        if (state().column_count() > 0) view_->apply_widths();
    });
    connect(
        view_->row_header(), &RowNumberHeader::row_menu_requested, this,
        [this](int row, QPoint global) { open_row_menu(static_cast<std::size_t>(row), global); });
    connect(view_->column_header(), &ColumnHeader::sort_clicked, this, [this](int section) {
        GridState& s = state();
        // A header section is a position among the shown columns, so it is translated to the index
        // in the data before it names a column.
        const auto column = model_->data_column(section);
        if (!s.on_sort || !column || *column >= s.column_count()) return;
        // The cycle: unsorted -> descending -> ascending -> unsorted.
        const std::string& name = s.columns()[*column];
        // Starts as descending, which is also what a click on a column other than the sorted one
        // gives. Clicking "id" three times asks for descending, then ascending, then no sort.
        std::optional<GridSort> next = GridSort{name, true};
        if (s.sort && s.sort->column == name) {
            if (s.sort->descending)
                next = GridSort{name, false};
            else
                next.reset();
        }
        // The owner's reload updates the grid again, so it runs after this event.
        auto on_sort = s.on_sort;
        // The callback is copied because the reload may replace the one in the state while it
        // runs. With the grid as context object, the call is dropped if the grid is destroyed
        // first.
        QTimer::singleShot(0, this, [on_sort, next] { on_sort(next); });
    });
    install_handlers();
    view_->apply_widths();
}

DataGrid::~DataGrid() {
    cancel_background();
}

GridState& DataGrid::state() {
    return model_->state();
}

const GridState& DataGrid::state() const {
    return model_->state();
}

void DataGrid::install_handlers() {
    GridState& s = state();
    // The handlers are stored in the state, and background jobs copy the whole state, so a handler
    // can outlive the grid. The QPointer turns null when the widget goes, which makes a late call
    // do nothing.
    QPointer<DataGrid> self(this);
    s.on_copy = [self](RangeCopy form) {
        if (self) self->copy_range(form);
    };
    s.on_row_action = [self](RowMenuCommand command, CopyFormat format, std::size_t row) {
        if (self) self->handle_row_action(command, format, row);
    };
    s.on_cell_action = [self](CellActionCode code, std::size_t row, std::size_t column) {
        if (self) self->handle_cell_action(code, row, column);
    };
}

void DataGrid::set_result(ResultSet&& result, GridOptions options) {
    set_result(std::make_shared<ResultSet>(std::move(result)), std::move(options));
}

ResultSet DataGrid::take_result() {
    cancel_background();
    widths_task_.cancel();
    summary_task_.cancel();
    // The pointer is taken out before clear(), which overwrites owned_ with an empty result. It is
    // null after install_page, and the caller then gets an empty result.
    std::shared_ptr<ResultSet> rows = std::move(owned_);
    clear();
    if (!rows) return {};
    // Only this grid holds the rows once its model let go: they move out whole.
    if (rows.use_count() == 1) return std::move(*rows);
    // A background job that has not ended yet still reads these rows through its snapshot, so they
    // are copied rather than moved from under it.
    return *rows;
}

void DataGrid::attach_keys(QWidget* widget) {
    shortcuts::set_key_context(widget, "DataGrid");
    actions::on_action(widget, std::string(actions::data_grid::CopySelection),
                       [this](const actions::Action&) { copy_selection(); });
    // Each step is a row change followed by a column change: up is {-1, 0}, right is {0, 1}.
    const std::pair<std::string_view, std::pair<long, long>> extends[] = {
        {actions::data_grid::ExtendCellUp, {-1, 0}},
        {actions::data_grid::ExtendCellDown, {1, 0}},
        {actions::data_grid::ExtendCellLeft, {0, -1}},
        {actions::data_grid::ExtendCellRight, {0, 1}}};
    for (const auto& [name, by] : extends)
        actions::on_action(widget, std::string(name), [this, by](const actions::Action&) {
            view_->extend_by(by.first, by.second);
        });
}

void DataGrid::set_result(std::shared_ptr<ResultSet> result, GridOptions options) {
    cancel_background();
    // The grid and the model share one result. This second reference is what take_result later
    // hands back, so it is set before the pointer is moved into the model.
    owned_ = result;
    options_ = std::move(options);
    GridState& s = state();
    s.dialect = options_.dialect;
    s.floats_as_bytes = options_.floats_as_bytes;
    // Here the escape rule follows from the dialect, while install_page takes it from the page
    // itself.
    s.backslash_escapes = db::sql::reads_backslash_escapes(options_.dialect);
    s.row_numbers = options_.row_numbers;
    s.range_selection = options_.range_selection;
    s.awaiting_result = false;
    // The grid never orders rows itself: a sort is the owner's request (`on_sort`), which stays
    // across results; a grid without an owner's sort shows no sort control.
    s.sort.reset();
    model_->install(std::move(result));
    view_->reset_place();
    start_widths();
    // Besides announcing the new state, this stops a count still running over the previous rows.
    update_summary();
}

// Has to run before the model installs new rows, since the keys are read from the rows currently
// in the state.
DataGrid::KeptPlace DataGrid::capture_place() const {
    const GridState& s = state();
    return {row_keys(s),
            view_->cursor_cell(),
            view_->verticalScrollBar()->value(),
            view_->horizontalScrollBar()->value(),
            s.selected_rows,
            s.row_anchor};
}

void DataGrid::restore_place(const KeptPlace& place) {
    GridState& s = state();
    const auto mapping = map_rows_by_key(place.keys, row_keys(s));
    const auto& map = mapping.nearest;
    // These are still the old row numbers. remap_after_reload translates them through the map, so
    // the selection must not be used between the two steps.
    s.selected_rows = place.rows;
    s.row_anchor = place.anchor;
    selection::remap_after_reload(s, map);
    if (place.cursor) {
        // A cursor row beyond the captured keys has no mapping and is treated like a row that is
        // gone.
        const auto mapped = place.cursor->row < map.size() ? map[place.cursor->row] : std::nullopt;
        if (mapped && s.column_count() > 0) {
            // The column is clamped because the new rows may have fewer columns: a cursor at row
            // 7, column 4, whose row now sits at 5 in a grid of three columns, lands on row 5,
            // column 2.
            view_->set_cursor_cell({*mapped, std::min(place.cursor->column, s.column_count() - 1)});
        } else {
            view_->selectionModel()->clear();
        }
    }
    // The user sees what they saw, wherever the cursor row went.
    view_->verticalScrollBar()->setValue(place.vertical);
    view_->horizontalScrollBar()->setValue(place.horizontal);
    model_->repaint();
    update_summary();
    // The selection follows the nearest mapping, which may settle on a neighbour, but listeners
    // get the exact one, so they do not attach an old row's data to a different row.
    emit rows_moved(mapping.exact);
}

void DataGrid::install_page(LoadedPage page, bool keep_view) {
    cancel_background();
    GridState& s = state();
    const std::size_t old_columns = s.column_count();
    // Taken before the install, while the state still describes the old page. A page without rows
    // counts as having no columns.
    const bool same_width_count =
        s.column_widths.size() == (page.rows ? page.rows->column_count() : 0);
    std::optional<KeptPlace> place;
    // Without keep_view no place is captured, and the function later ends before restore_place, so
    // rows_moved is not emitted for a fresh page.
    if (keep_view) place = capture_place();
    auto widths = s.column_widths;
    auto sort = s.sort;

    owned_.reset();  // a page is shared with its tab, never handed back
    model_->install(std::move(page.rows));
    s.set_hidden_columns(std::move(page.hidden_columns));
    s.row_offset = page.offset;
    s.filter_active = page.filtered;
    s.backslash_escapes = page.backslash_escapes;
    s.awaiting_result = false;
    s.sort = sort;
    // The hidden columns were set after the install, so the model has to read the state again
    // before widths are applied to its columns.
    model_->reload();
    // Columns are matched by count, not by name: six old widths are reused for any page with six
    // columns. Otherwise the widths are measured anew.
    if (same_width_count && old_columns == s.column_count()) {
        s.column_widths = std::move(widths);
        view_->apply_widths();
    } else {
        start_widths();
    }
    if (!place) {
        view_->reset_place();
        update_summary();
        return;
    }
    restore_place(*place);
}

void DataGrid::replace_rows(ResultSet&& rows) {
    cancel_background();
    GridState& s = state();
    // Place, widths, sort, types and hidden columns are all read before the install and written
    // back after it, so they survive whatever the install does to the state.
    const KeptPlace place = capture_place();
    auto widths = s.column_widths;
    auto sort = s.sort;
    auto types = s.column_types();
    auto hidden = s.hidden_columns();
    const bool same_columns = rows.column_count() == s.column_count();
    owned_ = std::make_shared<ResultSet>(std::move(rows));
    model_->install(owned_);
    s.set_column_types(std::move(types));
    s.set_hidden_columns(std::move(hidden));
    s.sort = sort;
    model_->reload();
    if (same_columns) {
        s.column_widths = std::move(widths);
        view_->apply_widths();
    } else {
        start_widths();
    }
    restore_place(place);
    update_summary();
}

// Builds a new result one column wider and installs it through replace_rows, which keeps the
// user's place. With four columns the new one gets index 4 and every row becomes five cells wide.
// Without a result the grid ends up with this one column, no rows, and index 0 is returned.
std::size_t DataGrid::append_column(const std::string& name, const CellValue& fill) {
    cancel_background();
    GridState& s = state();
    std::vector<db::driver::ResultColumn> columns;
    if (s.result()) columns = s.result()->columns();
    columns.push_back({name, std::nullopt});
    const std::size_t column = columns.size() - 1;
    ResultSet rows(std::move(columns));
    if (const auto& current = s.result()) {
        for (std::size_t r = 0; r < current->row_count(); ++r) {
            auto out = rows.append_empty_row();
            const auto in = current->row(r);
            std::copy(in.begin(), in.end(), out.begin());
            // The copy above fills the cells before the last one, so the new cell is written
            // separately.
            out[column] = fill;
        }
    }
    // Inserted rows must be as wide as the columns before the grid reads them again. The cell
    // added by the resize is default-constructed, not given the fill value.
    for (auto& inserted : s.pending.inserted) inserted.resize(column + 1);
    replace_rows(std::move(rows));
    return column;
}

void DataGrid::set_bottom_room(int pixels) {
    const QMargins now = layout()->contentsMargins();
    if (now.bottom() == pixels) return;
    layout()->setContentsMargins(now.left(), now.top(), now.right(), pixels);
    // At once: a row scrolled to next must be placed in the smaller view.
    layout()->activate();
}

void DataGrid::set_dialect(db::driver::SqlDialect dialect, bool floats_as_bytes) {
    // Written to the options as well as the state: copies read the state now, and clear() installs
    // its empty result with the stored options, which would otherwise bring the old dialect back.
    options_.dialect = dialect;
    options_.floats_as_bytes = floats_as_bytes;
    GridState& s = state();
    s.dialect = dialect;
    s.floats_as_bytes = floats_as_bytes;
    s.backslash_escapes = db::sql::reads_backslash_escapes(dialect);
}

void DataGrid::clear(bool awaiting) {
    set_result(std::make_shared<ResultSet>(), options_);
    // Set after set_result, which turns the flag off.
    state().awaiting_result = awaiting;
    view_->viewport()->update();
}

// Needs the new result already in the state. Results up to kWidthsAtOnceRows are measured here,
// larger ones in a background task whose answer is checked before it is used.
void DataGrid::start_widths() {
    GridState& s = state();
    WidthInputs inputs = WidthInputs::from(s);
    widths_scale_ = kit::text_scale();
    if (s.loaded_rows() <= kWidthsAtOnceRows) {
        s.column_widths = compute_column_widths(inputs);
        view_->apply_widths();
        return;
    }
    // A large result opens at once with header widths; the measured widths follow.
    s.column_widths = header_column_widths(inputs);
    view_->apply_widths();
    auto result = s.result();
    // Read before the inputs are moved into the job below.
    const float measured_at = inputs.scale;
    widths_task_.run(
        this, [inputs = std::move(inputs)] { return compute_column_widths(inputs); },
        [this, result, measured_at](std::vector<float> widths) {
            GridState& now = state();
            // Compares the pointers, not the contents: widths measured for a result that has since
            // been replaced are dropped.
            if (now.result() != result) return;
            // The text size may have changed while the rows were measured.
            const auto scale = static_cast<float>(widths_scale_);
            // If the rows were measured at scale 1.0 and the text is now at 1.5, a width of 80
            // becomes 120. Kept widths are put in after this step, so they are not scaled with the
            // rest.
            if (scale != measured_at)
                for (float& width : widths) width *= scale / measured_at;
            // Columns the user sized meanwhile keep their width.
            for (std::size_t c = 0; c < widths.size() && c < now.column_count(); ++c) {
                const auto kept = now.kept_widths.find(now.columns()[c]);
                if (kept != now.kept_widths.end()) widths[c] = kept->second;
            }
            now.column_widths = std::move(widths);
            view_->apply_widths();
        });
}

void DataGrid::reload() {
    model_->reload();
    view_->apply_widths();
}

void DataGrid::repaint_cells() {
    model_->repaint();
    place_suggestions();
}

void DataGrid::place_suggestions() {
    const GridState& s = state();
    if (!s.editing || s.suggestions.empty()) {
        suggestion_list_->show_under({}, {}, std::nullopt);
        return;
    }
    // The rectangle is in viewport coordinates, which fit because the list is a child of the
    // viewport. The edited column is a data index and has to be mapped to the model's column
    // first.
    const QRect cell = view_->visualRect(
        model_->index(static_cast<int>(s.editing->first), model_->model_column(s.editing->second)));
    suggestion_list_->show_under(cell, s.suggestions, s.suggestion_highlight);
}

bool DataGrid::busy() const {
    return progress_bar_->isVisible();
}

// The job holds its own reference to the flag, so it can still see the request after the grid has
// moved on. The flag is not lowered again: each new background copy makes a fresh one, so an older
// job stays cancelled.
void DataGrid::cancel_background() {
    if (cancel_flag_) cancel_flag_->store(true);
    background_task_.cancel();
    hide_progress();
}

void DataGrid::show_progress(const QString& text, std::size_t total) {
    progress_label_->setText(text);
    progress_total_ = total;
    // A range of 0 to 0 makes QProgressBar show a busy indicator, used when the total is unknown.
    // Otherwise a fixed 1000 steps keep large row counts out of the bar's int range.
    progress_->setRange(0, total > 0 ? 1000 : 0);
    progress_->setValue(0);
    progress_bar_->show();
    progress_timer_->start();
}

void DataGrid::hide_progress() {
    progress_timer_->stop();
    progress_bar_->hide();
}

namespace {

// Wraps a text that is already complete in the type gather_copy returns, so both kinds of copy end
// in finish_copy.
CopiedBytes copied_bytes(const std::string& text) {
    kit::ClipboardText bytes;
    bytes.append(text);
    return std::move(bytes).finish();
}

}  // namespace

void DataGrid::run_copy(CopyBuild build, std::optional<std::string> label, std::size_t cells,
                        std::size_t rows, bool background) {
    // 100 rows of 50 columns make exactly 5000 cells and still run at once; one cell more goes to
    // the background. The direct path passes an empty control, so it has neither cancel nor
    // progress.
    if (!background && cells <= kBackgroundCopyCells) {
        finish_copy(gather_copy(build, state(), {}), std::move(label));
        return;
    }
    // Ends the previous background copy first, so two of them do not compete for the clipboard and
    // the progress bar.
    cancel_background();
    // The job reads a snapshot: the result is shared, never copied, and the UI may replace it.
    auto snapshot = std::make_shared<GridState>(state());
    cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
    progress_done_ = std::make_shared<std::atomic<std::size_t>>(0);
    // A small copy that only waits for the engine's answer ends before a bar would help.
    if (cells > kBackgroundCopyCells) show_progress(q(lib::i18n::t("table.copy.copying")), rows);
    // The job captures these shared pointers because CopyControl takes raw ones. They keep the
    // flag and counter alive even after a newer copy has replaced the members.
    auto cancel = cancel_flag_;
    auto done = progress_done_;
    background_task_.run(
        this,
        [snapshot, build = std::move(build), cancel, done]() -> CopiedBytes {
            return gather_copy(build, *snapshot, CopyControl{cancel.get(), done.get()});
        },
        [this, label = std::move(label), cancel](CopiedBytes text) mutable {
            hide_progress();
            // Cancel may be pressed after the job has built its text but before this callback
            // runs. The clipboard is then left alone.
            if (cancel->load()) return;
            finish_copy(std::move(text), std::move(label));
        });
}

void DataGrid::finish_copy(CopiedBytes text, std::optional<std::string> label) {
    if (!text) {
        // The clipboard keeps what it held: a copy that would change a value is no copy.
        if (!text.error().refusal.empty())
            kit::push_notification(
                window(), kit::make_notification(kit::ToastKind::Error, text.error().refusal));
        return;
    }
    std::optional<QString> what;
    if (label) what = QString::fromStdString(*label);
    const QByteArray held = kit::copy_utf8_with_notice_in_window(std::move(*text), what, window());
    emit copied(held, what.value_or(QString()));
}

void DataGrid::copy_selection() {
    const GridState& s = state();
    const auto cursor = view_->kit_cursor();
    const std::size_t cells = selection_copy_cells(s, cursor);
    // Both ends of the range are included: rows 5 to 9 give 9 - 5 + 1 = 5. The cell count decides
    // where the copy runs, the row count is the total for the progress bar.
    const std::size_t rows =
        s.range ? s.range->bottom() - s.range->top() + 1 : s.selected_rows.size();
    run_copy(selection_copy(cursor), std::nullopt, cells, rows);
}

void DataGrid::copy_range(RangeCopy form) {
    const GridState& s = state();
    if (!s.range) return;
    // The end is exclusive: rows 5 to 10 are five rows, and with three columns the copy counts as
    // 15 cells.
    const auto [first, end] = selection::block_rows(s, *s.range);
    const std::size_t rows = end - first;
    const std::size_t cells = rows * selection::block_columns(s, *s.range).size();
    run_copy(range_copy(form), range_copy_label(form), cells, rows);
}

void DataGrid::copy_rows(CopyFormat format, const CopyRows& rows) {
    // At least one cell is counted per row, so a grid without columns still weighs a large number
    // of rows.
    const std::size_t cells = rows.size() * std::max<std::size_t>(1, state().column_count());
    // Copied by value into the build, since the owner may set another table while the job runs.
    CopyTable table = options_.table;
    // Asking the engine about the values may wait on the server: never on the UI thread.
    const bool asks_engine = format == CopyFormat::Insert && (table.check || table.statement_limit);
    run_copy(
        [format, rows, table](const GridState& st, const CopyControl& control) {
            return rows_copy_text(st, format, rows, table, control);
        },
        copy_format_label(format), cells, rows.size(), asks_engine);
}

void DataGrid::copy_cell_literal(std::size_t row, std::size_t column) {
    const GridState& s = state();
    WriteCheck check = literal_write_check(s.dialect, options_.table.check);
    // Asking the engine about the value may wait on the server: never on the UI thread.
    const bool asks_engine = static_cast<bool>(check);
    run_copy(
        [row, column, check = std::move(check)](const GridState& st, const CopyControl&) {
            // One cell stays under the background limit, so only the need to ask the engine moves
            // this copy off the UI thread, and it shows no progress bar.
            return cell_literal_text(st, row, column, check);
        },
        lib::i18n::t(s.query_result ? "query.editing.sql_literal" : "table.cell.sql_literal_noun"),
        1, 1, asks_engine);
}

void DataGrid::handle_row_action(RowMenuCommand command, CopyFormat format, std::size_t row) {
    const GridState& s = state();
    if (command == RowMenuCommand::Copy) {
        // The clicked row alone does not decide what is copied: row_command_targets works out the
        // rows from it and the state.
        copy_rows(format, CopyRows::of(selection::row_command_targets(s, row)));
        return;
    }
    if (command == RowMenuCommand::CopyPage) {
        // A page is copied as JSON or CSV, so any format other than Json falls back to Csv.
        copy_rows(format == CopyFormat::Json ? CopyFormat::Json : CopyFormat::Csv,
                  CopyRows::run(0, s.row_count()));
        return;
    }
    emit row_action_requested(command, format, row);
}

void DataGrid::handle_cell_action(CellActionCode code, std::size_t row, std::size_t column) {
    const GridState& s = state();
    switch (static_cast<CellMenuAction>(code)) {
        case CellMenuAction::Copy:
            // With a range of several cells, Copy takes the whole range. Without one, or with a
            // range of a single cell, it takes the clicked cell.
            if (s.range && !s.range->single()) {
                copy_range(RangeCopy::Copy);
            } else {
                finish_copy(copied_bytes(cell_text(s, row, column)), std::nullopt);
            }
            return;
        case CellMenuAction::CopyAsSqlLiteral:
            copy_cell_literal(row, column);
            return;
        case CellMenuAction::CopyColumnName:
            if (column < s.column_count())
                finish_copy(copied_bytes(s.columns()[column]),
                            lib::i18n::t(s.query_result ? "query.editing.column_name"
                                                        : "table.cell.column_name_noun"));
            return;
        default:
            // Codes the grid does not handle go to the owner unchanged, including ones added to
            // the menu later.
            emit cell_action_requested(code, row, column);
    }
}

void DataGrid::update_summary() {
    // The flag asks a running count to stop early, and cancelling the slot keeps its result from
    // being published over the newer selection.
    if (summary_cancel_) summary_cancel_->store(true);
    summary_task_.cancel();
    const GridState& s = state();
    auto publish = [this](std::optional<SelectionStats> stats) {
        const QString text =
            stats ? QString::fromStdString(selection_stats_line(*stats)) : QString();
        // The owner shows the selected rows beside the line: a change of either is news.
        const std::size_t rows = state().selected_rows.size();
        // Repaints and reloads call this often, so the owner hears of it only when the line or the
        // number of selected rows differs from the last announcement.
        if (text == summary_ && rows == summary_rows_) return;
        summary_ = text;
        summary_rows_ = rows;
        emit selection_summary_changed(summary_);
    };
    if (!s.range || s.range->single()) {
        publish(std::nullopt);
        return;
    }
    const auto [first, end] = selection::block_rows(s, *s.range);
    // 2000 rows of three columns are 6000 cells and are counted in the background. Until that
    // count arrives the previous line stays in place.
    if ((end - first) * selection::block_columns(s, *s.range).size() <= kBackgroundCopyCells) {
        publish(selection_stats(s, nullptr, StatsRead::Painted));
        return;
    }
    // A large range is counted off the UI thread; a newer selection drops the older count.
    auto snapshot = std::make_shared<GridState>(s);
    summary_cancel_ = std::make_shared<std::atomic<bool>>(false);
    auto cancel = summary_cancel_;
    summary_task_.run(
        this, [snapshot, cancel] { return selection_stats(*snapshot, cancel.get()); },
        [publish](std::optional<SelectionStats> stats) { publish(stats); });
}

void DataGrid::open_cell_menu(std::size_t row, std::size_t column, QPoint global) {
    QMenu menu(this);
    fill_cell_context_menu(&menu, state(), row, column);
    // A menu that got no entries is not opened, so the right click then shows nothing.
    if (!menu.isEmpty()) menu.exec(global);
}

void DataGrid::open_row_menu(std::size_t row, QPoint global) {
    QMenu menu(this);
    fill_row_context_menu(&menu, state(), row);
    if (!menu.isEmpty()) menu.exec(global);
}

}  // namespace velmo::ui::content::grid
