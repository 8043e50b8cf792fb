/*
 * Runs the index view of one collection: it loads the listing, shows it as a table and turns
 * button clicks into statements that go through a confirmation. AdminPageState drives the page
 * through hooks for resetting, repainting and loading, while the page keeps the listing and the
 * name of the selected index. A load ends in apply_listing, which stores the indexes and calls
 * repaint_page; that derives button states, message, table and definition panel from the stored
 * data. Selecting a row takes the same route, so the table is refilled then too, with a flag
 * holding back the selection signals this causes.
 */
#include "ui/content/mongo_admin/indexes_page.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/mongo/admin/index_statements.h"
#include "ui/content/mongo_admin/index_form.h"
#include "ui/content/mongo_admin/index_rows_look.h"
#include "ui/content/mongo_admin/index_texts.h"
#include "ui/kit/button.h"
#include "ui/kit/chip.h"
#include "ui/kit/dialog.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {

namespace admin = db::mongo::admin;

namespace {

// The order of the table's columns; the header labels in repaint_page must be listed in the same
// order. kColumns is the count, not a column.
enum Column : std::uint8_t { kName, kKeys, kProperties, kUses, kStatus, kSize, kColumns };

// The button starts without text; repaint_page sets the translated label, so a language change
// reaches it. A null icon leaves the button with text alone.
kit::Button* tool_button(const char* id, const char* icon, QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Secondary, QString(), parent);
    button->setObjectName(id);
    button->set_compact(true);
    if (icon) button->set_icon_path(icon);
    return button;
}

