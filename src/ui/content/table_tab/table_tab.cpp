#include "ui/content/table_tab/table_tab.h"

#include <QPointer>
#include <QVBoxLayout>

#include "db/sql/clickhouse_float_literal.h"
#include "ui/actions/action.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_host.h"
#include "ui/content/grid/documents/document_tree_view.h"
#include "ui/content/grid/documents/view_switch.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/mongo_admin/indexes_page.h"
#include "ui/content/mongo_admin/validation_page.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/bottom_bar_text.h"
#include "ui/content/table_tab/document_views.h"
#include "ui/content/table_tab/export_request.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/filter_summary_strip.h"
#include "ui/content/table_tab/json_cards_view.h"
#include "ui/content/table_tab/paging_group.h"
#include "ui/content/table_tab/table_notices.h"
#include "ui/content/table_tab/view_stack.h"
#include "ui/kit/copy.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/sizes.h"
#include "ui/kit/tab_order.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::table_tab {

TableTab::~TableTab() {
    // An open cell editor loses its focus while the children go, and would stage into this tab
    // after its own members are gone: it is closed, dropping its text, while the tab is whole.
    if (editor_) {
        editor_->set_edit_check({});
        editor_->close_editor(false);
    }
}

TableTab::TableTab(std::shared_ptr<db::driver::Driver> driver, TableAddress address,
                   std::int64_t page_size, QWidget* parent, StructureCache structure)
    : QWidget(parent),
      driver_(std::move(driver)),
      structure_(std::move(structure)),
      model_(std::move(address), page_size) {
    shortcuts::set_key_context(this, "TableTab");
    build_parts();
    connect_parts();
    install_actions();
    if (model_.address().table.empty()) {
        // Nothing to read: the tab says where a table is chosen.
        grid_->state().empty_hint = lib::i18n::t("table.empty.select_table_only");
        return;
    }
    load_structure();
    load_page();
}

void TableTab::build_parts() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    filter_bar_ = new FilterBar(this);
    filter_bar_->setObjectName("filter_bar");
    filter_bar_->set_document_mode(documents());
    // Each time it is opened the bar fades in and slides down into place.
    filter_box_ =
        kit::motion::animated("filter-bar-appear", kit::motion::EnterFrom::Top, filter_bar_, this);
    filter_box_->hide();
    layout->addWidget(filter_box_);
    summary_strip_ = new FilterSummaryStrip(this);
    layout->addWidget(summary_strip_);
    notices_ = new TableNotices(this);
    layout->addWidget(notices_);

    views_ = new ViewStack(this);
    grid_ = new grid::DataGrid(views_);
    editor_ = new editing::GridEditor(grid_, "table");
    // The document views read the grid and stage through its editor, under the tab's guard.
    documents_ = std::make_unique<DocumentViews>(
        *grid_, *editor_, views_, [this](bool explain) { return edit_guard(explain); },
        [this] { return refusal_passes(edit_state()); },
        [this](kit::ToastKind kind, const std::string& text) {
            notify(kind, QString::fromStdString(text));
        });
    views_->add(ViewMode::Data, grid_);
    views_->add(ViewMode::Json, documents_->cards());
    views_->add(ViewMode::Tree, documents_->tree());
    grid_->attach_keys(documents_->cards());
    grid_->attach_keys(documents_->tree());
    if (documents()) {
        indexes_page_ = new mongo_admin::MongoIndexesPage(views_);
        validation_page_ = new mongo_admin::MongoValidationPage(views_);
        views_->add(ViewMode::Indexes, indexes_page_);
        views_->add(ViewMode::Validation, validation_page_);
    }
    load_error_ = status_bar::error_item(QString(), QStringLiteral("page-load-error-text"), views_);
    load_error_->setObjectName("page-load-error");
    views_->set_failure_view(load_error_);
    {
        auto* back = new kit::Button(kit::tr("table.empty.back_to_first"));
        back->setObjectName("back-to-first-page");
        connect(back, &QPushButton::clicked, this, [this] { reload_guarded(1); });
        auto* past_last = status_bar::icon_item(QStringLiteral("icons/triangle-alert.svg"),
                                                kit::tr("table.empty.past_last_page"), std::nullopt,
                                                back, views_);
        past_last->setObjectName("past_last_page");
        past_last->layout()->setSpacing(kit::rem_px(0.75));
        no_documents_ = status_bar::icon_item(QStringLiteral("icons/inbox.svg"), QString(),
                                              std::nullopt, nullptr, views_);
        no_documents_->setObjectName("no_documents");
        views_->set_empty_views(past_last, no_documents_);
    }
    layout->addWidget(views_, 1);
    {
        // Kept by every result the grid installs: copies as INSERT and literals are the engine's.
        grid_->set_dialect(driver_->dialect(), db::sql::clickhouse_floats_as_bytes(*driver_));
        model_.set_dialect(driver_->dialect());
        auto& s = grid_->state();
        // A collection's cells are document fields: Delete Field, no SQL literals.
        s.document_fields = documents();
        s.sql_formats = !documents();
        // An empty page says whether the table is empty or the filter matches nothing.
        s.table_empty_state = true;
        s.table_tab = true;
        // A cell's menu filters the table by the cell's value.
        s.filter_menu = true;
        grid_->set_copy_table(copy_table(model_.address().table));
        // An empty result puts the grid's options (row numbers, range selection) in its state
        // before the first page arrives.
        grid_->clear(false);
    }

    bottom_ = new BottomBar(this, documents());
    layout->addWidget(bottom_);
    target_structure_view();
}

