// The table tab's operations that replace the rows it shows: the filter, the page window, the
// sort and a refresh, each asking first when edits are staged; the columns shown; a rename and a
// structure change applied from the tab.

#include <QMenu>
#include <QPointer>
#include <algorithm>

#include "db/mongo/driver/shell_statements.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/document_views.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/filter_summary.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/copy.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::table_tab {

std::size_t TableTab::staged_count() const {
    // A reload reads the structure view's table too: its staged changes count and go as well.
    return pending_count() + (structure_view_ ? structure_view_->change_count() : 0);
}

void TableTab::guarded(std::function<void()> go_on) {
    // The rows a commit writes are not replaced under it.
    if (committing()) return;
    // The JSON editor's document counts as much as a staged edit: staged when it applies, else
    // still open and one change more. Text typed into an open cell editor is one more too, as
    // the pending bar shows it; Cancel leaves the editor open with it.
    const bool document_open = apply_json_edit() != grid::documents::DocumentApply::Applied;
    const bool cell_typed = editor_->editor_holds_new_text();
    const std::size_t count = staged_count() + (document_open ? 1 : 0) + (cell_typed ? 1 : 0);
    if (count == 0) {
        go_on();
        return;
    }
    QPointer<TableTab> self(this);
    discard_dialog::confirm_discard(
        window(), discard_dialog::title(count), kit::tr("table.confirm.reload_discard_body"),
        kit::tr("table.confirm.discard_and_continue"), [self, go_on = std::move(go_on)](QWidget*) {
            if (!self || self->committing()) return;
            self->editor_->close_editor(false);
            self->editor_->drop_staged();
            self->documents_->json().drop_document_edit();
            if (self->structure_view_) self->structure_view_->discard_changes();
            go_on();
        });
}

void TableTab::apply_filter(const std::vector<db::driver::FilterCondition>& conditions) {
    // The filter in force applied again changes nothing, not even the page shown.
    if (conditions == model_.query().conditions) return;
    guarded([this, conditions] {
        model_.apply_filter(conditions);
        forget_count();  // a count of the old filter is no longer wanted
        load_page();
    });
}

void TableTab::remove_filter_condition(std::size_t position) {
    auto remaining = model_.query().conditions;
    if (position >= remaining.size()) return;
    // The bar stays in step: the condition's row is still there, unticked.
    filter_bar_->disable_matching_row(remaining[position]);
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(position));
    apply_filter(remaining);
}

void TableTab::clear_filter() {
    apply_filter({});
}

void TableTab::toggle_filter_bar() {
    filter_bar_visible_ = !filter_bar_visible_;
    filter_box_->setVisible(filter_bar_visible_ && rows_view());
    show_status();
    if (filter_bar_visible_) {
        filter_bar_->show_rows();
    } else {
        grid_->view()->setFocus(Qt::OtherFocusReason);
    }
}

void TableTab::preview_filter() {
    filter_bar_->preview();
}

