/*
 * Builds the toolbar, the grid and the load-more bar once, and wires each control to a callback
 * from Actions. The callbacks are copied into the connections, so the Actions object need not
 * outlive the constructor. After that, render() adapts the same widgets to the kind of key by
 * showing, hiding, enabling and relabelling them. It does not touch the grid's rows, which live in
 * the model that model() hands out. An event filter on the toolbar refits its two groups whenever
 * its size or contents change.
 */
#include "ui/redis/key_tab/collection_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_tab/key_grid.h"
#include "ui/redis/key_tab/key_grid_delegate.h"
#include "ui/redis/key_tab/part_widgets.h"

namespace velmo::ui::redis::key_tab {

CollectionPage::CollectionPage(const Actions& actions, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName("redis-collection-toolbar");
    toolbar_ = toolbar;
    // Two groups: on a pane too narrow for both on one line the right-hand one takes a line of
    // its own, so nothing is drawn over the filter or the view options.
    tools_ = new QBoxLayout(QBoxLayout::LeftToRight, toolbar);
    auto* tools = new QHBoxLayout;
    ends_ = new QHBoxLayout;
    // This group has to be added first: fit_toolbar() takes item 0 of tools_ as the left-hand
    // group.
    tools_->addLayout(tools, 1);
    tools_->addLayout(ends_, 1);
    filter_input_ = new QLineEdit(toolbar);
    filter_input_->setObjectName("redis-filter-input");
    kit::set_placeholder_following_language(filter_input_,
                                            "redis.key_tab.filter_by_field_placeholder");
    filter_input_->addAction(
        kit::icon("icons/search.svg", kit::Theme::global().color("muted.foreground")),
        QLineEdit::LeadingPosition);
    filter_input_->setFixedWidth(kit::rem_px(18));
    connect(filter_input_, &QLineEdit::returnPressed, this, actions.apply_filter);
    // Typing alone does not filter, Enter does; only emptying the field applies at once.
    // textChanged also fires for setText() and clear(), so emptying the field from code calls
    // apply_filter too.
    connect(filter_input_, &QLineEdit::textChanged, this,
            [apply = actions.apply_filter](const QString& text) {
                if (text.isEmpty()) apply();
            });
    tools->addWidget(filter_input_);
    // The callback gets a bool made from the option's index: 0 is ascending, 1 is descending.
    // render() maps the flag back to the same index, so the order of the labels must match both
    // places.
    order_strip_ = choice_row(toolbar, tools, "redis-zset-order",
                              {"redis.key_tab.score_asc", "redis.key_tab.score_desc"},
                              [set = actions.set_order](std::size_t i) { set(i == 1); });
    // The same mapping as for the order: index 0 is the entries, index 1 the groups.
    view_strip_ = choice_row(toolbar, tools, "redis-stream-view",
                             {"redis.key_tab.stream_entries", "redis.key_tab.stream_groups"},
                             [set = actions.set_stream_view](std::size_t i) { set(i == 1); });
    // Choosing the order or view already shown still asks before staged edits are dropped.
    order_strip_->report_chosen(true);
    view_strip_->report_chosen(true);
    // Their set widths, or wider where a text size needs it for each option to read whole.
    order_strip_->set_fixed_rem_width(14);
    view_strip_->set_fixed_rem_width(18);
    // The stretch comes after the left group's widgets and before those of the right group, so
    // they sit at the two edges, also when the groups are stacked.
    tools->addStretch(1);
    ends_->addStretch(1);
    loaded_label_ = new QLabel(toolbar);
    loaded_label_->setObjectName("redis-loaded-count");
    kit::use_text_color(loaded_label_, "muted.foreground");
    ends_->addWidget(loaded_label_);
    range_label_ = new QLabel(toolbar);
    range_label_->setObjectName("redis-page-range");
    ends_->addWidget(range_label_);
    prev_button_ = tab_button(toolbar, "redis-page-prev", nullptr, "icons/chevron-left.svg");
    next_button_ = tab_button(toolbar, "redis-page-next", nullptr, "icons/chevron-right.svg");
    // clicked carries a checked flag; the lambda takes no argument, so that flag cannot be
    // mistaken for the direction.
    connect(prev_button_, &QPushButton::clicked, this, [turn = actions.turn_page] { turn(false); });
    connect(next_button_, &QPushButton::clicked, this, [turn = actions.turn_page] { turn(true); });
    ends_->addWidget(prev_button_);
    ends_->addWidget(next_button_);
    add_head_ =
        tab_button(toolbar, "redis-add-head", "redis.key_tab.btn_insert_head", "icons/plus.svg");
    add_tail_ =
        tab_button(toolbar, "redis-add-tail", "redis.key_tab.btn_append_tail", "icons/plus.svg");
    add_row_ = tab_button(toolbar, "redis-add-row", "redis.key_tab.btn_add_row", "icons/plus.svg");
    delete_row_ = tab_button(toolbar, "redis-delete-row", nullptr, "icons/trash-2.svg");
    connect(add_head_, &QPushButton::clicked, this, [add = actions.add_row] { add(true); });
    connect(add_tail_, &QPushButton::clicked, this, [add = actions.add_row] { add(false); });
    // This sends the same value as the append button. The two are never shown together, since
    // render() shows this one only for keys that are not lists.
    connect(add_row_, &QPushButton::clicked, this, [add = actions.add_row] { add(false); });
    connect(delete_row_, &QPushButton::clicked, this, actions.toggle_row_deletion);
    auto* row_buttons = new QHBoxLayout;
    // The cast gives the braced list a single element type; delete_row_ is declared as
    // kit::Button, the others as QPushButton.
    for (QPushButton* b : {add_head_, add_tail_, add_row_, static_cast<QPushButton*>(delete_row_)})
        row_buttons->addWidget(b);
    ends_->addLayout(row_buttons);
    column->addWidget(toolbar);

    table_ = new QTableView(this);
    table_->setObjectName("redis-key-grid");
    model_ = new KeyGridModel(table_);
    table_->setModel(model_);
    table_->setItemDelegate(new KeyGridDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own item editing is off. A double click goes to edit_cell instead, and cell_input_ is
    // the line edit meant for the value.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(26);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    // The selection model exists only once setModel() has run, so this must stay below it. Setting
    // another model later would bring a new selection model without this connection.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            actions.selection_changed);
    connect(table_, &QTableView::doubleClicked, this,
            [edit = actions.edit_cell](const QModelIndex& index) {
                // Column 0 holds the row number and cannot be edited. The callback counts value
                // columns from 0, so a double click in view column 2 reports column 1.
                if (index.column() > 0) edit(index.row(), index.column() - 1);
            });
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this,
            actions.columns_resized);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, actions.grid_scrolled);
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this, actions.grid_scrolled);
    // As a child of the viewport the editor shares the coordinates of the cells and is clipped to
    // the area below the header.
    cell_input_ = new QLineEdit(table_->viewport());
    cell_input_->setObjectName("redis-cell-editor");
    kit::set_placeholder_following_language(cell_input_, "redis.key_tab.redis_key_value_header");
    cell_input_->hide();
    connect(cell_input_, &QLineEdit::returnPressed, this, actions.cell_entered);
    // This fires for text set from code as well, so filling the editor with a cell's value also
    // runs cell_typed.
    connect(cell_input_, &QLineEdit::textChanged, this, actions.cell_typed);
    column->addWidget(table_, 1);

    load_more_bar_ = new QWidget(this);
    load_more_bar_->setObjectName("redis-load-more-bar");
    load_more_bar_->setFixedHeight(34);
    auto* more = new QHBoxLayout(load_more_bar_);
    more->setContentsMargins(0, 0, 0, 0);
    loaded_all_ = new QLabel(load_more_bar_);
    loaded_all_->setObjectName("redis-loaded-all");
    kit::use_text_color(loaded_all_, "muted.foreground");
    load_more_button_ = tab_button(load_more_bar_, "redis-load-more", "redis.key_tab.load_more");
    connect(load_more_button_, &QPushButton::clicked, this, actions.load_more);
    // Equal stretches on both sides keep the label and the button centred.
    more->addStretch(1);
    more->addWidget(loaded_all_);
    more->addWidget(load_more_button_);
    more->addStretch(1);
    column->addWidget(load_more_bar_);

    // Padding and gaps in rem; a line under the toolbar and above the load-more bar.
    const auto apply_theme = [toolbar, tools, row_buttons, this] {
        // Pixel sizes and the border colour are plain values once computed, so they are set again
        // on each theme change.
        tools_->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.5), kit::rem_px(0.75),
                                   kit::rem_px(0.5));
        for (QBoxLayout* layout : std::initializer_list<QBoxLayout*>{tools_, tools, ends_})
            layout->setSpacing(kit::rem_px(0.5));
        row_buttons->setSpacing(kit::rem_px(0.25));
        use_small_type(loaded_label_);
        const QString border = kit::theme_css("border");
        toolbar->setStyleSheet(
            QStringLiteral("#redis-collection-toolbar { border-bottom: 1px solid %1; }")
                .arg(border));
        load_more_bar_->setStyleSheet(
            QStringLiteral("#redis-load-more-bar { border-top: 1px solid %1; }").arg(border));
    };
    // The signal reports only later changes, so the first styling is applied by hand.
    apply_theme();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, apply_theme);
    toolbar->installEventFilter(this);
}