void TableTab::connect_parts() {
    connect(notices_, &TableNotices::retry_requested, this, &TableTab::load_structure);
    connect(summary_strip_, &FilterSummaryStrip::remove_requested, this,
            &TableTab::remove_filter_condition);
    connect(filter_bar_, &FilterBar::apply_requested, this, &TableTab::apply_filter);
    connect(filter_bar_, &FilterBar::preview_requested, this, &TableTab::show_filter_statement);
    // The last row removed: the bar goes and takes the filter with it.
    connect(filter_bar_, &FilterBar::closed, this, [this] {
        if (filter_bar_visible_) toggle_filter_bar();
        apply_filter({});
    });

    auto* paging = bottom_->paging();
    connect(paging, &PagingGroup::first_requested, this, [this] { reload_guarded(1); });
    connect(paging, &PagingGroup::previous_requested, this, &TableTab::previous_page);
    connect(paging, &PagingGroup::next_requested, this, &TableTab::next_page);
    connect(paging, &PagingGroup::last_requested, this,
            [this](quint64 page) { reload_guarded(page); });
    connect(paging, &PagingGroup::window_requested, this, &TableTab::change_page);
    // The keys go back to the rows once the popover is gone.
    connect(paging, &PagingGroup::popover_closed, this,
            [this] { grid_->view()->setFocus(Qt::PopupFocusReason); });
    connect(bottom_, &BottomBar::count_requested, this, &TableTab::count_rows);
    connect(bottom_, &BottomBar::filters_requested, this, [this] { toggle_filter_bar(); });
    connect(bottom_, &BottomBar::add_row_requested, this,
            [this] { row_command(grid::RowMenuCommand::AddRow); });
    connect(bottom_, &BottomBar::export_requested, this, &TableTab::export_table);
    connect(bottom_, &BottomBar::columns_requested, this, &TableTab::show_columns_menu);
    connect(bottom_, &BottomBar::view_requested, this,
            [this](ViewMode mode) { switch_view_mode(mode); });
    connect(bottom_, &BottomBar::section_requested, this,
            [this](db::structure::StructureSection section) {
                if (switch_view_mode(ViewMode::Structure)) structure_view_->set_section(section);
            });
    if (indexes_page_ && validation_page_) {
        // A view has no validator: once either page knows the collection to be one, the bar
        // drops its Validation button (the Indexes page's knowledge first).
        const auto kind_known = [this] {
            using mongo_admin::CollectionKind;
            auto kind = indexes_page_->state().kind();
            if (kind == CollectionKind::NotLoaded) kind = validation_page_->state().kind();
            bottom_->show_validation(kind != CollectionKind::View);
        };
        connect(indexes_page_, &mongo_admin::MongoIndexesPage::repainted, this, kind_known);
        connect(validation_page_, &mongo_admin::MongoValidationPage::repainted, this, kind_known);
    }

    const auto show_selection = [this] {
        bottom_->show_selection_summary(grid_->summary(), grid_->state().selected_rows.size());
    };
    connect(grid_, &grid::DataGrid::selection_summary_changed, this, show_selection);
    connect(grid_->view(), &grid::GridView::selection_changed, this, show_selection);
    connect(grid_, &grid::DataGrid::cell_action_requested, this, &TableTab::on_cell_action);
    // The tree's open and selected nodes follow their documents to their new rows.
    connect(grid_, &grid::DataGrid::rows_moved, this,
            [this](const std::vector<std::optional<std::size_t>>& moved) {
                tree()->model().remap_rows([&moved](std::size_t row) {
                    return row < moved.size() ? moved[row] : std::nullopt;
                });
            });
    connect(grid_, &grid::DataGrid::copied, this, [this](const QByteArray&, const QString& label) {
        if (!label.isEmpty()) notify(kit::ToastKind::Success, kit::copied_what_text(label));
    });
    // The editor's outcomes are toasts: a failed commit's notice must not outlive a Discard or a
    // reload above the grid.
    connect(editor_, &editing::GridEditor::message, this, [this](const QString& text, bool error) {
        notify(error ? kit::ToastKind::Error : kit::ToastKind::Success, text);
    });
    connect(editor_, &editing::GridEditor::warned, this,
            [this](const QString& text) { notify(kit::ToastKind::Warning, text); });
    connect(editor_, &editing::GridEditor::discarded, this,
            [this](const QString& text) { notify(kit::ToastKind::Info, text); });
    connect(editor_, &editing::GridEditor::changes_changed, this, [this] {
        refresh_cards();
        emit changes_staged();
    });
    connect(documents_.get(), &DocumentViews::changed, this, &TableTab::refresh_cards);
    // A typed document counts as a staged edit: it keeps a preview tab and marks the strip.
    connect(documents_.get(), &DocumentViews::edit_changed_turned, this, &TableTab::changes_staged);
    // The server's rows as written: defaults, generated keys and triggers show.
    connect(editor_, &editing::GridEditor::committed, this, [this] {
        ++commit_count_;
        load_page(true);
    });
    for (auto signal :
         {&TableTab::page_shown, &TableTab::structure_shown, &TableTab::changes_staged})
        connect(this, signal, this, &TableTab::detail_changed);
    connect(grid_->view(), &grid::GridView::selection_changed, this, &TableTab::detail_changed);
    // The reload after a partly written commit must not take away the reason the rows changed.
    connect(editor_, &editing::GridEditor::dropped_after_failure, this, [this] {
        keep_error_through_reload_ = true;
        load_page(true);
    });

    grid_->state().on_sort = [self = QPointer<TableTab>(this)](std::optional<grid::GridSort> sort) {
        if (!self) return;
        if (!sort) return self->set_sort(std::nullopt);
        self->set_sort(db::driver::SortSpec{
            sort->column, sort->descending ? db::driver::SortDirection::Descending
                                           : db::driver::SortDirection::Ascending});
    };
    grid_->state().on_open_reference = [self = QPointer<TableTab>(this)](std::size_t row,
                                                                         std::size_t column) {
        if (self) self->jump_to_reference(row, column);
    };
    editor_->set_commit_gate([this] { return commit_gate(); });
    editor_->set_commit_check([this] { return commit_check(); });
    // Discard, from the bar or its key, drops at once: it reloads nothing, so there is nothing to
    // ask.
    editor_->set_discard_handler([this] { discard_changes(); });
    editor_->set_edit_check([this](editing::EditStep step, std::size_t row, std::size_t column) {
        return check_edit(step, row, column);
    });
}