void TableTab::show_filter_statement(const std::vector<db::driver::FilterCondition>& conditions) {
    if (!driver_ || model_.address().table.empty()) return;
    const db::driver::GridQuery query{model_.typed(conditions), model_.sort()};
    std::string text;
    if (documents()) {
        auto find = db::mongo::find_statement(model_.address().table, query, std::nullopt,
                                              model_.paging().limit(), true);
        if (!find) {
            notify(kit::ToastKind::Warning, kit::tr("table.msg.invalid_document_query"));
            return;
        }
        text = std::move(*find);
    } else {
        auto statement = filter_statement(driver_->dialect(), driver_schema(),
                                          model_.address().table, query, model_.paging().limit());
        if (!statement) {
            notify(kit::ToastKind::Warning, QString::fromStdString(statement.error().display()));
            return;
        }
        text = std::move(*statement);
    }
    danger_dialog::DangerDialogRequest request;
    request.title = kit::tr("table.filter.statement_title");
    request.statements = {QString::fromStdString(text)};
    request.confirm_label = kit::tr("table.action.copy");
    request.cancel_label = kit::tr("common.close");
    request.preview_id = "filter-sql-preview";
    request.on_confirm = [statement = QString::fromStdString(text)](QWidget* window) {
        kit::copy_with_notice_in_window(statement, QStringLiteral("SQL"), window);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

void TableTab::open_filtered(const std::vector<db::driver::FilterCondition>& conditions) {
    filter_bar_->set_rows(conditions);
    if (!filter_bar_visible_) toggle_filter_bar();
    apply_filter(conditions);
}

void TableTab::change_page(PageWindow window) {
    window.limit = std::clamp(window.limit, kMinLimit, kMaxLimit);
    window.offset = std::min(window.offset, kMaxOffset);
    if (loading_ || window == model_.paging().window()) return;
    guarded([this, window] {
        model_.paging().set_window(window);
        load_page();
    });
}

void TableTab::reload_guarded(std::uint64_t page) {
    const auto limit = model_.paging().limit();
    change_page({page_offset(page, limit), limit});
}

void TableTab::next_page() {
    if (const auto next = model_.paging().next()) change_page(*next);
}

void TableTab::previous_page() {
    if (model_.paging().can_go_back()) change_page(model_.paging().previous());
}

void TableTab::set_limit(int limit) {
    change_page({0, clamp_limit(limit)});
}

void TableTab::set_sort(std::optional<db::driver::SortSpec> sort) {
    // The header shows the sort in force until the user agrees to drop the staged edits.
    auto shown = grid_->state().sort;
    if (const auto& current = model_.sort()) {
        grid_->state().sort = grid::GridSort{
            current->column, current->direction == db::driver::SortDirection::Descending};
    } else {
        grid_->state().sort.reset();
    }
    grid_->repaint_cells();
    if (sort == model_.sort()) return;
    guarded([this, sort = std::move(sort)] {
        model_.set_sort(sort);
        load_page();
    });
}

void TableTab::refresh() {
    // During a slow load too: the newer page takes the place of the one on its way.
    if (!driver_ || model_.address().table.empty()) return;
    guarded([this] {
        if (structure_.cache) structure_.cache->invalidate(structure_key());
        forget_count();
        load_structure();
        load_page(true);
        if (structure_view_) {
            structure_view_->reset();
            if (view_mode_ == ViewMode::Structure) structure_view_->ensure_loaded();
        }
    });
}

void TableTab::rename_table(const std::string& new_name) {
    if (new_name == model_.address().table) return;
    model_.rename_table(new_name);
    grid_->set_copy_table(copy_table(new_name));
    target_structure_view();
    if (view_mode_ == ViewMode::Structure) structure_view_->ensure_loaded();
    if (model_.structure_state() == StructureState::Loading) {
        load_structure();
    } else if (model_.structure_state() == StructureState::Loaded) {
        set_edit_target();
    }
    // A page on its way under the old name comes back as an error; nothing is staged meanwhile.
    if (loading_) load_page(true);
    if (view_mode_ == ViewMode::Indexes || view_mode_ == ViewMode::Validation)
        open_collection_page(view_mode_);
}

bool TableTab::on_structure_event(StructureEvent event, const std::string& statement) {
    switch (event) {
        case StructureEvent::DraftChanged:
            emit changes_staged();
            return true;
        case StructureEvent::ApplyRequested:
            if (editor_->committing() || pending_count() > 0) {
                notify(kit::ToastKind::Warning, kit::tr("table.msg.commit_or_discard_first"));
                return false;
            }
            editor_->close_editor(false);
            editor_->session().set_structure_running(true);
            return true;
        case StructureEvent::ApplyFailed:
            editor_->session().set_structure_running(false);
            return true;
        case StructureEvent::Applied:
            editor_->session().set_structure_running(false);
            if (!driver_ || model_.address().table.empty()) return true;
            // Columns may have come or gone: what the tab knew of them is dropped and read again,
            // past the description other tabs share.
            if (structure_.cache) structure_.cache->invalidate(structure_key());
            model_.drop_sort();
            grid_->state().sort.reset();
            forget_count();
            grid_->clear(true);
            load_page();
            load_structure();
            emit structure_applied();
            return true;
        case StructureEvent::NewTrigger:
            emit open_query(kit::tr("table.tab.new_trigger"), QString::fromStdString(statement));
            return true;
    }
    return true;
}

void TableTab::show_columns_menu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& name : grid_->state().columns()) {
        QAction* item = menu->addAction(QString::fromStdString(name));
        item->setCheckable(true);
        item->setChecked(!hidden_columns_.contains(name));
        connect(item, &QAction::triggered, this,
                [this, name](bool shown) { set_column_hidden(name, !shown); });
    }
    menu->addSeparator();
    QAction* all = menu->addAction(kit::tr("table.bottom.show_all"));
    all->setEnabled(!hidden_columns_.empty());
    connect(all, &QAction::triggered, this, [this] {
        hidden_columns_.clear();
        grid_->state().set_hidden_columns(hidden_columns_);
        grid_->reload();
        show_status();
    });
    menu->popup(bottom_->columns_menu_place());
}

void TableTab::set_column_hidden(const std::string& column, bool hidden) {
    if (hidden) {
        // One column always stays: a grid with none shown has nothing to click or show.
        if (hidden_columns_.contains(column) ||
            hidden_columns_.size() + 1 >= grid_->state().column_count())
            return;
        hidden_columns_.insert(column);
    } else {
        hidden_columns_.erase(column);
    }
    grid_->state().set_hidden_columns(hidden_columns_);
    grid_->reload();
    show_status();
}

}  // namespace velmo::ui::content::table_tab
