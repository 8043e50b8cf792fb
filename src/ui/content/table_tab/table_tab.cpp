#include "ui/content/table_tab/table_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/content/editing/pending_bar.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::table_tab {

using db::driver::DbResult;

TableTab::TableTab(std::shared_ptr<db::driver::Driver> driver, TableAddress address, std::int64_t page_size,
                   QWidget* parent)
    : QWidget(parent), driver_(std::move(driver)), model_(std::move(address), page_size) {
    shortcuts::set_key_context(this, "TableTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    filter_bar_ = new FilterBar(this);
    layout->addWidget(filter_bar_);

    structure_error_box_ = new QWidget(this);
    auto* structure_line = new QHBoxLayout(structure_error_box_);
    structure_error_ = new QLabel(structure_error_box_);
    structure_error_->setObjectName("structure_error");
    structure_error_->setWordWrap(true);
    auto* retry = new kit::Button(kit::tr("table_tab.structure.retry"), structure_error_box_);
    retry->setObjectName("retry_structure");
    structure_line->addWidget(structure_error_, 1);
    structure_line->addWidget(retry);
    structure_error_box_->hide();
    layout->addWidget(structure_error_box_);

    error_ = new QLabel(this);
    error_->setObjectName("page_error");
    error_->setWordWrap(true);
    error_->setContentsMargins(8, 4, 8, 4);
    error_->setStyleSheet("color: #d9534f;");
    error_->hide();
    layout->addWidget(error_);

    grid_ = new grid::DataGrid(this);
    layout->addWidget(grid_, 1);
    pending_bar_ = new editing::PendingBarWidget(this);
    pending_bar_->show_bar(std::nullopt);
    layout->addWidget(pending_bar_);

    auto* bottom = new QWidget(this);
    bottom->setObjectName("table_tab_bottom_bar");
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(6, 3, 6, 3);
    previous_ = new kit::Button(kit::tr("table_tab.page.previous"), bottom);
    previous_->setObjectName("previous_page");
    next_ = new kit::Button(kit::tr("table_tab.page.next"), bottom);
    next_->setObjectName("next_page");
    range_ = new QLabel(bottom);
    range_->setObjectName("page_range");
    limit_ = new QSpinBox(bottom);
    limit_->setObjectName("page_limit");
    limit_->setRange(static_cast<int>(kMinLimit), static_cast<int>(kMaxLimit));
    limit_->setValue(static_cast<int>(model_.paging().limit()));
    limit_->setPrefix(kit::tr("table_tab.page.limit_prefix"));
    count_ = new kit::Button(kit::tr("table_tab.count.button"), bottom);
    count_->setObjectName("count_rows");
    summary_ = new QLabel(bottom);
    summary_->setObjectName("selection_summary");
    bar->addWidget(previous_);
    bar->addWidget(next_);
    bar->addWidget(range_);
    bar->addWidget(limit_);
    bar->addWidget(count_);
    bar->addStretch(1);
    bar->addWidget(summary_);
    layout->addWidget(bottom);

    connect(retry, &QPushButton::clicked, this, &TableTab::load_structure);
    connect(filter_bar_, &FilterBar::apply_requested, this, &TableTab::apply_filter);
    connect(filter_bar_, &FilterBar::clear_requested, this, &TableTab::clear_filter);
    connect(previous_, &QPushButton::clicked, this, &TableTab::previous_page);
    connect(next_, &QPushButton::clicked, this, &TableTab::next_page);
    connect(limit_, &QSpinBox::editingFinished, this, [this] { set_limit(limit_->value()); });
    connect(count_, &QPushButton::clicked, this, &TableTab::count_rows);
    connect(grid_, &grid::DataGrid::selection_summary_changed, summary_, &QLabel::setText);
    connect(grid_, &grid::DataGrid::row_action_requested, this,
            [this](grid::RowMenuCommand command, grid::CopyFormat, std::size_t row) {
                on_row_action(static_cast<int>(command), row);
            });
    connect(grid_, &grid::DataGrid::cell_action_requested, this, &TableTab::on_cell_action);

    grid_->state().on_sort = [self = QPointer<TableTab>(this)](std::optional<grid::GridSort> sort) {
        if (!self) return;
        if (!sort) return self->set_sort(std::nullopt);
        self->set_sort(db::driver::SortSpec{sort->column, sort->descending ? db::driver::SortDirection::Descending
                                                                            : db::driver::SortDirection::Ascending});
    };

    load_structure();
    load_page();
}

std::string TableTab::driver_schema() const {
    const auto& a = model_.address();
    return a.schema.empty() ? a.database : a.schema;
}

void TableTab::load_structure() {
    model_.structure_started();
    structure_error_box_->hide();
    const auto ticket = model_.structure_tickets.issue();
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table] {
            return driver->describe_table(schema, table);
        },
        [this, ticket](DbResult<db::driver::TableDescription> columns) {
            if (!model_.structure_tickets.current(ticket)) return;
            if (!columns) {
                model_.structure_failed(columns.error().display());
                structure_error_->setText(
                    kit::tr("table_tab.structure.failed", {{"error", model_.structure_error()}}));
                structure_error_box_->show();
            } else {
                grid_->state().primary_key = columns->columns.primary_key;
                model_.structure_loaded(std::move(columns->columns.columns), columns->columns.primary_key);
                filter_bar_->set_columns(model_.column_names());
            }
            emit structure_shown();
        });
}

