/*
 * Builds the tab's toolbar and its three pages (loading, error, grid), and drives them from one
 * set of state: the listed rows, the sort, the search text, the internal-row switch and the last
 * error. A refresh fetches the rows off the UI thread, sorts them, filters them into the grid's
 * model and then renders the toolbar, the page and the column widths. A search, a header click or
 * the internal-row switch enters the same path at the filter, so none of them asks the server. A
 * cancel or kill is checked again when chosen, may ask first, runs in the background and ends in a
 * new refresh.
 */
#include "ui/content/processes_tab/process_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "db/driver/driver.h"
#include "db/sql/param_binding.h"
#include "ui/content/processes_tab/process_grid.h"
#include "ui/content/processes_tab/sort_hint_header.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/header_label.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/toolbar_row.h"
#include "ui/kit/weighted_row.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::process_tab {

namespace {

// In seconds; set_auto_refresh() turns them into the timer's milliseconds, so 10 becomes 10000.
constexpr std::uint64_t kAutoRefreshChoices[] = {2, 5, 10};

constexpr int kSearchWidth = 280;  // at the default text size
constexpr int kLeastSearchWidth = 100;

// The toolbar's counts: muted, in small text.
void make_small_muted(QLabel* label) {
    kit::use_theme_sheet(
        label, [] { return QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")); });
    kit::follow_rem_font(label, 0.875);
}

}  // namespace

// The widgets must all exist before the refresh() at the end, which renders them at once.
// last_shown_ starts at the time of creation, so a tab that is never shown still has two intervals
// before its ticks stop asking the server.
ProcessTab::ProcessTab(ProcessTabContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), last_shown_(std::chrono::steady_clock::now()) {
    // A driver without an SQL dialect is taken as MongoDB. With no driver at all mongo_ stays
    // false, so the tab is laid out without the internal-row box and its first load ends in an
    // error.
    if (context_.driver) {
        dialect_ = context_.driver->dialect();
        mongo_ = dialect_ == db::driver::kDialectNone;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar_ = toolbar;
    toolbar->setObjectName("process-toolbar");
    // The buttons and the search at the left, the counts at the right; where the search would
    // be squeezed below its least width, the counts take a line of their own below.
    auto* line = new kit::WeightedRow;
    toolbar->setLayout(line);
    line->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* counts = new QHBoxLayout;
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(6);
    line->add_layout(row, 1);
    line->add_layout(counts, 0);
    line->stack_when_short();
    refresh_ = new kit::Button(kit::ButtonStyle::Ghost, {}, toolbar);
    refresh_->setObjectName("process-refresh");
    refresh_->set_icon_path("icons/refresh-cw.svg");
    refresh_->set_compact(true);
    shortcuts::set_tooltip_naming_key(refresh_, "admin.process_tab.refresh_shortcut",
                                      "data.refresh");
    // Clicks during a load are dropped here and ticks in tick(); refresh() has no such check
    // itself, so the reload after a kill starts even while an older load runs.
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (!loading_) refresh();
    });
    row->addWidget(refresh_);

    auto_button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, toolbar);
    auto_button_->setObjectName("process-auto-refresh");
    auto_button_->set_icon_path("icons/clock.svg");
    auto_button_->set_compact(true);
    auto_menu_ = new QMenu(auto_button_);
    auto_menu_->setObjectName("process-auto-refresh-menu");
    // Filled anew at each opening, so the check mark follows the present interval; before the
    // first opening the menu is empty.
    connect(auto_menu_, &QMenu::aboutToShow, this, [this] {
        auto_menu_->clear();
        auto add = [this](const QString& label, std::optional<std::uint64_t> seconds) {
            QAction* action = auto_menu_->addAction(kit::plain_label(label));
            action->setCheckable(true);
            // Compares two optionals: the "off" item carries none and is checked while no interval
            // is set, and the item for 5 is checked when the interval is 5.
            action->setChecked(auto_refresh_secs_ == seconds);
            connect(action, &QAction::triggered, this,
                    [this, seconds] { set_auto_refresh(seconds); });
        };
        add(kit::tr("admin.process_tab.auto_refresh_disable"), std::nullopt);
        for (const auto seconds : kAutoRefreshChoices)
            add(kit::tr("admin.process_tab.every_seconds", {{"seconds", seconds}}), seconds);
    });
    auto_button_->setMenu(auto_menu_);
    row->addWidget(auto_button_);