structure::StructureView* TableTab::structure_view() {
    if (!structure_view_) build_structure_view();
    return structure_view_;
}

void TableTab::build_structure_view() {
    structure_view_ = new structure::StructureView(views_);
    views_->add(ViewMode::Structure, structure_view_);
    structure_view_->set_read_only_source([this] { return read_only_connection(); });
    connect(structure_view_, &structure::StructureView::section_changed, this, [this] {
        bottom_->show_sections(structure_view_->sections(), structure_view_->section());
    });
    // A (re)loaded structure is news to the details panel, which reads it through this tab.
    connect(structure_view_, &structure::StructureView::loaded, this, &TableTab::changes_staged);
    connect(structure_view_, &structure::StructureView::loaded, this, [this] {
        const auto* description = structure_view_->description();
        bottom_->show_structure_summary(
            description ? QString::fromStdString(structure_summary(description->options))
                        : QString());
    });
    structure_view_->set_event_sink(
        [this](structure::StructureViewEvent event, const std::string& text) {
            using E = structure::StructureViewEvent;
            switch (event) {
                case E::DraftChanged:
                    return on_structure_event(StructureEvent::DraftChanged);
                case E::Applied:
                    return on_structure_event(StructureEvent::Applied);
                case E::ApplyRequested:
                    return on_structure_event(StructureEvent::ApplyRequested);
                case E::ApplyFailed:
                    return on_structure_event(StructureEvent::ApplyFailed);
                case E::NewTrigger:
                    return on_structure_event(StructureEvent::NewTrigger, text);
            }
            return true;
        });
    target_structure_view();
    keep_bottom_bar_last();
}

