// The table tab's background reads: the table's structure (through the shared cache), the page
// of rows the model asks for, and the count of the filter in force.

#include <QTimer>
#include <chrono>

#include "db/sql/sql_literal.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_tree_view.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/document_views.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/table_notices.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/content/table_tab/view_stack.h"
#include "ui/kit/background_task.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::table_tab {

using db::driver::DbResult;

namespace {
constexpr std::chrono::milliseconds kLoadingIndicatorDelay{200};
constexpr std::chrono::milliseconds kParkedPageWait{150};
}  // namespace

void TableTab::load_structure() {
    model_.structure_started();
    notices_->hide_structure_failure();
    const auto ticket = model_.structure_tickets.issue();
    const auto show = [this, ticket](DbResult<db::driver::TableDescription> description) {
        if (!model_.structure_tickets.current(ticket)) return;
        if (!description) {
            model_.structure_failed(description.error().display());
            notices_->show_structure_failure(
                kit::tr("table_tab.structure.failed", {{"error", model_.structure_error()}}));
        } else {
            on_structure(std::move(*description));
        }
        emit structure_shown();
        apply_parked_page();
    };
    const auto key = structure_key();
    if (structure_.cache) {
        // Shown from the event loop like a read, so a tab being built still hears of it.
        if (auto cached = structure_.cache->get(key)) {
            QMetaObject::invokeMethod(
                this, [show, cached] { show(*cached); }, Qt::QueuedConnection);
            return;
        }
    }
    kit::run_in_background(
        this,
        [driver = driver_, cache = structure_.cache, key, schema = driver_schema(),
         table = model_.address().table,
         read = structure_.cache ? structure_.cache->begin_read(key)
                                 : 0]() -> DbResult<db::driver::TableDescription> {
            auto description = driver->describe_table(schema, table);
            if (description && cache)
                cache->insert(key, read,
                              std::make_shared<const db::driver::TableDescription>(*description));
            return description;
        },
        show);
}

void TableTab::on_structure(db::driver::TableDescription description) {
    auto& columns = description.columns;
    // A row locator, where the structure gives one, pins rows in place of the primary key; an
    // empty one pins none.
    key_columns_ = columns.row_key.value_or(columns.primary_key);
    engine_ = columns.engine;
    auto& s = grid_->state();
    // ClickHouse locates a row by all its values: the grid keeps the table's own key.
    s.primary_key =
        driver_->dialect() == db::driver::kDialectClickHouse ? columns.primary_key : key_columns_;
    s.foreign_keys.clear();
    for (const auto& key : description.foreign_keys) {
        for (std::size_t i = 0; i < key.columns.size() && i < key.referenced_columns.size(); ++i) {
            s.foreign_keys[key.columns[i]] = grid::ForeignKeyRef{
                key.name, key.referenced_schema, key.referenced_table, key.referenced_columns[i]};
        }
    }
    s.choice_lists.clear();
    read_only_columns_ = columns.read_only_columns;
    generated_columns_ = columns.generated_columns;
    for (const auto& column : columns.columns) {
        // An enumeration column is edited by picking one of its values.
        const QString type = QString::fromStdString(column.data_type).trimmed().toLower();
        if (type.startsWith(QStringLiteral("enum"))) {
            auto values = column.enum_values ? column.enum_values
                                             : db::driver::type_arguments(column.column_type);
            if (values && !values->empty()) s.choice_lists[column.name] = std::move(*values);
        }
    }
    model_.structure_loaded(std::move(columns.columns), key_columns_);
    install_column_types();
    tree()->model().reset();
    filter_bar_->set_columns(model_.column_names());
    set_edit_target();
    grid_->repaint_cells();
}

void TableTab::install_column_types() {
    // A page names its columns' types as the result gives them, which may lose a decimal's scale
    // or a text's length; the table's declared types stand over them.
    const auto& columns = model_.columns();
    if (columns.empty()) return;
    auto& s = grid_->state();
    auto types = s.column_types();
    for (const auto& column : columns)
        if (!column.column_type.empty()) types[column.name] = column.column_type;
    s.set_column_types(std::move(types));
}

void TableTab::load_page(bool keep_view) {
    // A page replaces the rows a running commit writes; it waits for the commit's answer.
    if (editor_->committing()) return;
    const auto ticket = model_.page_tickets.issue();
    loading_ = true;
    parked_.reset();
    // The page on its way decides what an empty one says; meanwhile the views show it loads.
    views_->show_empty(EmptyPage::None);
    load_clock_.start();
    show_status();
    const bool was_empty = grid_->state().row_count() == 0;
    // Rows on screen stay until the new page replaces them. An empty grid says nothing for the
    // first 200 ms (no "no data" text for a table being read), then shows it is loading: a
    // quick load never flashes the indicator.
    if (grid_->state().row_count() == 0) {
        grid_->state().table_empty_state = false;
        grid_->view()->viewport()->update();
        QTimer::singleShot(kLoadingIndicatorDelay, this, [this, ticket] {
            if (!loading_ || !model_.page_tickets.current(ticket) || parked_) return;
            grid_->state().awaiting_result = true;
            grid_->view()->viewport()->update();
        });
    }
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table,
         request = model_.page_request()] { return driver->fetch_rows(schema, table, request); },
        [this, ticket, keep_view, was_empty](DbResult<db::driver::QueryResult> result) {
            on_page(ticket, keep_view, was_empty, std::move(result));
        });
}

