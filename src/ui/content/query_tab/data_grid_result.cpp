#include "ui/content/query_tab/data_grid_result.h"

#include <QEvent>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/read_only_reason.h"
#include "ui/content/editing/result_editing.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/selection.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::query_tab {

namespace {

// Builds the grid the first time its page is about to show.
class BuildOnShow : public QObject {
  public:
    BuildOnShow(QWidget* page, std::function<void()> build)
        : QObject(page), build_(std::move(build)) {
        page->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            deleteLater();
            build_();
        }
        return false;
    }

  private:
    std::function<void()> build_;
};

// A widget made late joins the end of its window's focus chain: `late` and what it holds move to
// stand after `place`, where Tab would have reached them had they been made with it. Qt moves only
// widgets that take focus, so each takes Tab focus for its move and gets its own policy back after
// (a widget's policy passes to its focus proxy: those with one first, so each proxy ends with its
// own).
void follow_in_focus_chain(QWidget* place, QWidget* late) {
    std::vector<QWidget*> moved;
    for (QWidget* at = late; at == late || late->isAncestorOf(at); at = at->nextInFocusChain())
        moved.push_back(at);
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> policies{{place, place->focusPolicy()}};
    for (QWidget* widget : moved) policies.emplace_back(widget, widget->focusPolicy());
    QWidget* before = place;
    for (QWidget* widget : moved) {
        before->setFocusPolicy(Qt::TabFocus);
        widget->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(before, widget);
        before = widget;
    }
    for (const bool proxied : {true, false})
        for (const auto& [widget, policy] : policies)
            if ((widget->focusProxy() != nullptr) == proxied) widget->setFocusPolicy(policy);
}

}  // namespace

DataGridResult::DataGridResult(QWidget* parent) : page_(new QWidget(parent)) {
    page_->setObjectName("result-grid-page");
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    new BuildOnShow(page_, [this] { build(); });
}

grid::DataGrid* DataGridResult::grid() {
    build();
    return grid_;
}

editing::ResultEditing* DataGridResult::editing() {
    build();
    return editing_;
}

void DataGridResult::build() {
    if (grid_) return;
    grid_ = new grid::DataGrid(page_);
    editing_ = new editing::ResultEditing(grid_);
    grid_->setObjectName("result-grid");
    follow_in_focus_chain(page_, grid_);
    page_->layout()->addWidget(grid_);
    grid_->state().awaiting_result = waiting_;
    grid_->state().query_result = true;
    // Rows 1.85 times the theme's base text size, read again when the theme changes.
    const auto size_rows = [grid = grid_] { grid->view()->set_row_height(kit::rem_px(1.85)); };
    size_rows();
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, grid_, size_rows);
    // A cell that cannot be edited in an editable result says why; an expression's cell still
    // shows its value, a deleted row's opens nothing.
    editing::GridEditor* editor = editing_->editor();
    editor->set_edit_check([grid = grid_, editor](editing::EditStep step, std::size_t row,
                                                  std::size_t column) {
        const auto& target = editor->target();
        if (step != editing::EditStep::OpenCell || !target || editor->committing()) return true;
        const auto warn = [grid](const char* key, const std::string& type = {}) {
            kit::push_notification(
                grid->window(),
                kit::make_notification(kit::ToastKind::Warning, kit::tr(key, {{"type", type}})));
        };
        if (!target->column_editable(column)) {
            warn(grid->state().dialect == db::driver::kDialectNone
                     ? "query.editing.id_column_not_editable"
                     : "query.editing.derived_column_not_editable");
            return true;
        }
        const auto& s = grid->state();
        if (row < s.loaded_rows() && s.is_deleted_row(row)) {
            warn("query.editing.row_marked_deleted_hint");
            return false;
        }
        // A loaded row's cell of a column the server fills or converts says why, as in the
        // table tab.
        if (row < s.loaded_rows() && column < s.column_count()) {
            const std::string& name =
                target->column_map.empty() ? s.columns()[column] : *target->column_map[column];
            if (auto reason = editing::read_only_reason(
                    target->driver->dialect(), target->read_only_columns, target->generated_columns,
                    target->read_only_described, name))
                warn(reason->text_key.c_str(), reason->type);
        }
        return true;
    });
    // A discard the run or close guard makes on the user's behalf stays silent.
    QObject::connect(editor, &editing::GridEditor::discarded, grid_,
                     [grid = grid_, quiet = quiet_](const QString& text) {
                         if (*quiet) return;
                         kit::push_notification(grid->window(),
                                                kit::make_notification(kit::ToastKind::Info, text));
                     });
    // A commit says how it ended in the window's notices: the changes written, or why none were.
    QObject::connect(editing_->editor(), &editing::GridEditor::message, grid_,
                     [grid = grid_](const QString& text, bool error) {
                         kit::push_notification(
                             grid->window(),
                             kit::make_notification(
                                 error ? kit::ToastKind::Error : kit::ToastKind::Success, text));
                     });
    QObject::connect(editing_->editor(), &editing::GridEditor::warned, grid_,
                     [grid = grid_](const QString& text) {
                         kit::push_notification(
                             grid->window(), kit::make_notification(kit::ToastKind::Warning, text));
                     });
    if (commit_gate_) set_commit_gate(commit_gate_);
    if (edit_state_changed_) set_listeners(edit_state_changed_, summary_changed_);
    for (const auto& built : std::exchange(when_built_, {})) built();
    // Shown at once where its page already shows, so it paints with the page.
    if (page_->isVisible()) {
        grid_->show();
        page_->layout()->activate();
    }
}