// Besides resizes this catches the layout requests Qt sends the toolbar when a child is shown,
// hidden or changes its size hint, as happens in render(). The event is passed on and never
// consumed.
bool CollectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fit_toolbar();
    return QWidget::eventFilter(watched, event);
}

// Adds up the smallest width that holds both groups side by side. With margins of 12, a spacing of
// 8 and groups of 400 and 380 that is 12 + 400 + 8 + 380 + 12 = 812: a toolbar 812 wide keeps one
// line, one of 811 stacks them. Each group is measured by itself, so the sum does not depend on
// the current direction and the layout does not flip back and forth.
void CollectionPage::fit_toolbar() {
    auto* start = tools_->itemAt(0)->layout();
    const QMargins margins = tools_->contentsMargins();
    const int one_line = margins.left() + start->minimumSize().width() + tools_->spacing() +
                         ends_->minimumSize().width() + margins.right();
    const auto direction =
        toolbar_->width() >= one_line ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Turning the layout causes another layout request, which leads back here; that pass finds the
    // direction already right and ends the cycle.
    if (tools_->direction() != direction) tools_->setDirection(direction);
}

// Defined here because the header only forward-declares kit::Button, and converting to QPushButton
// needs the full type.
QPushButton* CollectionPage::delete_row_button() const {
    return delete_row_;
}