    search_ = new kit::ToolbarSearch(toolbar);
    search_->setObjectName("process-search");
    search_->setPlaceholderText(kit::tr("admin.process_tab.search_process_list"));
    search_->set_width(kit::scaled_px(kSearchWidth));
    search_->setClearButtonEnabled(true);
    // apply_filter() reads grid_ and model_, which are made further down, so nothing may change
    // the search text before they exist.
    connect(search_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    row->addWidget(search_);

    // Made on MongoDB only; elsewhere internal_ stays null, which set_show_internal() has to allow
    // for.
    if (mongo_) {
        internal_ = new QCheckBox(kit::tr("admin.process_tab.show_internal"), toolbar);
        internal_->setObjectName("process-show-internal");
        connect(internal_, &QCheckBox::toggled, this, [this](bool on) { set_show_internal(on); });
        row->addWidget(internal_);
    }
    row->addStretch(1);
    count_ = new QLabel(toolbar);
    count_->setObjectName("process-count");
    make_small_muted(count_);
    counts->addWidget(count_);
    hidden_ = new QLabel(toolbar);
    hidden_->setObjectName("process-hidden-count");
    make_small_muted(hidden_);
    counts->addWidget(hidden_);
    kit::use_theme_sheet(toolbar, [] {
        return QStringLiteral("#process-toolbar { border-bottom: 1px solid %1; }")
            .arg(kit::theme_css("border"));
    });
    column->addWidget(toolbar);

    content_ = new QStackedWidget(this);
    loading_page_ = new QWidget(content_);
    loading_page_->setObjectName("process-loading");
    (new QVBoxLayout(loading_page_))
        ->addWidget(
            status_bar::text_item(kit::tr("admin.process_tab.loading_process_list"), loading_page_),
            0, Qt::AlignCenter);
    content_->addWidget(loading_page_);

    error_view_ = status_bar::error_item(QString(), QStringLiteral("process-error-text"), content_);
    error_view_->setObjectName("process-error");
    content_->addWidget(error_view_);

    grid_ = new QTableView(content_);
    grid_->setObjectName("process-grid");
    // Reads sort_ at each call, so a new sort needs no hand-over. The model and the header get the
    // same function and thus agree on which columns offer a sort button.
    const auto offers_hint = [this](int column) {
        return kit::process_tab::offers_sort_button(sort_, column);
    };
    model_ = new ProcessModel(offers_hint, grid_);
    auto* sort_header = new SortHintHeader(offers_hint, grid_);
    // Must come before the horizontalHeader() settings and connections below, which apply to
    // whichever header is installed at that moment.
    grid_->setHorizontalHeader(sort_header);
    connect(sort_header, &SortHintHeader::sort_button_clicked, this,
            [this](int column) { click_header(column); });
    grid_->setModel(model_);
    grid_->setItemDelegate(new ProcessCellDelegate(grid_));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->setShowGrid(false);
    grid_->verticalHeader()->hide();
    // A QHeaderView set from outside is not clickable by default, and without this sectionClicked
    // would not be emitted.
    grid_->horizontalHeader()->setSectionsClickable(true);
    grid_->horizontalHeader()->setSortIndicatorShown(false);
    // fit_columns() sets the last column's width itself; a stretched last section would override
    // it.
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setHighlightSections(false);
    // Rows 1.85 rem high; set again once the new font is in, as the header's least height
    // follows the font and would keep a row from shrinking to a smaller size.
    kit::follow_text_size(grid_, [grid = grid_] {
        grid->verticalHeader()->setDefaultSectionSize(kit::rem_px(1.85));
    });
    // Kept through the restyle that follows a size change, which gives the header the
    // application's font back.
    kit::follow_font(grid_->horizontalHeader(),
                     [](const QFont& font) { return kit::header_label_font(font); });
    // Elsewhere on the header only the sorted column answers: it is the table's own control.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (kit::process_tab::table_sorted_column(sort_) == section) click_header(section);
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area this position is in the viewport's coordinates, hence indexAt() takes it
    // as it is and the viewport maps it to the screen. A click below the last row opens no menu.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = grid_->indexAt(at);
        if (!index.isValid()) return;
        grid_->selectRow(index.row());
        QMenu* menu = row_menu(index.row(), this);
        // The menu's parent is the tab, so without this one menu would be left behind for each
        // right-click until the tab goes. popup() returns at once, so the menu can't be deleted
        // here.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(grid_->viewport()->mapToGlobal(at));
    });
    // The statement column follows the grid's own width, known only once its layout ran.
    grid_->viewport()->installEventFilter(this);
    content_->addWidget(grid_);
    column->addWidget(content_, 1);

    timer_.setObjectName("process-auto-refresh");
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { render(); });
    refresh();
}

