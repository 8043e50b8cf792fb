#include "ui/content/table_tab/table_view.h"

#include <QPointer>
#include <QVBoxLayout>

#include "ui/app_state/app_state.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/view_switch.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/structure/structure_view.h"

namespace velmo::ui::content {

TableView::TableView(std::shared_ptr<db::driver::Driver> driver, session_state::tab::Table record,
                     ObjectName object, QWidget* parent, std::shared_ptr<SchemaCache> schema_cache)
    : TabView(parent),
      driver_(std::move(driver)),
      schema_cache_(std::move(schema_cache)),
      record_(std::move(record)),
      object_(std::move(object)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_size_ = static_cast<std::int64_t>(
        std::min<std::uint64_t>(app_state::preferences().page_size, table_tab::kMaxLimit));
    build_tab();
}

void TableView::build_tab() {
    tab_ = new table_tab::TableTab(driver_,
                                   {record_.database, record_.schema.value_or(""), record_.table},
                                   page_size_, this, {schema_cache_, object_.connection_id});
    layout()->addWidget(tab_);
    connect(tab_, &table_tab::TableTab::changes_staged, this, &TabView::changed);
    connect(tab_, &table_tab::TableTab::changes_staged, this, &TabView::work_staged);
    connect(tab_, &table_tab::TableTab::page_shown, this, &TabView::page_shown);
    if (record_.structure) tab_->switch_view_mode(grid::documents::ViewMode::Structure);
}

std::optional<session_state::TabSession> TableView::session_record() const {
    auto record = record_;
    record.structure = tab_->view_mode() == grid::documents::ViewMode::Structure;
    return record;
}

void TableView::rename(const std::string& new_name) {
    record_.table = new_name;
    object_.table = new_name;
    // The same tab under the new name: rebuilding it would drop the staged edits.
    tab_->rename_table(new_name);
    emit changed();
}

// Structure changes staged in the structure view, a document typed in the JSON view but not
// applied yet, and text typed into an open cell editor count as much as data edits.
bool TableView::has_pending_work() const {
    return tab_->editor()->has_staged() || tab_->staged_count() > 0 || tab_->json_edit_changed() ||
           tab_->editor()->editor_holds_new_text();
}

bool TableView::confirm_close(std::function<void()> close) {
    // A commit in flight finishes on the server whether the tab stays or not.
    if (!has_pending_work() || tab_->committing()) return true;
    tab_->guarded(std::move(close));
    return false;
}

// A table tab's icon follows its own driver: documents on MongoDB.
bool TableView::shows_documents() const {
    return tab_->driver() && tab_->driver()->dialect() == db::driver::kDialectNone;
}

void TableView::reload_changed_data() {
    QPointer<table_tab::TableTab> tab = tab_;
    tab_->guarded([tab] {
        if (tab) tab->load_page(true);
    });
}

void TableView::show_structure() {
    tab_->switch_view_mode(grid::documents::ViewMode::Structure);
    // The diagram asks about the table's columns, not the section left open.
    tab_->structure_view()->set_section(db::structure::StructureSection::Columns);
}

void TableView::refresh() {
    tab_->refresh();
}

void TableView::toggle_filter() {
    tab_->toggle_filter_bar();
}

void TableView::take_focus() {
    tab_->grid()->view()->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmo::ui::content