// Sets the visibility of each kind-dependent control on every call, so nothing stays behind from a
// key of another kind.
void CollectionPage::render(const ToolbarView& view) {
    using Kind = ValueState::Kind;
    const auto kind = view.kind;
    // Hashes and sets grow by loading more, sorted sets and lists are turned page by page. Streams
    // are in neither group and are handled by name below.
    const bool hash_or_set = kind == Kind::Hash || kind == Kind::Set;
    const bool paged = kind == Kind::ZSet || kind == Kind::List;
    filter_input_->setVisible(hash_or_set);
    loaded_label_->setVisible(hash_or_set);
    loaded_label_->setText(kit::tr("redis.key_tab.loaded_elements_count", {{"shown", view.shown}}));
    order_strip_->setVisible(kind == Kind::ZSet);
    order_strip_->show_choice(view.descending ? 1 : 0);
    view_strip_->setVisible(kind == Kind::Stream);
    view_strip_->show_choice(view.groups ? 1 : 0);
    range_label_->setVisible(paged);
    prev_button_->setVisible(paged);
    next_button_->setVisible(paged);
    // For other kinds the range and arrows keep their old contents, which is harmless as they are
    // hidden.
    if (paged) {
        range_label_->setText(q(view.range));
        prev_button_->setEnabled(view.previous);
        next_button_->setEnabled(view.next);
    }
    // Without a refusal the reason is empty, which also clears a tooltip left by an earlier call.
    const QString reason = view.refusal ? q(*view.refusal) : QString();
    const bool groups_view = kind == Kind::Stream && view.groups;
    add_head_->setVisible(kind == Kind::List);
    add_tail_->setVisible(kind == Kind::List);
    // A list has the head and tail buttons instead, and the groups view of a stream offers neither
    // adding nor deleting rows.
    add_row_->setVisible(kind != Kind::List && !groups_view);
    delete_row_->setVisible(!groups_view);
    for (auto* b : {add_head_, add_tail_, add_row_}) {
        b->setEnabled(!view.refusal);
        b->setToolTip(reason);
    }
    // Unlike adding, deleting also needs a selected row.
    delete_row_->setEnabled(!view.refusal && view.has_selection);
    delete_row_->setToolTip(reason);
    // One button serves both ways: on a row already marked as deleted it offers the undo.
    delete_row_->setText(kit::tr(view.selection_deleted ? "redis.key_tab.undo_delete_row"
                                                        : "redis.key_tab.delete_redis_row"));
    delete_row_->set_icon_path(view.selection_deleted ? "icons/undo.svg" : "icons/trash-2.svg");
    // Paged kinds and the groups view have no load-more bar. Inside the bar either the label or
    // the button shows, depending on view.more.
    const bool appended = hash_or_set || (kind == Kind::Stream && !view.groups);
    load_more_bar_->setVisible(appended);
    loaded_all_->setVisible(!view.more);
    loaded_all_->setText(kit::tr("redis.key_tab.loaded_all_rows_count", {{"shown", view.shown}}));
    load_more_button_->setVisible(view.more);
    // Disabled while a page is on its way, so a second click cannot request another one.
    load_more_button_->setEnabled(!view.page_in_flight);
}

}  // namespace velmo::ui::redis::key_tab