ProcessTab::~ProcessTab() = default;

// The rows after the search and the internal-row filter, while rows() gives the whole list; the
// contents change with each apply_filter().
const std::vector<ProcessRow>& ProcessTab::shown_rows() const {
    return model_->rows();
}

// Runs the listing in the load_ slot and applies the answer on the tab. The old rows are not
// cleared first, so the grid stays in view during a reload and the loading page appears only while
// there are no rows and no error.
void ProcessTab::refresh() {
    loading_ = true;
    render();
    load_.run(
        this,
        [driver = context_.driver]() -> db::driver::DbResult<std::vector<ProcessRow>> {
            // A missing driver takes the same way as a failed listing and ends on the error page.
            if (!driver) return std::unexpected(db::driver::DbError::connection("Not connected"));
            return driver->process_list();
        },
        [this](db::driver::DbResult<std::vector<ProcessRow>> listed) {
            loading_ = false;
            if (listed) {
                rows_ = std::move(*listed);
                // Sorted before the filter runs, as visible_rows() keeps the order it is given.
                sort_rows(rows_, sort_);
                error_.reset();
            } else {
                // rows_ keeps the last good list: the error page covers the grid, while the counts
                // still speak of those rows.
                error_ = listed.error().display();
            }
            apply_filter();
            // Sent last, so a listener finds the rows, the counts and the page already up to date.
            emit loaded();
        });
}

// Puts the matching rows into the model and finds the selected row again by its id, since its
// number may change. With ids 4, 7 and 9 and 7 selected in row 1, a search that hides 4 moves 7 to
// row 0, and row 0 is selected. If the search hides 7 itself, no row is selected again.
void ProcessTab::apply_filter() {
    const std::string needle = search_needle(search_->text().toStdString());
    // The internal filter is off for other servers, so an ordinary user who happens to be called
    // "__system" stays listed there.
    std::vector<ProcessRow> shown = visible_rows(rows_, needle, mongo_ && !show_internal_);
    // The id must be read before set_rows(), after which the old row number may point at another
    // session.
    std::optional<std::uint64_t> selected;
    if (const QModelIndex current = grid_->currentIndex();
        current.isValid() && current.row() < static_cast<int>(model_->rows().size()))
        selected = model_->rows()[static_cast<std::size_t>(current.row())].id;
    // Keeps the current cell's column too, so the keyboard position doesn't jump sideways at each
    // refresh.
    const int keep_column = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 0;
    model_->set_rows(std::move(shown));
    if (selected) {
        const auto& rows = model_->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id != *selected) continue;
            const QModelIndex index = model_->index(static_cast<int>(i), keep_column);
            grid_->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            grid_->scrollTo(index);
            // Should an id occur twice, the first row that has it gets the selection.
            break;
        }
    }
    render();
}

void ProcessTab::set_show_internal(bool shown) {
    show_internal_ = shown;
    // setChecked() emits toggled, which calls this method again with the same value; by then the
    // box agrees, so the nesting ends after one step. show_internal_ is set first so that both
    // calls filter alike.
    if (internal_ && internal_->isChecked() != shown) internal_->setChecked(shown);
    apply_filter();
}

// Stopping first covers the "off" choice, which starts nothing. The milliseconds must fit an int,
// which holds for intervals up to about 2.1 million seconds.
void ProcessTab::set_auto_refresh(std::optional<std::uint64_t> seconds) {
    auto_refresh_secs_ = seconds;
    timer_.stop();
    if (seconds) timer_.start(static_cast<int>(*seconds * 1000));
    render();
}