QTableWidgetItem* cell(const std::string& text,
                       Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(align);
    // Leaving out the editable flag keeps the cell read-only while its row can still be selected.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

// The hooks capture this and touch members declared after state_, which are not yet constructed
// when state_ is, so they may run no earlier than the constructor's body. A reset drops the
// listing and the selection, while a successful change drops the selection alone.
MongoIndexesPage::MongoIndexesPage(QWidget* parent)
    : QWidget(parent),
      state_(this, AdminPageState::Hooks{
                       .reset =
                           [this] {
                               indexes_.clear();
                               selected_.reset();
                           },
                       .repaint = [this] { repaint_page(); },
                       .after_success = [this] { selected_.reset(); },
                       .start_load = [this](std::uint64_t generation) { start_load(generation); },
                   }) {
    setObjectName("mongo-indexes-page");
    auto* column = new QVBoxLayout(this);
    column_ = column;

    auto* toolbar = new QHBoxLayout;
    toolbar_ = toolbar;
    new_ = tool_button("mongo-index-new", "icons/plus.svg", this);
    drop_ = tool_button("mongo-index-drop", "icons/trash.svg", this);
    hide_ = tool_button("mongo-index-hide", nullptr, this);
    refresh_ = tool_button("mongo-index-refresh", "icons/refresh-cw.svg", this);
    toolbar->addWidget(new_);
    toolbar->addWidget(drop_);
    toolbar->addWidget(hide_);
    toolbar->addStretch(1);
    toolbar->addWidget(refresh_);
    column->addLayout(toolbar);

    error_ = new QLabel(this);
    error_->setObjectName("mongo-admin-error");
    // Plain text shows an error as it is, even when it contains something that looks like markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    kit::follow_rem_font(error_, 0.875);
    error_->hide();
    column->addWidget(error_);

    body_ = new QStackedWidget(this);
    body_->setObjectName("mongo-admin-body");
    message_ = new QLabel(body_);
    message_->setObjectName("mongo-index-message");
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kit::follow_rem_font(message_, 0.875);
    table_ = new QTableWidget(0, kColumns, body_);
    table_->setObjectName("mongo-index-table");
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    kit::follow_rem_font(table_, 0.875);
    // The table does not take ownership of its delegate, so the delegate gets the table as its
    // parent and is deleted with it.
    table_->setItemDelegate(new IndexRowDelegate(table_));
    auto* header = table_->horizontalHeader();
    // Users cannot drag the columns; the widths come from apply_sizes and fit_keys_column.
    header->setSectionResizeMode(QHeaderView::Fixed);
    // Keys takes what the fixed columns leave, never under 120 px; below that the list scrolls.
    table_->viewport()->installEventFilter(this);
    style_caption_header(header, 0.25, 0.5);
    body_->addWidget(message_);
    body_->addWidget(table_);
    column->addWidget(body_, 1);

    definition_panel_ = new QWidget(this);
    definition_panel_->setObjectName("mongo-index-definition");
    // On the muted background with the theme's corners; the definition in the theme's monospace.
    definition_panel_->setAttribute(Qt::WA_StyledBackground, true);
    auto* panel = new QVBoxLayout(definition_panel_);
    panel_ = panel;
    auto* title = new QLabel(definition_panel_);
    kit::set_text_following_language(title, "admin.mongo_indexes.full_definition");
    kit::follow_font(title, title_font);
    panel->addWidget(title);
    definition_ = new QLabel(definition_panel_);
    definition_->setObjectName("mongo-index-definition-text");
    // Plain text keeps the characters of a definition from being read as markup.
    definition_->setTextFormat(Qt::PlainText);
    definition_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel->addWidget(definition_);
    definition_panel_->hide();
    column->addWidget(definition_panel_);

    connect(new_, &QPushButton::clicked, this, [this] { open_new_index_form(); });
    connect(drop_, &QPushButton::clicked, this, [this] { confirm_drop_index(); });
    connect(hide_, &QPushButton::clicked, this, [this] { confirm_toggle_hidden(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { reload(); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        // fill_rows clears and restores the selection itself. Without this check its selectRow
        // would call select_index, which repaints and fills the rows again.
        if (filling_) return;
        const auto rows = table_->selectionModel()->selectedRows();
        // An emptied selection leaves selected_ as it was, so the definition panel keeps showing
        // that index.
        if (rows.isEmpty()) return;
        const auto row = static_cast<std::size_t>(rows.front().row());
        // A table row is used directly as a position in indexes_, which holds as long as the table
        // shows the listing in its own order and is not sorted.
        if (row < indexes_.size()) select_index(indexes_[row].name);
    });
    // Needs the layouts and the table built above.
    apply_sizes();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        // Sizes come before the repaint, because fill_rows measures the wrapped chips against the
        // current width of the Properties column.
        apply_sizes();
        repaint_page();
    });
    kit::follow_language(this, [this] { repaint_page(); });
}

// Set again when the interface text size changes, so the page follows it while open.
void MongoIndexesPage::apply_sizes() {
    const int padding = kit::rem_px(1);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(kit::rem_px(0.75));
    toolbar_->setSpacing(kit::rem_px(0.5));
    const int pad = kit::rem_px(0.75);
    panel_->setContentsMargins(pad, pad, pad, pad);
    panel_->setSpacing(kit::rem_px(0.25));
    // The fixed columns fit 13 px text; a larger text widens them.
    table_->horizontalHeader()->setMinimumSectionSize(kit::scaled_px(64));
    table_->setColumnWidth(kName, kit::scaled_px(140));
    table_->setColumnWidth(kProperties, kit::scaled_px(150));
    table_->setColumnWidth(kUses, kit::scaled_px(80));
    table_->setColumnWidth(kStatus, kit::scaled_px(64));
    table_->setColumnWidth(kSize, kit::scaled_px(72));
    // Comes last, since Keys gets what remains after the widths set above.
    fit_keys_column();
}

bool MongoIndexesPage::eventFilter(QObject* watched, QEvent* event) {
    // Watching the viewport rather than the page also catches a width change caused by the
    // vertical scroll bar appearing or going away.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) fit_keys_column();
    return QWidget::eventFilter(watched, event);
}

// Unscaled, the other columns take 140 + 150 + 80 + 64 + 72 = 506 px. A viewport of 800 px leaves
// 294 px for Keys; one of 600 px would leave 94, so Keys gets 120 and the table becomes wider than
// its viewport.
void MongoIndexesPage::fit_keys_column() {
    int fixed = 0;
    for (int column = 0; column < kColumns; ++column)
        if (column != kKeys) fixed += table_->columnWidth(column);
    table_->setColumnWidth(kKeys,
                           std::max(kit::scaled_px(120), table_->viewport()->width() - fixed));
}

void MongoIndexesPage::set_target(AdminTarget target) {
    state_.set_target(std::move(target));
}

void MongoIndexesPage::reload() {
    state_.reload();
}

// Hands the state's slot two steps: one that gets a client and loads the listing, and one that
// takes the result back to the page. The first captures copies of the driver, database and
// collection, so it does not read the page or a target that has changed since. A failure to get
// the client travels the same way as a failed load, as the error text.
void MongoIndexesPage::start_load(std::uint64_t generation) {
    state_.slot().run(
        this,
        [driver = state_.target().driver, database = state_.target().database,
         collection =
             state_.target().collection]() -> std::expected<admin::MongoIndexListing, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            return admin::load_indexes(**client, database, collection);
        },
        [this, generation](std::expected<admin::MongoIndexListing, std::string> result) {
            const auto error = result ? std::nullopt : std::optional<std::string>(result.error());
            // The generation lets the state tell which load this answer belongs to. Reading
            // *result needs a value, so this line relies on apply_loaded returning false when it
            // is given an error.
            if (state_.apply_loaded(generation, error)) apply_listing(std::move(*result));
        });
}