void DataGridResult::set_source(std::shared_ptr<const db::driver::Driver> driver,
                                std::string statement, bool read_only_connection,
                                StructureStore store) {
    source_driver_ = std::move(driver);
    source_statement_ = std::move(statement);
    source_read_only_ = read_only_connection;
    source_store_ = std::move(store);
}

void DataGridResult::set_commit_gate(std::function<CommitAnswer()> gate) {
    commit_gate_ = gate;
    if (!editing_) return;
    editing_->editor()->set_commit_gate([gate = std::move(gate)] {
        switch (gate()) {
            case CommitAnswer::Refuse:
                return editing::CommitGate::Refuse;
            case CommitAnswer::Confirm:
                return editing::CommitGate::Confirm;
            case CommitAnswer::Go:
                break;
        }
        return editing::CommitGate::Go;
    });
}

bool DataGridResult::committing() const {
    return editing_ && editing_->editor()->committing();
}

std::shared_ptr<const db::driver::ResultSet> DataGridResult::shown_rows() const {
    return grid_ ? grid_->state().result() : nullptr;
}

std::string DataGridResult::read_only_reason() const {
    return editing_ ? editing_->read_only_reason() : std::string();
}

void DataGridResult::set_listeners(std::function<void()> edit_state_changed,
                                   std::function<void(const QString&)> summary_changed) {
    edit_state_changed_ = edit_state_changed;
    summary_changed_ = summary_changed;
    if (!grid_) return;
    QObject::connect(editing_, &editing::ResultEditing::editability_changed, grid_,
                     [edit_state_changed](bool, const QString&) { edit_state_changed(); });
    QObject::connect(grid_, &grid::DataGrid::selection_summary_changed, grid_,
                     [summary_changed](const QString& summary) { summary_changed(summary); });
}

void DataGridResult::show_waiting(bool waiting) {
    waiting_ = waiting;
    if (!grid_) return;
    auto& state = grid_->state();
    if (state.awaiting_result == waiting) return;
    state.awaiting_result = waiting;
    grid_->view()->viewport()->update();
}

QWidget* DataGridResult::widget() {
    return page_;
}

void DataGridResult::install(std::vector<db::driver::ResultColumn> columns,
                             db::driver::ResultSet rows) {
    if (rows.column_count() == 0) {
        // Nothing to clear in a grid not built yet.
        if (!grid_) return;
        grid_->clear();
        editing_->on_result(nullptr, {}, {});
        return;
    }
    build();
    grid::GridOptions options;
    options.dialect = dialect_;
    options.floats_as_bytes = floats_as_bytes_;
    grid_->set_result(std::move(rows), std::move(options));
    // The result's own column list may lack types the run reported beside it.
    grid::GridState& state = grid_->state();
    auto types = state.column_types();
    for (const auto& column : columns)
        if (column.type_name && !column.type_name->empty()) types[column.name] = *column.type_name;
    state.set_column_types(std::move(types));
    state.can_add_rows = false;
    grid_->repaint_cells();
    const auto origins =
        state.result() ? state.result()->origins : decltype(state.result()->origins){};
    editing_->on_result(source_driver_, source_statement_, origins, source_read_only_,
                        source_store_);
}

db::driver::ResultSet DataGridResult::take_rows() {
    return grid_ ? grid_->take_result() : db::driver::ResultSet{};
}

std::size_t DataGridResult::row_count() const {
    return grid_ ? grid_->state().loaded_rows() : 0;
}

std::size_t DataGridResult::staged_change_count() const {
    return grid_ ? editing::change_count(grid_->state().pending) : 0;
}

ResultGridFactory& result_grid_factory() {
    static ResultGridFactory factory = [](QWidget* parent) -> std::unique_ptr<ResultGrid> {
        return std::make_unique<DataGridResult>(parent);
    };
    return factory;
}

bool DataGridResult::editor_holds_value() const {
    return editing_ && editing_->editor()->editor_holds_new_text();
}

void DataGridResult::take_open_editor() {
    if (editing_) editing_->editor()->close_editor(true);
}

bool DataGridResult::set_open_editor_null() {
    return editing_ && editing_->editor()->set_open_editor_null();
}

void DataGridResult::delete_selected_rows() {
    if (!grid_) return;
    if (const auto row = grid::selection::command_row(grid_->state(), grid_->view()->cursor_cell()))
        emit grid_->row_action_requested(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv, *row);
}

void DataGridResult::discard_staged(bool announce) {
    if (!editing_) return;
    editing::GridEditor* editor = editing_->editor();
    if (editor->committing()) return;
    // A value still typed in a cell goes with the staged ones, even when nothing is staged yet.
    editor->close_editor(false);
    *quiet_ = !announce;
    editor->discard(false);
    *quiet_ = false;
}

bool DataGridResult::commit_staged() {
    return editing_ && editing_->editor()->commit();
}

}  // namespace velmo::ui::content::query_tab