// Ticks pass while a load runs, and while the tab has not been shown for two intervals: a tab
// nobody sees asks the server nothing.
void ProcessTab::tick() {
    if (loading_ || !auto_refresh_secs_) return;
    const auto now = std::chrono::steady_clock::now();
    // With an interval of 5 s, a hidden tab still loads on ticks less than 10 s after it was last
    // shown and skips those from 10 s on. The timer itself keeps running, so loading resumes with
    // the first tick after the tab is shown again.
    if (isVisible()) {
        last_shown_ = now;
    } else if (now - last_shown_ >= std::chrono::seconds(2 * *auto_refresh_secs_)) {
        return;
    }
    refresh();
}

// Showing the tab does not load by itself; it renews the time that tick() measures from and fits
// the columns to the size the tab has now.
void ProcessTab::showEvent(QShowEvent* event) {
    last_shown_ = std::chrono::steady_clock::now();
    QWidget::showEvent(event);
    fit_columns();
}

void ProcessTab::hideEvent(QHideEvent* event) {
    // Makes the two intervals count from the moment of hiding, not from the last tick or the time
    // the tab was opened.
    last_shown_ = std::chrono::steady_clock::now();
    QWidget::hideEvent(event);
}

void ProcessTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_columns();
}

// Only watches: the event goes on to the base class, and the viewport still handles its own
// resize.
bool ProcessTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::Resize) fit_columns();
    return QWidget::eventFilter(watched, event);
}

// The text of both toolbar labels in one string. Internal rows are counted over the whole list,
// before the search: with 12 rows listed, 3 of them internal and 4 left by the search, the counts
// passed on are 12, 4 and 3.
QString ProcessTab::count_text() const {
    const bool hide = mongo_ && !show_internal_;
    std::size_t hidden = 0;
    if (hide)
        for (const auto& row : rows_) hidden += is_internal(row) ? 1 : 0;
    return process_tab::count_text(rows_.size(), model_->rows().size(), hidden) +
           (hidden > 0 ? QStringLiteral(" ") + hidden_text(hidden) : QString());
}

// Brings the widgets in line with the state and changes none of the state itself, so it can be
// called after any change, also after a change of theme.
void ProcessTab::render() {
    refresh_->set_loading(loading_, QStringLiteral("icons/refresh-cw.svg"));
    // The toolbar's rem sizes, read again at every drawing; a second line where the counts
    // stand below.
    kit::size_growing_toolbar_row(toolbar_);
    search_->set_width(kit::scaled_px(kSearchWidth));
    search_->setMinimumWidth(kit::scaled_px(kLeastSearchWidth));
    auto_button_->setText(auto_refresh_secs_
                              ? kit::tr("admin.process_tab.auto_refresh_every_seconds",
                                        {{"seconds", *auto_refresh_secs_}})
                              : kit::tr("admin.process_tab.auto_refresh_off"));
    std::size_t hidden = 0;
    if (mongo_ && !show_internal_)
        for (const auto& row : rows_) hidden += is_internal(row) ? 1 : 0;
    count_->setText(process_tab::count_text(rows_.size(), model_->rows().size(), hidden));
    hidden_->setText(hidden_text(hidden));
    // A hidden label takes no spacing in the layout, while an empty one would still leave its gap.
    hidden_->setVisible(hidden > 0);
    // The error comes first, so it stays in view while a retry runs. A load that succeeds with no
    // rows shows the empty grid, not the loading page.
    if (error_) {
        error_view_->set_text(QString::fromStdString(*error_));
        content_->setCurrentWidget(error_view_);
    } else if (loading_ && rows_.empty()) {
        content_->setCurrentWidget(loading_page_);
    } else {
        content_->setCurrentWidget(grid_);
    }
    fit_columns();
}

// Measures the rows shown, not all that are listed, so a search may change the widths. The
// statement column is worked out last, from the viewport's width and the same rows and scale.
// Widths the user dragged are set anew at the next call.
void ProcessTab::fit_columns() {
    const auto& rows = model_->rows();
    const auto scale = static_cast<float>(kit::text_scale());
    for (int column = 0; column < 6; ++column)
        grid_->setColumnWidth(column, static_cast<int>(column_width(column, rows, scale)));
    const int statement = static_cast<int>(
        statement_width(static_cast<float>(grid_->viewport()->width()), rows, scale));
    if (grid_->columnWidth(6) != statement) grid_->setColumnWidth(6, statement);
}