void TableTab::load_page(bool keep_view) {
    // A page replaces the rows a running commit writes; it waits for the commit's answer.
    if (commit_.committing()) return;
    const auto ticket = model_.page_tickets.issue();
    loading_ = true;
    show_status();
    if (!keep_view) grid_->clear(true);
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table,
         request = model_.page_request()] { return driver->fetch_rows(schema, table, request); },
        [this, ticket, keep_view](DbResult<db::driver::QueryResult> result) {
            if (!model_.page_tickets.current(ticket)) return;
            loading_ = false;
            db::driver::ResultSet* rows = nullptr;
            if (result && !result->statements.empty()) {
                rows = std::get_if<db::driver::ResultSet>(&result->statements.front());
            }
            if (!result || !rows) {
                // A failed filter shows its error, never an empty grid that looks like no matches.
                show_error(result ? kit::tr("table_tab.page.no_rows_result")
                                  : kit::tr("table_tab.page.failed", {{"error", result.error().display()}}));
                grid_->clear(false);
                rows_shown_ = 0;
                model_.paging().loaded(0);
                show_status();
                emit page_shown();
                return;
            }
            error_->hide();
            rows_shown_ = rows->row_count();
            model_.paging().loaded(rows_shown_);
            grid::LoadedPage page;
            page.rows = std::make_shared<const db::driver::ResultSet>(std::move(*rows));
            page.offset = model_.paging().offset();
            page.filtered = model_.filtered();
            page.backslash_escapes = driver_->dialect() == db::driver::kDialectMySql;
            commit_.install_result();
            grid_->state().pending = {};
            grid_->install_page(std::move(page), keep_view);
            edits_changed();
            if (const auto& sort = model_.sort()) {
                grid_->state().sort = grid::GridSort{sort->column,
                                                     sort->direction == db::driver::SortDirection::Descending};
            } else {
                grid_->state().sort.reset();
            }
            grid_->repaint_cells();
            show_status();
            emit page_shown();
        });
}

void TableTab::count_rows() {
    const auto ticket = model_.count_tickets.issue();
    count_->setEnabled(false);
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table,
         conditions = model_.query().conditions] { return driver->count_rows(schema, table, conditions); },
        [this, ticket](DbResult<std::uint64_t> count) {
            if (!model_.count_tickets.current(ticket)) return;
            count_->setEnabled(true);
            if (!count) {
                show_error(kit::tr("table_tab.count.failed", {{"error", count.error().display()}}));
            } else {
                model_.count_loaded(*count);
            }
            show_status();
            emit count_shown();
        });
}

void TableTab::apply_filter() {
    if (auto applied = model_.apply_filter(filter_bar_->draft()); !applied) {
        filter_bar_->set_error(QString::fromStdString(applied.error()));
        return;
    }
    filter_bar_->set_error({});
    model_.count_tickets.issue();  // a count of the old filter is no longer wanted
    count_->setEnabled(true);
    load_page();
}

void TableTab::clear_filter() {
    model_.clear_filter();
    model_.count_tickets.issue();
    count_->setEnabled(true);
    load_page();
}

void TableTab::next_page() {
    if (!model_.paging().has_more() || loading_) return;
    model_.paging().forward();
    load_page();
}

void TableTab::previous_page() {
    if (!model_.paging().can_go_back() || loading_) return;
    model_.paging().back();
    load_page();
}

void TableTab::set_limit(int limit) {
    if (clamp_limit(limit) == model_.paging().limit()) return;
    model_.paging().set_limit(limit);
    limit_->setValue(static_cast<int>(model_.paging().limit()));
    load_page();
}