// The collection kind and the indexes are both stored before the repaint, which chooses between
// table and message from them.
void MongoIndexesPage::apply_listing(admin::MongoIndexListing listing) {
    state_.set_kind(kind_of(listing.kind));
    indexes_ = std::move(listing.indexes);
    // The selection is kept by name, so it survives a reload even when the index has moved to
    // another row, and is dropped once the name is gone.
    if (selected_ && !selected_entry()) selected_.reset();
    repaint_page();
}

// The pointer leads into indexes_ and is valid until that vector is changed. It is null without a
// selection or when no index has the selected name.
const admin::MongoIndexInfo* MongoIndexesPage::selected_entry() const {
    if (!selected_) return nullptr;
    for (const auto& index : indexes_) {
        if (index.name == *selected_) return &index;
    }
    return nullptr;
}

// The name is not checked against the listing. An unknown one leaves selected_entry null, so the
// panel is hidden and Delete and Hide are disabled.
void MongoIndexesPage::select_index(const std::string& name) {
    selected_ = name;
    repaint_page();
}

void MongoIndexesPage::open_new_index_form() {
    if (!state_.has_connection()) return;
    // The form's callback may run after the page is gone; the QPointer is null by then and the
    // statement is dropped.
    QPointer<MongoIndexesPage> page(this);
    // The callback needs the dialog, but has to exist before the dialog does. Both sides share
    // this holder, which is filled once the dialog is created; being a QPointer inside, it turns
    // null when the dialog is destroyed.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* dialog = open_new_index_dialog(
        window(), state_.target().collection, [page, holder](const std::string& statement) {
            if (page) page->confirm_create_index(statement, holder->data());
        });
    *holder = dialog;
}

// The form's dialog goes along as a QPointer, so it may be destroyed while the confirmation is
// open without leaving a dangling pointer.
void MongoIndexesPage::confirm_create_index(const std::string& statement, QWidget* form_dialog) {
    state_.confirm_change(kit::tr("admin.mongo_indexes.create_index_confirm"),
                          kit::tr("admin.mongo_indexes.create_index_description"),
                          kit::tr("admin.mongo_indexes.create_btn"), kit::ButtonStyle::Primary,
                          {statement}, window(), QPointer<QWidget>(form_dialog));
}

void MongoIndexesPage::confirm_drop_index() {
    const auto* index = selected_entry();
    // Does nothing without a selected index or a connection. The exception for "_id_" is not made
    // here but in repaint_page, which disables the button.
    if (!index || !state_.has_connection()) return;
    // A copy, because index points into indexes_, which a finished load replaces.
    const std::string name = index->name;
    state_.confirm_change(kit::tr("admin.mongo_indexes.confirm_delete_index", {{"name", name}}),
                          kit::tr("admin.mongo_indexes.delete_index_description"),
                          kit::tr("admin.mongo_indexes.delete"), kit::ButtonStyle::Danger,
                          {admin::drop_index_statement(state_.target().collection, name)},
                          window());
}