void TableTab::keep_bottom_bar_last() {
    // Under the views, so read after them, also after the structure view made when first shown.
    kit::place_stops_after(kit::last_stop_in(this, bottom_), bottom_);
}

void TableTab::install_actions() {
    // The keys act on what is shown: the rows in Data, JSON and Tree, the structure's draft in
    // Structure, nothing of the tab's on a collection's Indexes and Validation pages.
    static constexpr const char* kNames[] = {
        "table_tab::CommitChanges", "table_tab::DiscardChanges", "table_tab::AddRow",
        "table_tab::DuplicateRow",  "table_tab::DeleteRow",      "table_tab::ToggleFilter",
        "sql_editor::SetNull"};
    for (const char* name : kNames) actions::remove_action(this, name);
    auto on = [this](const char* name, std::function<void()> body) {
        actions::on_action(this, name,
                           [body = std::move(body)](const actions::Action&) { body(); });
    };
    if (view_mode_ == ViewMode::Structure) {
        on("table_tab::CommitChanges", [this] { structure_view_->apply_changes(); });
        on("table_tab::DiscardChanges", [this] { structure_view_->discard_changes(); });
        on("table_tab::AddRow", [this] { structure_view_->add_row(); });
        on("table_tab::DeleteRow", [this] { structure_view_->delete_or_restore_row(); });
        return;
    }
    if (!rows_view()) return;
    on("table_tab::CommitChanges", [this] { commit(); });
    on("table_tab::DiscardChanges", [this] { discard_changes(); });
    on("table_tab::AddRow", [this] { row_command(grid::RowMenuCommand::AddRow); });
    on("table_tab::DuplicateRow", [this] { row_command(grid::RowMenuCommand::Duplicate); });
    on("table_tab::DeleteRow", [this] { row_command(grid::RowMenuCommand::Delete); });
    on("table_tab::ToggleFilter", [this] { toggle_filter_bar(); });
    if (view_mode_ == ViewMode::Data) on("sql_editor::SetNull", [this] { set_null_in_editor(); });
}

bool TableTab::rows_view() const {
    return view_mode_ == ViewMode::Data || view_mode_ == ViewMode::Json ||
           view_mode_ == ViewMode::Tree;
}

bool TableTab::documents() const {
    return driver_ && driver_->dialect() == db::driver::kDialectNone;
}

std::string TableTab::driver_schema() const {
    const auto& a = model_.address();
    return a.schema.empty() ? a.database : a.schema;
}

SchemaKey TableTab::structure_key() const {
    const auto& a = model_.address();
    return table_key(structure_.connection_id, a.database, a.schema, a.table);
}

JsonCardsView* TableTab::cards() const {
    return documents_->cards();
}

grid::documents::DocumentTreeView* TableTab::tree() const {
    return documents_->tree();
}

void TableTab::target_structure_view() {
    if (documents()) return;
    if (!structure_view_) {
        // The bottom bar offers the sections before the view is first shown.
        bottom_->show_sections(
            structure::offered_sections(driver_->dialect(), driver_->capabilities()),
            db::structure::StructureSection::Columns);
        return;
    }
    structure_view_->set_target(driver_, structure_.connection_id, driver_schema(),
                                model_.address().table);
    bottom_->show_sections(structure_view_->sections(), structure_view_->section());
}

