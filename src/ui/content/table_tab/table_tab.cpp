#include "ui/content/table_tab/table_tab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "db/mongo/driver/shell_statements.h"
#include "ui/actions/action.h"
#include "ui/content/editing/grid_editor.h"
#include "ui/content/editing/pending_changes.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/documents/document_host.h"
#include "ui/content/grid/documents/document_tree_view.h"
#include "ui/content/grid/documents/editor_host.h"
#include "ui/content/grid/documents/json_model.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/mongo_admin/indexes_page.h"
#include "ui/content/mongo_admin/validation_page.h"
#include "ui/content/structure/structure_view.h"
#include "ui/content/table_tab/bottom_bar.h"
#include "ui/content/table_tab/bottom_bar_text.h"
#include "ui/content/table_tab/export_request.h"
#include "ui/content/table_tab/filter_bar.h"
#include "ui/content/table_tab/filter_summary.h"
#include "ui/content/table_tab/json_cards_view.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/chip.h"
#include "ui/kit/clip_row.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::table_tab {

using db::driver::DbResult;

TableTab::~TableTab() {
    // The tree holds its host: it goes before the host does.
    delete tree_;
}

TableTab::TableTab(std::shared_ptr<db::driver::Driver> driver, TableAddress address,
                   std::int64_t page_size, QWidget* parent, StructureCache structure)
    : QWidget(parent),
      driver_(std::move(driver)),
      structure_(std::move(structure)),
      model_(std::move(address), page_size) {
    shortcuts::set_key_context(this, "TableTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    filter_bar_ = new FilterBar(this);
    filter_bar_->setObjectName("filter_bar");
    filter_bar_->hide();
    layout->addWidget(filter_bar_);

    summary_strip_ = new QWidget(this);
    summary_strip_->setObjectName("filter-summary-strip");
    summary_strip_->hide();
    layout->addWidget(summary_strip_);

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
    kit::use_text_color(error_, "danger.background");
    error_->hide();
    layout->addWidget(error_);

    data_stack_ = new QStackedWidget(this);
    // Every view's widest row would otherwise be the window's least width, hidden views included.
    data_stack_->setMinimumWidth(1);
    grid_ = new grid::DataGrid(data_stack_);
    cards_ = new JsonCardsView(data_stack_);
    editor_ = new editing::GridEditor(grid_, "table");
    // The document views read the grid and stage through its editor, under the tab's guard.
    documents_ = std::make_unique<grid::documents::EditorDocumentHost>(*grid_, *editor_);
    documents_->guard = [this](bool explain) {
        if (editable() && !committing()) return true;
        if (explain) {
            if (read_only_connection()) {
                notify(static_cast<int>(kit::ToastKind::Warning),
                       kit::tr("table.msg.read_only_data"));
            } else if (model_.structure_state() != StructureState::Loaded) {
                notify(static_cast<int>(kit::ToastKind::Warning),
                       kit::tr("table_tab.edit.checking_structure"));
            }
        }
        return false;
    };
    documents_->notice = [this](grid::documents::Notice kind, const std::string& text) {
        notify(static_cast<int>(kind), QString::fromStdString(text));
    };
    json_ = std::make_unique<grid::documents::JsonModel>(*documents_);
    json_->on_begin_editor = [this](const std::string& text) {
        if (const auto& open = json_->document_edit())
            cards_->open_editor(open->row, QString::fromStdString(text));
    };
    json_->on_focus_list = [this] { cards_->setFocus(Qt::OtherFocusReason); };
    json_->on_reveal_row = [this](std::size_t row) {
        cards_->set_selected_row(row);
        const auto& shown = cards_->cards();
        if (const auto at = std::ranges::find(shown, row, &JsonCard::row); at != shown.end())
            cards_->scrollTo(cards_->model()->index(static_cast<int>(at - shown.begin()), 0));
    };
    json_->read_editor = [this] { return cards_->editor_text().toStdString(); };
    json_->on_changed = [this] {
        const auto& open = json_->document_edit();
        if (!open && cards_->editing_row()) cards_->close_editor();
        if (open && open->error) cards_->set_editor_error(QString::fromStdString(*open->error));
        refresh_cards();
    };
    tree_ = new grid::documents::DocumentTreeView(*documents_, data_stack_);
    tree_->setObjectName("document-tree");
    data_stack_->addWidget(grid_);
    data_stack_->addWidget(cards_);
    data_stack_->addWidget(tree_);
    if (documents()) {
        indexes_page_ = new mongo_admin::MongoIndexesPage(data_stack_);
        validation_page_ = new mongo_admin::MongoValidationPage(data_stack_);
        data_stack_->addWidget(indexes_page_);
        data_stack_->addWidget(validation_page_);
    }
    structure_view_ = new structure::StructureView(this);
    data_stack_->addWidget(structure_view_);
    structure_view_->set_read_only_source([this] { return read_only_connection(); });
    // A (re)loaded structure is news to the details panel, which reads it through this tab.
    connect(structure_view_, &structure::StructureView::loaded, this, &TableTab::changes_staged);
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
    layout->addWidget(data_stack_, 1);
    {
        auto& s = grid_->state();
        s.dialect = driver_->dialect();
        // A collection's cells are document fields: Delete Field, no SQL literals.
        s.document_fields = documents();
        s.sql_formats = !documents();
        // An empty page says whether the table is empty or the filter matches nothing.
        s.table_empty_state = true;
        grid_->set_copy_table({driver_schema(), model_.address().table, write_check()});
    }
    filter_bar_->set_document_mode(documents());

    // The bar fits itself to the tab, shedding labels and then cutting its middle: it never
    // widens the window.
    const BottomBarParts bar =
        build_bottom_bar(this, documents(), static_cast<std::int64_t>(model_.paging().limit()));
    bottom_ = bar.strip;
    bottom_->installEventFilter(this);
    previous_ = bar.previous;
    next_ = bar.next;
    range_ = bar.range;
    limit_ = bar.limit;
    count_ = bar.count;
    view_data_ = bar.view_data;
    view_json_ = bar.view_json;
    view_tree_ = bar.view_tree;
    view_indexes_ = bar.view_indexes;
    view_validation_ = bar.view_validation;
    view_structure_ = bar.view_structure;
    add_row_ = bar.add_row;
    export_ = bar.export_button;
    columns_ = bar.columns;
    elapsed_ = bar.elapsed;
    filters_ = bar.filters;
    read_only_ = bar.read_only;
    summary_ = bar.summary;
    layout->addWidget(bottom_);

    connect(retry, &QPushButton::clicked, this, &TableTab::load_structure);
    connect(filter_bar_, &FilterBar::apply_requested, this, &TableTab::apply_filter);
    connect(filter_bar_, &FilterBar::clear_requested, this, &TableTab::clear_filter);
    connect(filter_bar_, &FilterBar::preview_requested, this, &TableTab::preview_filter);
    connect(previous_, &QPushButton::clicked, this, &TableTab::previous_page);
    connect(next_, &QPushButton::clicked, this, &TableTab::next_page);
    connect(limit_, &QSpinBox::editingFinished, this, [this] { set_limit(limit_->value()); });
    connect(count_, &QPushButton::clicked, this, &TableTab::count_rows);
    connect(filters_, &QPushButton::clicked, this, [this] { toggle_filter_bar(); });
    connect(add_row_, &QPushButton::clicked, this,
            [this] { row_command(static_cast<int>(grid::RowMenuCommand::AddRow)); });
    connect(export_, &QPushButton::clicked, this, &TableTab::export_table);
    connect(columns_, &QPushButton::clicked, this, &TableTab::show_columns_menu);
    connect(grid_, &grid::DataGrid::selection_summary_changed, summary_,
            [this](const QString& summary) {
                // The statistics cover the rows of this page only.
                summary_->setText(summary.isEmpty()
                                      ? QString()
                                      : kit::tr("table.bottom.current_page_summary",
                                                {{"summary", kit::to_utf8(summary)}}));
                summary_->setToolTip(summary_->text());
            });
    connect(grid_, &grid::DataGrid::cell_action_requested, this, &TableTab::on_cell_action);
    connect(grid_, &grid::DataGrid::copied, this, [this](const QString&, const QString& label) {
        if (!label.isEmpty())
            notify(static_cast<int>(kit::ToastKind::Success), kit::copied_what_text(label));
    });
    connect(editor_, &editing::GridEditor::message, this, [this](const QString& text, bool error) {
        if (error) {
            show_error(text);
        } else {
            error_->hide();
            notify(static_cast<int>(kit::ToastKind::Success), text);
        }
    });
    connect(editor_, &editing::GridEditor::changes_changed, this, [this] {
        refresh_cards();
        emit changes_staged();
    });
    connect(view_data_, &QPushButton::clicked, this, [this] { switch_view_mode(ViewMode::Data); });
    connect(view_json_, &QPushButton::clicked, this, [this] { switch_view_mode(ViewMode::Json); });
    connect(view_tree_, &QPushButton::clicked, this, [this] { switch_view_mode(ViewMode::Tree); });
    connect(view_indexes_, &QPushButton::clicked, this,
            [this] { switch_view_mode(ViewMode::Indexes); });
    connect(view_validation_, &QPushButton::clicked, this,
            [this] { switch_view_mode(ViewMode::Validation); });
    connect(view_structure_, &QPushButton::clicked, this,
            [this] { switch_view_mode(ViewMode::Structure); });
    target_structure_view();
    connect(cards_, &JsonCardsView::card_clicked, this, [this](std::size_t row) {
        const bool deleted =
            row < grid_->state().loaded_rows() && grid_->state().is_deleted_row(row);
        open_json_card(row, editable() && !deleted);
    });
    connect(cards_, &JsonCardsView::editor_left, this, [this] { apply_json_edit(); });
    connect(cards_, &JsonCardsView::key_pressed, this, [this](int key) {
        using grid::documents::JsonKey;
        json_->handle_key(key == Qt::Key_Escape ? JsonKey::Escape
                          : key == Qt::Key_Up   ? JsonKey::Up
                                                : JsonKey::Down);
    });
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
    editor_->set_commit_gate([this] { return static_cast<editing::CommitGate>(commit_gate()); });
    install_actions();

    load_structure();
    load_page();
}

void TableTab::install_actions() {
    auto on = [this](const char* name, std::function<void()> body) {
        actions::on_action(this, name,
                           [body = std::move(body)](const actions::Action&) { body(); });
    };
    on("table_tab::CommitChanges", [this] { commit(); });
    on("table_tab::DiscardChanges", [this] { editor_->discard(true); });
    on("table_tab::AddRow",
       [this] { row_command(static_cast<int>(grid::RowMenuCommand::AddRow)); });
    on("table_tab::DuplicateRow",
       [this] { row_command(static_cast<int>(grid::RowMenuCommand::Duplicate)); });
    on("table_tab::DeleteRow",
       [this] { row_command(static_cast<int>(grid::RowMenuCommand::Delete)); });
    on("table_tab::ToggleFilter", [this] { toggle_filter_bar(); });
    on("sql_editor::SetNull", [this] { set_null_in_editor(); });
}

bool TableTab::documents() const {
    return driver_ && driver_->dialect() == db::driver::kDialectNone;
}

grid::WriteCheck TableTab::write_check() const {
    return [driver = driver_](std::span<const db::driver::WrittenColumn> columns, std::size_t rows,
                              const db::driver::WrittenCell& cell) -> std::optional<std::string> {
        if (auto refused = driver->refuse_unreadable_texts(columns, rows, cell))
            return refused->display();
        return std::nullopt;
    };
}

std::string TableTab::driver_schema() const {
    const auto& a = model_.address();
    return a.schema.empty() ? a.database : a.schema;
}

SchemaKey TableTab::structure_key() const {
    const auto& a = model_.address();
    return table_key(structure_.connection_id, a.database, a.schema, a.table);
}

void TableTab::load_structure() {
    model_.structure_started();
    structure_error_box_->hide();
    const auto ticket = model_.structure_tickets.issue();
    const auto show = [this, ticket](DbResult<db::driver::TableDescription> description) {
        if (!model_.structure_tickets.current(ticket)) return;
        if (!description) {
            model_.structure_failed(description.error().display());
            structure_error_->setText(
                kit::tr("table_tab.structure.failed", {{"error", model_.structure_error()}}));
            structure_error_box_->show();
        } else {
            on_structure(std::move(*description));
        }
        emit structure_shown();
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
    // A table without a primary key is pinned by its unique key when it has one.
    key_columns_ = !columns.primary_key.empty()
                       ? columns.primary_key
                       : columns.row_key.value_or(std::vector<std::string>{});
    auto& s = grid_->state();
    s.primary_key = key_columns_;
    s.foreign_keys.clear();
    for (const auto& key : description.foreign_keys) {
        for (std::size_t i = 0; i < key.columns.size() && i < key.referenced_columns.size(); ++i) {
            s.foreign_keys[key.columns[i]] = grid::ForeignKeyRef{
                key.name, key.referenced_schema, key.referenced_table, key.referenced_columns[i]};
        }
    }
    s.choice_lists.clear();
    read_only_columns_ = columns.read_only_columns;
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
    tree_->model().reset();
    filter_bar_->set_columns(model_.column_names());
    set_edit_target();
    grid_->repaint_cells();
}

bool TableTab::read_only_connection() const {
    if (!protection_) return false;
    const auto level = protection_();
    return level && *level == storage::WriteProtection::ReadOnly;
}

void TableTab::set_write_protection_source(ProtectionSource source) {
    protection_ = std::move(source);
    if (model_.structure_state() == StructureState::Loaded) set_edit_target();
}

void TableTab::set_edit_target() {
    const bool read_only = read_only_connection();
    if (key_columns_.empty() || read_only) {
        editor_->set_target(std::nullopt);
        add_row_->setEnabled(false);
        read_only_->set_full_text(
            kit::tr(read_only ? "table.msg.read_only_data" : "table_tab.edit.read_only_no_key"));
        read_only_->setToolTip(read_only_->full_text());
        read_only_->show();
        return;
    }
    // The grid's columns are the table's by name (a collection's page names the fields its
    // documents hold); read-only ones still locate rows.
    editor_->set_target(editing::EditTarget{
        driver_, driver_schema(), model_.address().table, key_columns_, {}, read_only_columns_});
    add_row_->setEnabled(true);
    read_only_->hide();
}

int TableTab::commit_gate() {
    using editing::CommitGate;
    if (!apply_json_edit()) {
        notify(static_cast<int>(kit::ToastKind::Warning), kit::tr("table.json.fix_before_commit"));
        return static_cast<int>(CommitGate::Refuse);
    }
    if (read_only_connection()) {
        notify(static_cast<int>(kit::ToastKind::Warning), kit::tr("table.msg.read_only_data"));
        return static_cast<int>(CommitGate::Refuse);
    }
    if (model_.structure_state() != StructureState::Loaded) {
        show_error(
            model_.structure_state() == StructureState::Failed
                ? kit::tr("table_tab.structure.failed", {{"error", model_.structure_error()}})
                : kit::tr("table_tab.edit.checking_structure"));
        return static_cast<int>(CommitGate::Refuse);
    }
    if (!protection_) return static_cast<int>(CommitGate::Go);
    // An unknown profile or "confirm writes": the statements are shown before they run.
    const auto level = protection_();
    if (!level || *level == storage::WriteProtection::Confirm)
        return static_cast<int>(CommitGate::Confirm);
    return static_cast<int>(CommitGate::Go);
}

void TableTab::load_page(bool keep_view) {
    // A page replaces the rows a running commit writes; it waits for the commit's answer.
    if (editor_->committing()) return;
    const auto ticket = model_.page_tickets.issue();
    loading_ = true;
    load_clock_.start();
    show_status();
    if (!keep_view) grid_->clear(true);
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table,
         request = model_.page_request()] { return driver->fetch_rows(schema, table, request); },
        [this, ticket, keep_view](DbResult<db::driver::QueryResult> result) {
            if (!model_.page_tickets.current(ticket)) return;
            loading_ = false;
            elapsed_->setText(QString::fromStdString(
                elapsed_label(static_cast<std::uint64_t>(load_clock_.nsecsElapsed()))));
            db::driver::ResultSet* rows = nullptr;
            if (result && !result->statements.empty()) {
                rows = std::get_if<db::driver::ResultSet>(&result->statements.front());
            }
            if (!result || !rows) {
                // A failed filter shows its error, never an empty grid that looks like no matches.
                show_error(result ? kit::tr("table_tab.page.no_rows_result")
                                  : kit::tr("table_tab.page.failed",
                                            {{"error", result.error().display()}}));
                editor_->result_installed();
                // Nor an empty grid that says the table holds no rows.
                grid_->state().table_empty_state = false;
                grid_->clear(false);
                load_failed_ = true;
                rows_shown_ = 0;
                model_.paging().loaded(0);
                show_status();
                emit page_shown();
                return;
            }
            if (keep_error_through_reload_)
                keep_error_through_reload_ = false;
            else
                error_->hide();
            load_failed_ = false;
            grid_->state().table_empty_state = true;
            rows_shown_ = rows->row_count();
            model_.paging().loaded(rows_shown_);
            grid::LoadedPage page;
            page.rows = std::make_shared<const db::driver::ResultSet>(std::move(*rows));
            page.offset = model_.paging().offset();
            page.hidden_columns = hidden_columns_;
            page.filtered = model_.filtered();
            page.backslash_escapes = driver_->dialect() == db::driver::kDialectMySql;
            editor_->result_installed();
            json_->reset();  // the open document was a row of the page that goes
            grid_->install_page(std::move(page), keep_view);
            if (const auto& sort = model_.sort()) {
                grid_->state().sort = grid::GridSort{
                    sort->column, sort->direction == db::driver::SortDirection::Descending};
            } else {
                grid_->state().sort.reset();
            }
            grid_->repaint_cells();
            refresh_cards();
            show_status();
            emit page_shown();
        });
}