void MongoIndexesPage::confirm_toggle_hidden() {
    const auto* index = selected_entry();
    if (!index || !state_.has_connection()) return;
    const std::string name = index->name;
    // The action is the opposite of the current state: for a hidden index hide is false, which
    // picks both the unhide question and the unhide statement.
    const bool hide = !index->hidden;
    state_.confirm_change(kit::tr(hide ? "admin.mongo_indexes.confirm_hide_index"
                                       : "admin.mongo_indexes.confirm_unhide_index",
                                  {{"name", name}}),
                          kit::tr("admin.mongo_indexes.hide_index_description"),
                          kit::tr("admin.mongo_indexes.execute_btn"), kit::ButtonStyle::Primary,
                          {admin::hide_index_statement(state_.target().collection, name, hide)},
                          window());
}

// Rebuilds the cells from indexes_, one row per index. Rows are reused between calls: setting an
// item or a cell widget deletes the one it replaces, so repeated repaints do not pile up objects.
void MongoIndexesPage::fill_rows() {
    filling_ = true;
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(indexes_.size()));
    const QColor muted = kit::Theme::global().color("muted.foreground");
    const QMargins pad = index_cell_padding(kName, kColumns);
    // The height of one line of text with the cell padding, used as the least height of a row.
    const int text_row_height = QFontMetrics(table_->font()).height() + pad.top() + pad.bottom();
    for (int row = 0; row < static_cast<int>(indexes_.size()); ++row) {
        const auto& index = indexes_[static_cast<std::size_t>(row)];
        const auto position = static_cast<std::size_t>(row);
        // The row's own id sits on its (hidden) header item, the one item the whole row owns.
        auto* row_item = new QTableWidgetItem;
        row_item->setData(kit::kElementIdRole,
                          kit::painted_element_id("mongo-index-row", position));
        table_->setVerticalHeaderItem(row, row_item);
        table_->setItem(row, kName, cell(index.name));
        auto* keys = cell(admin::key_pattern_text(index.keys));
        keys->setFont(kit::rem_font(kit::mono_font(), 0.875));
        table_->setItem(row, kKeys, keys);

        auto* properties = new QWidget(table_);
        properties->setObjectName(QStringLiteral("mongo-index-properties-%1").arg(row));
        // The chips wrap inside the column; the row grows to hold every line of them.
        auto* chips = new kit::FlowLayout(properties, kit::rem_px(0.25));
        // A cell widget lies over the cell and is not laid out by the delegate, so the same
        // padding is given to its layout to line the chips up with the text columns.
        chips->setContentsMargins(index_cell_padding(kProperties, kColumns));
        for (const auto& label : index_property_labels(index))
            chips->addWidget(property_chip(QString::fromStdString(label), properties));
        // The item under the chips has no text but carries the flags from cell(), so this cell is
        // read-only and selectable like its neighbours.
        table_->setItem(row, kProperties, cell(""));
        table_->setCellWidget(row, kProperties, properties);
        // Takes the taller of one text line and the chips wrapped at the column's width, so an
        // index without chips still gets a full row.
        table_->setRowHeight(
            row,
            std::max(text_row_height, chips->heightForWidth(table_->columnWidth(kProperties))));

        auto* uses = cell(index_usage_cell(index), Qt::AlignRight | Qt::AlignVCenter);
        // Greys a known count of zero; the dash for missing usage keeps the normal colour.
        if (index_unused(index)) uses->setForeground(muted);
        if (auto tip = index_usage_tooltip(index)) uses->setToolTip(QString::fromStdString(*tip));
        uses->setData(kit::kElementIdRole, kit::painted_element_id("mongo-index-usage", position));
        table_->setItem(row, kUses, uses);

        table_->setItem(row, kStatus, cell(""));
        if (index.building) {
            table_->setCellWidget(row, kStatus,
                                  kit::chip(kit::tr("admin.mongo_indexes.building"),
                                            kit::ChipTone::Warning, true, table_));
        } else {
            // The row may have shown an index under construction at the last fill, and its chip
            // would otherwise stay on this one.
            table_->removeCellWidget(row, kStatus);
        }
        auto* size = cell(index_size_text(index.size_bytes), Qt::AlignRight | Qt::AlignVCenter);
        size->setForeground(muted);
        table_->setItem(row, kSize, size);
        // Restores the highlight by name after the clearing above. filling_ is still set, so the
        // signal this sends is ignored.
        if (selected_ && index.name == *selected_) table_->selectRow(row);
    }
    filling_ = false;
}