bool TableTab::switch_view_mode(ViewMode mode) {
    if (mode == view_mode_) return true;
    if (mode == ViewMode::Structure) structure_view();
    grid::documents::ViewSwitchSteps steps;
    steps.close_cell_editor = [this] { editor_->close_editor(false); };
    steps.json_editor_text = [this] { return cards()->editor_text().toStdString(); };
    steps.scroll_grid_to = [this](std::size_t row) {
        if (auto* model = grid_->view()->model();
            model && static_cast<int>(row) < model->rowCount())
            grid_->view()->scrollTo(model->index(static_cast<int>(row), 0));
    };
    steps.reveal_document = [this](std::size_t row) { cards()->set_selected_row(row); };
    steps.open_collection_panel = [this](ViewMode wanted) { open_collection_page(wanted); };
    steps.load_structure = [this] { structure_view()->ensure_loaded(); };
    const auto dialect = driver_ ? std::optional(driver_->dialect()) : std::nullopt;
    if (!grid::documents::switch_view_mode(view_mode_, mode, dialect, documents_->json(),
                                           tree()->model(), steps))
        return false;
    bottom_->show_view_mode(mode);
    views_->show_mode(mode);
    keep_bottom_bar_last();
    // The filter belongs to the rows: its bar and chips stand over Data, JSON and Tree only.
    filter_box_->setVisible(filter_bar_visible_ && rows_view());
    refresh_summary();
    install_actions();
    refresh_cards();
    emit detail_changed();
    return true;
}

void TableTab::open_collection_page(ViewMode mode) {
    if (!indexes_page_ || !validation_page_) return;
    mongo_admin::AdminTarget target;
    // Without a shared cache the tab is its own connection: its driver names it.
    target.connection = structure_.connection_id.empty()
                            ? std::to_string(reinterpret_cast<std::uintptr_t>(driver_.get()))
                            : structure_.connection_id;
    target.database = driver_schema();
    target.collection = model_.address().table;
    target.driver = driver_;
    target.read_only = [tab = QPointer<TableTab>(this)] {
        return tab && tab->read_only_connection();
    };
    if (mode == ViewMode::Indexes)
        indexes_page_->set_target(std::move(target));
    else if (mode == ViewMode::Validation)
        validation_page_->set_target(std::move(target));
}

void TableTab::refresh_cards() {
    documents_->refresh(view_mode_);
}

void TableTab::open_json_card(std::size_t row, bool may_edit) {
    documents_->open_card(row, may_edit);
}

grid::documents::DocumentApply TableTab::apply_json_edit() {
    return documents_->apply_edit();
}

bool TableTab::json_edit_changed() const {
    return documents_->edit_changed();
}

void TableTab::notify(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window(), kit::make_notification(kind, text));
}

void TableTab::show_error(const QString& error) {
    notices_->show_error(error);
}

void TableTab::refresh_summary() {
    summary_strip_->show_conditions(!filter_bar_visible_ && model_.filtered() && rows_view(),
                                    model_.query().conditions);
}

void TableTab::show_status() {
    refresh_summary();
    // The connection may have turned read-only since the last look.
    bottom_->set_read_only(read_only_connection());
    BottomBarStatus status;
    status.loading = loading_;
    status.load_failed = load_failed_;
    status.page_loaded = page_loaded_;
    status.has_more = model_.paging().has_more();
    status.filter_bar_shown = filter_bar_visible_;
    status.conditions = model_.filtered() ? model_.query().conditions.size() : 0;
    status.hidden_columns = hidden_columns_.size();
    status.columns = grid_->state().column_count();
    status.can_export = driver_ && !model_.address().table.empty() && export_opener();
    status.offset = model_.paging().offset();
    status.limit = model_.paging().limit();
    status.rows = rows_shown_;
    status.total = model_.row_count();
    status.counting = counting_;
    status.count_error = count_error_;
    bottom_->show_status(status);
}

}  // namespace velmo::ui::content::table_tab