// Reached from the header's sort button and from a click on the sorted column. A click on the
// column already sorted moves on to the next step of the table's own control; one on another
// column starts a sort there.
void ProcessTab::click_header(int column) {
    using namespace kit::process_tab;
    sort_ = table_sorted_column(sort_) == column ? after_table_sort_control(sort_)
                                                 : after_sort_button(sort_, column);
    auto* header = grid_->horizontalHeader();
    if (const auto sorted = table_sorted_column(sort_)) {
        // The indicator only draws the arrow: the view's own sorting is not switched on here, and
        // the rows are put in order by sort_rows() below.
        header->setSortIndicatorShown(true);
        header->setSortIndicator(*sorted, sort_.direction == SortDirection::Descending
                                              ? Qt::DescendingOrder
                                              : Qt::AscendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
    // The held rows are re-sorted in place, so equal keys keep the order of the previous sort.
    sort_rows(rows_, sort_);
    apply_filter();
}

// A row out of range gives an empty menu rather than null, so the caller can use and delete the
// result without a check.
QMenu* ProcessTab::row_menu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("process-row-menu");
    if (row < 0 || row >= static_cast<int>(model_->rows().size())) return menu;
    // The row as it is now: a refresh before the choice does not change what the action hits.
    const ProcessRow copy = model_->rows()[static_cast<std::size_t>(row)];
    // Read at each opening, so a changed profile counts at once. Without a callback there is no
    // protection level, as for a connection without a profile.
    const auto protection = context_.protection ? context_.protection() : std::nullopt;
    QPointer<ProcessTab> self(this);
    for (const auto& item : process_tab::row_menu(copy, dialect_, mongo_, protection)) {
        if (item.separator_before) menu->addSeparator();
        QAction* action = menu->addAction(kit::plain_label(item.label));
        action->setEnabled(item.enabled);
        action->setData(static_cast<int>(item.action));
        connect(action, &QAction::triggered, this, [self, copy, code = item.action] {
            // Waits for the next pass of the event loop, so that a dialog or a new tab is not
            // opened from inside the signal of a menu that is just closing. The tab may go in
            // between, hence the guarded pointer.
            QTimer::singleShot(0, self, [self, copy, code] {
                if (self) self->on_row_action(copy, code);
            });
        });
    }
    return menu;
}

// Copy and open do nothing for a row without a statement. Cancel and kill share one path and
// differ only in the action handed on.
void ProcessTab::on_row_action(const ProcessRow& row, ProcessAction action) {
    switch (action) {
        case ProcessAction::CopyQuery:
            if (row.statement)
                kit::copy_with_notice_in_window(QString::fromStdString(*row.statement),
                                                QStringLiteral("SQL"), kit::window_of(this));
            return;
        case ProcessAction::OpenInQueryTab:
            if (row.statement) emit open_in_query_tab(QString::fromStdString(*row.statement));
            return;
        case ProcessAction::CancelQuery:
        case ProcessAction::KillConnection: {
            // Asked again, as the profile may have changed since the menu was built and its items
            // enabled.
            const auto protection = context_.protection ? context_.protection() : std::nullopt;
            if (!process_tab::may_stop(row, mongo_, protection)) return;
            // With no level or with Off the kill runs at once; any other level that may_stop()
            // lets through asks first.
            if (!protection || *protection == storage::WriteProtection::Off) {
                run_kill(db::driver::ProcessTarget::of(row), action);
                return;
            }
            open_kill_confirmation(row, action);
            return;
        }
    }
}

bool ProcessTab::profile_is_mongo() const {
    return context_.profile_is_mongo && context_.profile_is_mongo();
}

// Gets a preview of what will run and then opens the dialog through `open`, either directly or as
// the end of a background task. Confirming passes the same target to run_kill().
void ProcessTab::open_kill_confirmation(const ProcessRow& row, ProcessAction action) {
    const std::uint64_t id = row.id;
    // The row as it was picked: a statement that ends while this asks is not the one cancelled.
    const auto target = db::driver::ProcessTarget::of(row);
    const bool mongo = profile_is_mongo();
    QPointer<ProcessTab> self(this);
    auto open = [self, id, target, action, mongo](QString preview) {
        // The preview may come from the background after the tab has closed; then no dialog opens.
        if (!self) return;
        danger_dialog::DangerDialogRequest request;
        request.statements = {std::move(preview)};
        request.preview_id = "kill-preview";
        request.cancel_label = kit::tr("admin.process_tab.back");
        request.confirm_style = kit::ButtonStyle::Danger;
        const std::string p0 = std::to_string(id);
        if (mongo) {
            request.title = kit::tr("admin.process_tab.confirm_kill_op", {{"p0", p0}});
            request.description = kit::tr("admin.process_tab.kill_op_description");
            request.confirm_label = kit::tr("admin.process_tab.kill_operation_btn");
        } else if (action == ProcessAction::KillConnection) {
            request.title = kit::tr("admin.process_tab.confirm_kill_connection", {{"p0", p0}});
            request.confirm_label = kit::tr("admin.process_tab.kill_connection_btn");
        } else {
            request.title = kit::tr("admin.process_tab.confirm_cancel_query", {{"p0", p0}});
            request.confirm_label = kit::tr("admin.process_tab.cancel_query_btn");
        }
        request.on_confirm = [self, target, action](QWidget*) {
            if (self) self->run_kill(target, action);
        };
        danger_dialog::build_danger_dialog(std::move(request), kit::window_of(self));
    };
    // This preview is made from the id alone, so it needs no driver: id 42 gives "db.killOp(42)".
    if (mongo) {
        open(QStringLiteral("db.killOp(%1)").arg(id));
        return;
    }
    // A MongoDB driver has no statement to show.
    if (dialect_ == db::driver::kDialectNone) {
        open(QString());
        return;
    }
    // The statement is the driver's; building it runs nothing, but driver calls stay off the UI
    // thread all the same.
    kit::run_in_background(
        this,
        [driver = context_.driver, dialect = dialect_, target,
         terminate = action == ProcessAction::KillConnection] {
            // Without a driver or a statement the preview is empty, and the dialog still opens
            // with its title and buttons.
            if (!driver) return QString();
            // The statement that runs, guarded by the row's marks, is the one approved.
            auto statement = driver->kill_statement(target, terminate);
            if (!statement) return QString();
            return QString::fromStdString(db::sql_params::inline_params(dialect, *statement));
        },
        std::move(open));
}

// Sends the stop without asking or checking; on_row_action() and the dialog come before it.
// Everything the worker needs is copied in, so it does not touch the tab.
void ProcessTab::run_kill(const db::driver::ProcessTarget& target, ProcessAction action) {
    const std::uint64_t id = target.id;
    const bool kill_connection = action == ProcessAction::KillConnection;
    QPointer<QWidget> window = kit::window_of(this);
    QPointer<ProcessTab> self(this);
    // The outcome reaches the window even when the tab closed meanwhile.
    QObject* owner = window ? static_cast<QObject*>(window.data()) : this;
    kit::run_in_background(
        owner,
        [driver = context_.driver, target, kill_connection]() -> db::driver::DbResult<void> {
            if (!driver) return std::unexpected(db::driver::DbError::connection("Not connected"));
            return driver->kill_process(target, kill_connection);
        },
        [window, self, id, kill_connection,
         mongo = profile_is_mongo()](db::driver::DbResult<void> done) {
            const auto notification =
                done ? kit::make_notification(kit::ToastKind::Success,
                                              kill_notice(mongo, kill_connection, id))
                     : kit::make_notification(kit::ToastKind::Error,
                                              failure_notice(done.error().display()));
            // The window and the tab may each be gone by now, so each is checked on its own.
            if (window) kit::push_notification(window, notification);
            // Reloads after a failure as well, since the list may no longer match the server's
            // sessions.
            if (self) self->refresh();
        });
}

void ProcessTab::focus_grid() {
    grid_->setFocus(Qt::OtherFocusReason);
}

// True for the grid alone: while the user types in the search field this is false.
bool ProcessTab::contains_focus() const {
    return grid_->hasFocus();
}

}  // namespace velmo::ui::content::process_tab