// Brings the whole page in line with the state, the listing and the selection. It runs after a
// load, a selection, a theme change or a language change, and sets the texts again each time so
// that they follow the language.
void MongoIndexesPage::repaint_page() {
    new_->setText(kit::tr("admin.mongo_indexes.new_index"));
    drop_->setText(kit::tr("admin.mongo_indexes.delete"));
    refresh_->setText(kit::tr("admin.mongo_indexes.refresh"));
    const auto* selected = selected_entry();
    // Without a selection the button shows the hide label; it offers unhide when the selected
    // index is hidden.
    hide_->setText(kit::tr(selected && selected->hidden ? "admin.mongo_indexes.unhide_index"
                                                        : "admin.mongo_indexes.hidden_index_flag"));
    const bool allowed = state_.editable();
    // MongoDB allows neither dropping nor hiding the "_id_" index, so both buttons stay disabled
    // for it.
    const bool acts_on_selection = allowed && selected && selected->name != "_id_";
    // A view has no indexes of its own in MongoDB, so none can be created on it.
    new_->setEnabled(allowed && state_.kind() != CollectionKind::View);
    drop_->setEnabled(acts_on_selection);
    hide_->setEnabled(acts_on_selection);
    refresh_->setEnabled(!state_.running());
    state_.show_error_line(error_);

    const QStringList labels = {
        kit::tr("admin.mongo_indexes.name"),       kit::tr("admin.mongo_indexes.keys"),
        kit::tr("admin.mongo_indexes.properties"), kit::tr("admin.mongo_indexes.usage"),
        kit::tr("admin.mongo_indexes.status"),     kit::tr("admin.mongo_indexes.size")};
    // Must come before the alignment calls: a new table has no header items, and
    // horizontalHeaderItem returns null until the labels create them.
    table_->setHorizontalHeaderLabels(labels);
    table_->horizontalHeaderItem(kUses)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->horizontalHeaderItem(kSize)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

    tint(message_, "muted.foreground");
    // Checked first, because before a load an empty list says nothing about the collection. The
    // view check comes before the empty one, so a view gets its own message.
    if (!state_.loaded()) {
        message_->setText(kit::tr("admin.mongo_indexes.loading_indexes"));
        body_->setCurrentWidget(message_);
    } else if (state_.kind() == CollectionKind::View) {
        message_->setText(kit::tr("admin.mongo_indexes.view_no_indexes"));
        body_->setCurrentWidget(message_);
    } else if (indexes_.empty()) {
        message_->setText(kit::tr("admin.mongo_indexes.collection_no_indexes"));
        body_->setCurrentWidget(message_);
    } else {
        // Rows are filled just for the table's own case; behind a message the hidden table keeps
        // its earlier rows.
        fill_rows();
        body_->setCurrentWidget(table_);
    }
    // Read at every repaint, so a change of the theme's fonts shows.
    QFont definition_font = kit::mono_font();
    definition_font.setPixelSize(kit::rem_px(0.875));
    definition_->setFont(definition_font);
    // The selector names the panel's id, so the background and radius do not apply to the labels
    // inside it.
    definition_panel_->setStyleSheet(
        QStringLiteral("#mongo-index-definition { background: %1; border-radius: %2px; }")
            .arg(kit::css_color(kit::Theme::global().color("muted.background")))
            .arg(kit::Theme::global().radius()));
    definition_panel_->setVisible(selected != nullptr);
    // Without a selection the old text stays in the label, out of sight in the hidden panel.
    if (selected) definition_->setText(QString::fromStdString(selected->definition));
    // Sent last, so a listener finds the widgets already updated.
    emit repainted();
}

}  // namespace velmo::ui::content::mongo_admin