void TableTab::apply_parked_page() {
    if (!parked_) return;
    ParkedPage parked = std::move(*parked_);
    parked_.reset();
    on_page(parked.ticket, parked.keep_view, false, std::move(parked.result));
}

void TableTab::on_page(std::uint64_t ticket, bool keep_view, bool was_empty,
                       DbResult<db::driver::QueryResult> result) {
    if (!model_.page_tickets.current(ticket)) return;
    if (result && was_empty && model_.structure_state() == StructureState::Loading) {
        parked_ = ParkedPage{ticket, keep_view, std::move(result)};
        QTimer::singleShot(kParkedPageWait, this, [this, ticket] {
            if (parked_ && parked_->ticket == ticket) apply_parked_page();
        });
        return;
    }
    loading_ = false;
    bottom_->show_elapsed(static_cast<std::uint64_t>(load_clock_.nsecsElapsed()));
    db::driver::ResultSet* rows = nullptr;
    if (result && !result->statements.empty()) {
        rows = std::get_if<db::driver::ResultSet>(&result->statements.front());
    }
    if (!result || !rows) {
        // A failed filter shows its error in place of the rows, never an empty grid that looks
        // like no matches.
        load_error_->set_text(result ? kit::tr("table_tab.page.no_rows_result")
                                     : QString::fromStdString(result.error().display()));
        views_->show_failure(true);
        editor_->result_installed();
        // Nor an empty grid that says the table holds no rows. The rows, their selection and
        // the details panel's row stay for the retry.
        grid_->state().table_empty_state = false;
        grid_->state().awaiting_result = false;
        grid_->view()->viewport()->update();
        load_failed_ = true;
        page_loaded_ = false;
        model_.paging().loaded(false);
        show_status();
        emit page_shown();
        return;
    }
    if (keep_error_through_reload_)
        keep_error_through_reload_ = false;
    else
        notices_->hide_error();
    load_failed_ = false;
    views_->show_failure(false);
    page_loaded_ = true;
    rows_shown_ = rows->row_count();
    // The driver read one row past the page to know whether more follow.
    model_.paging().loaded(rows->truncated);
    // An empty page past the end says so and offers the way back, not "no data" or "no match".
    const bool past_last = rows_shown_ == 0 && model_.paging().offset() > 0;
    grid_->state().table_empty_state = !past_last;
    views_->show_empty(past_last          ? EmptyPage::PastLast
                       : rows_shown_ == 0 ? EmptyPage::NoDocuments
                                          : EmptyPage::None);
    grid::LoadedPage page;
    page.rows = std::make_shared<const db::driver::ResultSet>(std::move(*rows));
    page.offset = model_.paging().offset();
    page.hidden_columns = hidden_columns_;
    page.filtered = model_.filtered();
    page.backslash_escapes = db::sql::reads_backslash_escapes(driver_->dialect());
    editor_->result_installed();
    documents_->page_replaced();
    // Another page's documents: the tree starts closed. A kept view maps its nodes instead.
    if (!keep_view) tree()->model().reset();
    grid_->install_page(std::move(page), keep_view);
    install_column_types();
    if (const auto& sort = model_.sort()) {
        grid_->state().sort =
            grid::GridSort{sort->column, sort->direction == db::driver::SortDirection::Descending};
    } else {
        grid_->state().sort.reset();
    }
    grid_->repaint_cells();
    no_documents_->set_title(grid_->view()->empty_text());
    refresh_cards();
    show_status();
    emit page_shown();
}

void TableTab::count_rows() {
    if (!driver_ || model_.address().table.empty()) return;
    const auto ticket = model_.count_tickets.issue();
    counting_ = true;
    count_error_.reset();
    show_status();
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table,
         conditions = model_.typed_query().conditions] {
            return driver->count_rows(schema, table, conditions);
        },
        [this, ticket](DbResult<std::uint64_t> count) {
            if (!model_.count_tickets.current(ticket)) return;
            counting_ = false;
            if (!count) {
                count_error_ = QString::fromStdString(count.error().display());
            } else {
                model_.count_loaded(*count);
            }
            show_status();
            emit count_shown();
        });
}

void TableTab::forget_count() {
    model_.count_stale();
    model_.count_tickets.issue();
    counting_ = false;
    count_error_.reset();
}

}  // namespace velmo::ui::content::table_tab