void TableTab::set_sort(std::optional<db::driver::SortSpec> sort) {
    model_.set_sort(std::move(sort));
    load_page();
}

std::size_t TableTab::pending_count() const {
    return editing::change_count(grid_->state().pending);
}

void TableTab::on_row_action(int command, std::size_t row) {
    // Staging is frozen from the start of a commit, so nothing staged meanwhile is lost.
    if (!commit_.accepts_changes() || !grid_->state().result()) return;
    auto& s = grid_->state();
    switch (static_cast<grid::RowMenuCommand>(command)) {
        case grid::RowMenuCommand::AddRow:
            editing::add_row(s.pending, s.column_count());
            break;
        case grid::RowMenuCommand::Delete:
            editing::delete_row(s.pending, row, s.loaded_rows());
            break;
        case grid::RowMenuCommand::Restore:
            editing::restore_row(s.pending, row);
            break;
        default:
            return;
    }
    grid_->reload();
    edits_changed();
}

void TableTab::on_cell_action(std::uint8_t code, std::size_t row, std::size_t column) {
    const auto action = static_cast<grid::CellMenuAction>(code);
    if (action != grid::CellMenuAction::SetNull && action != grid::CellMenuAction::SetEmpty) return;
    if (!commit_.accepts_changes()) return;
    auto& s = grid_->state();
    if (!s.result() || row >= s.loaded_rows() || column >= s.column_count()) return;
    const auto value = action == grid::CellMenuAction::SetNull ? db::driver::CellValue::null()
                                                               : db::driver::CellValue::from_text("");
    if (editing::stage_cell(s.pending, row, column, value, s.result()->cell(row, column))) {
        grid_->repaint_cells();
        edits_changed();
    }
}

void TableTab::edits_changed() {
    const auto count = pending_count();
    if (count == 0) {
        pending_bar_->show_bar(std::nullopt);
        return;
    }
    auto bar = editing::uncommitted_summary("table", count)
                   .with_discard([this] { discard(); })
                   .with_commit([this] { commit(); });
    if (commit_.committing()) bar = std::move(bar).busy(true, kit::tr("table_tab.edit.committing").toStdString());
    pending_bar_->show_bar(std::move(bar));
}

void TableTab::discard() {
    if (commit_.committing()) return;
    grid_->state().pending = {};
    grid_->reload();
    edits_changed();
}

void TableTab::commit() {
    auto& s = grid_->state();
    if (commit_.committing() || !s.result()) return;
    if (model_.structure_state() != StructureState::Loaded) {
        show_error(model_.structure_state() == StructureState::Failed
                       ? kit::tr("table_tab.structure.failed", {{"error", model_.structure_error()}})
                       : kit::tr("table_tab.edit.checking_structure"));
        return;
    }
    const auto edits = editing::build_row_edits(s.pending, s.columns(), *s.result(), model_.primary_key());
    if (!edits) {
        show_error(kit::tr("table_tab.edit.no_key"));
        return;
    }
    db::driver::TableKeyInfo key;
    key.primary_key = model_.primary_key();
    key.limit_to_one_row = key.primary_key.empty();
    const auto started = commit_.start(
        this, driver_, {driver_schema(), model_.address().table, key}, *edits, pending_count(),
        [this](editing::CommitAnswer answer, bool current) {
            if (!answer.outcome) {
                show_error(QString::fromStdString(editing::commit_failure_text(answer.outcome.error(), true)));
                edits_changed();
                return;
            }
            error_->hide();
            if (current) grid_->state().pending = {};
            load_page(true);
        });
    if (started) edits_changed();
}

void TableTab::show_error(const QString& error) {
    error_->setText(error);
    error_->show();
}

void TableTab::show_status() {
    previous_->setEnabled(!loading_ && model_.paging().can_go_back());
    next_->setEnabled(!loading_ && model_.paging().has_more());
    if (loading_) {
        range_->setText(kit::tr("table_tab.page.loading"));
        return;
    }
    QString text;
    if (rows_shown_ == 0) {
        text = kit::tr("table_tab.page.empty");
    } else {
        const auto first = model_.paging().offset() + 1;
        text = kit::tr("table_tab.page.range", {{"first", std::to_string(first)},
                                                {"last", std::to_string(first + rows_shown_ - 1)}});
    }
    if (const auto& count = model_.row_count()) {
        text += "  " + kit::tr("table_tab.count.total", {{"count", std::to_string(*count)}});
    }
    range_->setText(text);
}

}  // namespace velmo::ui::content::table_tab