void TableTab::count_rows() {
    const auto ticket = model_.count_tickets.issue();
    count_->setEnabled(false);
    count_->set_icon_path(QString());
    count_->setText(kit::tr("table.bottom.counting"));
    kit::run_in_background(
        this,
        [driver = driver_, schema = driver_schema(), table = model_.address().table,
         conditions = model_.query().conditions] {
            return driver->count_rows(schema, table, conditions);
        },
        [this, ticket](DbResult<std::uint64_t> count) {
            if (!model_.count_tickets.current(ticket)) return;
            count_->setEnabled(true);
            show_count_button();
            if (!count) {
                show_error(kit::tr("table_tab.count.failed", {{"error", count.error().display()}}));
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
    count_->setEnabled(true);
    show_count_button();
}

void TableTab::show_count_button() {
    count_->setText(compact_ ? QString() : kit::tr("table.bottom.count_total"));
    count_->set_icon_path(compact_ ? QStringLiteral("icons/list-ordered.svg") : QString());
}

void TableTab::guarded(std::function<void()> go_on) {
    editor_->confirm_leave(std::move(go_on));
}

void TableTab::apply_filter() {
    apply_draft(filter_bar_->draft());
}

void TableTab::apply_draft(FilterDraft draft) {
    guarded([this, draft = std::move(draft)] {
        if (auto applied = model_.apply_filter(draft); !applied) {
            filter_bar_->set_error(QString::fromStdString(applied.error()));
            return;
        }
        filter_bar_->set_error({});
        forget_count();  // a count of the old filter is no longer wanted
        load_page();
    });
}

void TableTab::remove_filter_condition(std::size_t position) {
    auto draft = without_condition(model_.applied_filter(), position);
    if (!draft) return;
    guarded([this, position, draft = std::move(*draft)] {
        // The bar stays in step: the condition's row is still there, unticked.
        const auto& applied = model_.applied_filter();
        std::size_t seen = 0;
        bool row_found = false;
        for (const auto& row : applied.rows) {
            if (!row.enabled) continue;
            if (seen++ == position) {
                filter_bar_->disable_matching(row);
                row_found = true;
                break;
            }
        }
        if (!row_found) filter_bar_->disable_matching_raw(applied.raw_where);
        apply_draft(draft);
    });
}

void TableTab::refresh_summary() {
    const bool shown = !filter_bar_visible_ && model_.filtered();
    summary_strip_->setVisible(shown);
    // Rebuilt only when the filter in force changed: the strip is asked on every status change.
    const auto& applied = model_.query().conditions;
    if (!shown || applied == summary_shown_) return;
    summary_shown_ = applied;
    delete summary_strip_->layout();
    for (auto* child : summary_strip_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto* line = new QHBoxLayout(summary_strip_);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(6);
    std::vector<QWidget*> parts{
        new kit::IconLabel("icons/filter.svg", "muted.foreground", 14, summary_strip_)};
    for (std::size_t i = 0; i < applied.size(); ++i) {
        auto* chip = kit::chip(QString::fromStdString(condition_summary(applied[i])),
                               kit::ChipTone::Primary, false, summary_strip_);
        chip->setObjectName(QStringLiteral("filter-summary-%1").arg(i));
        auto* remove =
            new kit::Button(kit::ButtonStyle::Ghost, QStringLiteral("×"), summary_strip_);
        remove->setObjectName(QStringLiteral("filter-summary-remove-%1").arg(i));
        remove->setToolTip(kit::tr("table.filter.remove_tip"));
        connect(remove, &QPushButton::clicked, this, [this, i] { remove_filter_condition(i); });
        parts.push_back(chip);
        parts.push_back(remove);
    }
    for (auto* part : parts) {
        line->addWidget(part);
        part->show();  // now, not after the next event: the strip is already on screen
    }
    line->addStretch(1);
}

void TableTab::clear_filter() {
    guarded([this] {
        model_.clear_filter();
        forget_count();
        load_page();
    });
}

bool TableTab::on_structure_event(StructureEvent event, const std::string& statement) {
    switch (event) {
        case StructureEvent::DraftChanged:
            emit changes_staged();
            return true;
        case StructureEvent::ApplyRequested:
            if (editor_->committing() || pending_count() > 0) {
                notify(static_cast<int>(kit::ToastKind::Warning),
                       kit::tr("table.msg.commit_or_discard_first"));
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
            model_.set_sort(std::nullopt);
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

void TableTab::rename_table(const std::string& new_name) {
    if (new_name == model_.address().table) return;
    model_.rename_table(new_name);
    grid_->set_copy_table({driver_schema(), new_name, write_check()});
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

void TableTab::open_filtered(const FilterDraft& draft) {
    filter_bar_->set_draft(draft);
    if (!filter_bar_visible_) toggle_filter_bar();
    apply_filter();
}

void TableTab::next_page() {
    if (!model_.paging().has_more() || loading_) return;
    guarded([this] {
        model_.paging().forward();
        load_page();
    });
}

void TableTab::previous_page() {
    if (!model_.paging().can_go_back() || loading_) return;
    guarded([this] {
        model_.paging().back();
        load_page();
    });
}

void TableTab::set_limit(int limit) {
    if (clamp_limit(limit) == model_.paging().limit()) return;
    guarded([this, limit] {
        model_.paging().set_limit(limit);
        limit_->setValue(static_cast<int>(model_.paging().limit()));
        load_page();
    });
    // Until the user agrees the box shows the limit in force.
    limit_->setValue(static_cast<int>(model_.paging().limit()));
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
    guarded([this, sort = std::move(sort)] {
        model_.set_sort(sort);
        load_page();
    });
}

void TableTab::refresh() {
    // A refresh reads the structure again, so staged structure changes go too: ask for both.
    if (const std::size_t structure = structure_view_->change_count(); structure > 0) {
        QPointer<TableTab> self(this);
        discard_dialog::confirm_discard(
            window(), discard_dialog::title(pending_count() + structure),
            kit::tr("table.confirm.reload_discard_body"),
            kit::tr("table.confirm.discard_and_continue"), [self](QWidget*) {
                if (!self) return;
                self->editor_->discard(false);
                self->structure_view_->discard_changes();
                self->refresh();
            });
        return;
    }
    guarded([this] {
        if (structure_.cache) structure_.cache->invalidate(structure_key());
        forget_count();
        load_structure();
        load_page(true);
        structure_view_->reset();
        if (view_mode_ == ViewMode::Structure) structure_view_->ensure_loaded();
    });
}

void TableTab::target_structure_view() {
    if (documents()) return;
    structure_view_->set_target(driver_, structure_.connection_id, driver_schema(),
                                model_.address().table);
}

void TableTab::toggle_filter_bar() {
    filter_bar_visible_ = !filter_bar_visible_;
    filter_bar_->setVisible(filter_bar_visible_);
    refresh_summary();
    filters_->setChecked(filter_bar_visible_ || model_.filtered());
    if (filter_bar_visible_) {
        filter_bar_->focus_first_value();
    } else {
        grid_->view()->setFocus(Qt::OtherFocusReason);
    }
}

void TableTab::preview_filter() {
    if (!driver_ || model_.address().table.empty()) return;
    auto conditions = build_conditions(filter_bar_->draft());
    if (!conditions) {
        filter_bar_->set_error(QString::fromStdString(conditions.error()));
        return;
    }
    const db::driver::GridQuery query{std::move(*conditions), model_.sort()};
    std::string text;
    if (documents()) {
        auto find = db::mongo::find_statement(model_.address().table, query, std::nullopt,
                                              model_.paging().limit(), true);
        if (!find) {
            notify(static_cast<int>(kit::ToastKind::Warning),
                   kit::tr("table.msg.invalid_document_query"));
            return;
        }
        text = std::move(*find);
    } else {
        auto statement = filter_statement(driver_->dialect(), driver_schema(),
                                          model_.address().table, query, model_.paging().limit());
        if (!statement) {
            notify(static_cast<int>(kit::ToastKind::Warning),
                   QString::fromStdString(statement.error().display()));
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

std::size_t TableTab::pending_count() const {
    return editing::change_count(grid_->state().pending);
}

bool TableTab::committing() const {
    return editor_->committing();
}

bool TableTab::editable() const {
    return grid_->state().rows_editable;
}

void TableTab::row_command(int command) {
    const auto kind = static_cast<grid::RowMenuCommand>(command);
    std::optional<std::size_t> row;
    if (const auto cell = grid_->view()->cursor_cell()) row = cell->row;
    if (!grid_->state().selected_rows.empty()) row = *grid_->state().selected_rows.begin();
    if (kind != grid::RowMenuCommand::AddRow && !row) {
        notify(static_cast<int>(kit::ToastKind::Warning), kit::tr("table.msg.select_row"));
        return;
    }
    emit grid_->row_action_requested(kind, grid::CopyFormat::Tsv, row.value_or(0));
}

void TableTab::set_null_in_editor() {
    editor_->set_open_editor_null();
}

void TableTab::on_cell_action(std::uint8_t code, std::size_t row, std::size_t column) {
    const auto& s = grid_->state();
    if (code == static_cast<std::uint8_t>(grid::CellMenuAction::GoToReferencedRow)) {
        jump_to_reference(row, column);
        return;
    }
    if (column >= s.column_count()) return;
    const db::driver::CellValue* value = s.shown_value(row, column);
    if (value == nullptr) return;
    auto filter = filter_row_for_value(code, s.columns()[column], *value);
    if (!filter) return;
    // Appended to the filter in force, then applied (asking first when edits are staged).
    FilterDraft draft = model_.applied_filter();
    draft.rows.push_back(std::move(*filter));
    filter_bar_->set_draft(draft);
    if (!filter_bar_visible_) toggle_filter_bar();
    apply_filter();
}

void TableTab::jump_to_reference(std::size_t row, std::size_t column) {
    if (auto target = referenced_rows(grid_->state(), row, column)) emit open_referenced(*target);
}

std::optional<RowDetail> TableTab::row_detail() const {
    const auto& s = grid_->state();
    std::optional<std::size_t> row;
    if (!s.selected_rows.empty()) {
        row = *s.selected_rows.begin();
    } else if (const auto cell = grid_->view()->cursor_cell()) {
        row = cell->row;
    }
    std::optional<std::unordered_map<std::string, std::string>> types;
    if (model_.structure_state() == StructureState::Loaded) {
        types.emplace();
        for (const auto& column : model_.columns()) (*types)[column.name] = column.data_type;
    }
    return table_tab::row_detail(s, row, editable(), types);
}

void TableTab::stage_text_from_details(std::size_t row, std::size_t column,
                                       const std::string& text) {
    const auto detail = row_detail();
    if (!detail || detail->row != row || !detail->editable || !documents_->guard(true)) return;
    editor_->stage_outcome(row, column, {text, true, false});
}

void TableTab::set_cell_from_details(std::size_t row, std::size_t column,
                                     std::optional<db::driver::CellValue> value) {
    const auto detail = row_detail();
    if (!detail || detail->row != row || !detail->editable || !documents_->guard(true)) return;
    if (value && value->is_null()) {
        editor_->stage_outcome(row, column, {{}, false, true});
    } else {
        editor_->restore_cell(row, column, std::move(value));
    }
}

void TableTab::revert_cell(std::size_t row, std::size_t column) {
    const auto& s = grid_->state();
    if (row >= s.loaded_rows() || column >= s.column_count()) return;
    editor_->restore_cell(row, column, std::nullopt);
}

void TableTab::open_cell_editor_for_details(std::size_t row, std::size_t column) {
    const auto detail = row_detail();
    if (!detail || detail->row != row || !detail->editable || column >= detail->fields.size())
        return;
    editor_->open_dialog(row, column);
}

void TableTab::discard() {
    editor_->discard(false);
}

void TableTab::commit() {
    editor_->commit();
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
    menu->popup(columns_->mapToGlobal(QPoint(0, columns_->height())));
}

void TableTab::set_column_hidden(const std::string& column, bool hidden) {
    if (hidden) {
        hidden_columns_.insert(column);
    } else {
        hidden_columns_.erase(column);
    }
    grid_->state().set_hidden_columns(hidden_columns_);
    grid_->reload();
    show_status();
}

void TableTab::export_table() {
    const auto& opener = export_opener();
    if (!opener) return;
    auto request = export_request(driver_, model_.address().database, model_.address().schema,
                                  model_.address().table, model_.query());
    if (!request) return;
    if (documents()) {
        auto filter = mongo_filter_text(model_.query().conditions);
        if (!filter) {
            // Refused: an empty filter would export the whole collection the user filtered.
            notify(static_cast<int>(kit::ToastKind::Warning),
                   kit::tr("table_tab.export.invalid_filter", {{"error", filter.error()}}));
            return;
        }
        request->mongo_filter = std::move(*filter);
        request->connection_id = structure_.connection_id;
    }
    opener(window(), std::move(*request));
}

bool TableTab::switch_view_mode(ViewMode mode) {
    if (mode == view_mode_) return true;
    grid::documents::ViewSwitchSteps steps;
    steps.close_cell_editor = [this] { editor_->close_editor(false); };
    steps.json_editor_text = [this] { return cards_->editor_text().toStdString(); };
    steps.scroll_grid_to = [this](std::size_t row) {
        if (auto* model = grid_->view()->model();
            model && static_cast<int>(row) < model->rowCount())
            grid_->view()->scrollTo(model->index(static_cast<int>(row), 0));
    };
    steps.reveal_document = [this](std::size_t row) { cards_->set_selected_row(row); };
    steps.open_collection_panel = [this](ViewMode wanted) { open_collection_page(wanted); };
    steps.load_structure = [this] { structure_view_->ensure_loaded(); };
    const auto dialect = driver_ ? std::optional(driver_->dialect()) : std::nullopt;
    if (!grid::documents::switch_view_mode(view_mode_, mode, dialect, *json_, tree_->model(),
                                           steps))
        return false;
    view_data_->setChecked(mode == ViewMode::Data);
    view_json_->setChecked(mode == ViewMode::Json);
    view_tree_->setChecked(mode == ViewMode::Tree);
    view_indexes_->setChecked(mode == ViewMode::Indexes);
    view_validation_->setChecked(mode == ViewMode::Validation);
    view_structure_->setChecked(mode == ViewMode::Structure);
    add_row_->setVisible(mode == ViewMode::Data);
    QWidget* shown = grid_;
    if (mode == ViewMode::Json) shown = cards_;
    if (mode == ViewMode::Tree) shown = tree_;
    if (mode == ViewMode::Indexes && indexes_page_) shown = indexes_page_;
    if (mode == ViewMode::Validation && validation_page_) shown = validation_page_;
    if (mode == ViewMode::Structure) shown = structure_view_;
    data_stack_->setCurrentWidget(shown);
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
    if (view_mode_ == ViewMode::Tree) tree_->refresh();
    if (view_mode_ != ViewMode::Json) return;
    const auto& s = grid_->state();
    cards_->set_empty_text(grid_->view()->empty_text());
    cards_->set_cards(build_json_cards(s));
    if (const auto open = cards_->editing_row(); open && *open >= s.row_count())
        cards_->close_editor();
    cards_->set_selected_row(s.selected_rows.size() == 1 ? std::optional(*s.selected_rows.begin())
                                                         : std::nullopt);
}

void TableTab::open_json_card(std::size_t row, bool may_edit) {
    json_->open_row(row, may_edit);
}

bool TableTab::apply_json_edit() {
    return json_->apply_document_edit(cards_->editor_text().toStdString());
}

void TableTab::notify(int kind, const QString& text) {
    kit::push_notification(window(),
                           kit::make_notification(static_cast<kit::ToastKind>(kind), text));
}

bool TableTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bottom_ && event->type() == QEvent::Resize) {
        const bool compact = bottom_bar_form(bottom_->width()).compact;
        if (compact != compact_) {
            compact_ = compact;
            show_status();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TableTab::show_error(const QString& error) {
    error_->setText(error);
    error_->show();
}

void TableTab::show_status() {
    refresh_summary();
    previous_->setEnabled(!loading_ && model_.paging().can_go_back());
    next_->setEnabled(!loading_ && model_.paging().has_more());
    filters_->setChecked(filter_bar_visible_ || model_.filtered());
    const QString filters_text =
        model_.filtered()
            ? kit::tr("table.bottom.filters_count", {{"n", model_.query().conditions.size()}})
            : kit::tr("table_tab.filter.toggle");
    filters_->setText(compact_ ? QString() : filters_text);
    const QString columns_text = hidden_columns_.empty() ? kit::tr("table.bottom.columns")
                                                         : kit::tr("table.bottom.columns_hidden",
                                                                   {{"n", hidden_columns_.size()}});
    columns_->setText(compact_ ? QString() : columns_text);
    columns_->setToolTip(columns_text);
    if (count_->isEnabled()) show_count_button();
    columns_->setEnabled(grid_->state().column_count() > 0);
    export_->setEnabled(driver_ && !model_.address().table.empty() && export_opener());
    if (loading_) {
        range_->setText(kit::tr("table_tab.page.loading"));
        return;
    }
    if (load_failed_) {
        range_->setText(kit::tr("table.bottom.load_failed"));
        return;
    }
    const QString text = QString::fromStdString(
        rows_range_text(model_.paging().offset(), rows_shown_, model_.row_count()));
    count_->setVisible(!model_.row_count());
    range_->setText(text);
}

}  // namespace velmo::ui::content::table_tab
