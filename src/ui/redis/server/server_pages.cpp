// The drawing of the server tab: its toolbar, the node error line and the four pages, applied
// from the tab's state whenever it changes.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/duration_text.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/search_fold.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/weighted_row.h"
#include "ui/kit/wrapping_text.h"
#include "ui/redis/server/command_line_text.h"
#include "ui/redis/server/row_look.h"
#include "ui/redis/server/server_summary.h"
#include "ui/redis/server/server_tab.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::redis::server {

namespace {

// Callers pass an empty text where the words come later, from a language follower or from the
// drawing of a page.
QLabel* muted_label(const QString& text, double size_rem, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    kit::follow_rem_font(label, size_rem);
    kit::use_text_color(label, "muted.foreground");
    return label;
}

// Returns the bar and hands its layout out through `row`, whose parentWidget() is that bar; the
// pages use this to name it. The margins are worked out once, at the text size of the moment,
// unlike those of stacking_bar.
QWidget* toolbar_row(QWidget* parent, QHBoxLayout** row) {
    auto* bar = new QWidget(parent);
    *row = new QHBoxLayout(bar);
    (*row)->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.5), kit::rem_px(0.75),
                               kit::rem_px(0.5));
    (*row)->setSpacing(kit::rem_px(0.5));
    return bar;
}

// A bar of two groups, side by side where both fit, else the end group on a line of its own
// below: a large text size makes the bar taller, never the tab wider. `inset` rem at the sides.
QWidget* stacking_bar(QWidget* parent, const QString& id, double inset, QHBoxLayout** start,
                      int start_weight, QHBoxLayout** end, int end_weight) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(id);
    auto* line = new kit::WeightedRow;
    bar->setLayout(line);
    *start = new QHBoxLayout;
    *end = new QHBoxLayout;
    line->add_layout(*start, start_weight);
    line->add_layout(*end, end_weight);
    line->stack_when_short();
    // The callback outlives this call, so it copies the layout pointers themselves rather than the
    // caller's `start` and `end` variables, which are locals. The layouts belong to the bar.
    // Margins and spacing are set nowhere else, so a new layout in the bar has to be added here
    // too.
    kit::follow_text_size(bar, [line, group = *start, other = *end, inset] {
        line->setContentsMargins(kit::rem_px(inset), kit::rem_px(0.5), kit::rem_px(inset),
                                 kit::rem_px(0.5));
        // The casts give the braced list one element type, without which the loop would not
        // compile.
        for (QBoxLayout* layout : {static_cast<QBoxLayout*>(line), static_cast<QBoxLayout*>(group),
                                   static_cast<QBoxLayout*>(other)})
            layout->setSpacing(kit::rem_px(0.5));
    });
    return bar;
}

// Plain text keeps a server's message as it was sent, even where it holds something that looks
// like markup.
QLabel* error_label(QWidget* parent) {
    auto* error = new QLabel(parent);
    error->setObjectName("server-error");
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    kit::follow_rem_font(error, 0.875);
    kit::use_text_color(error, "danger");
    return error;
}

// A page's body by its state: loading, the failure, or the loaded content. Without a failure view
// of its own the page shows the error text alone.
QStackedWidget* state_stack(QWidget* parent, QWidget* loaded, QLabel** error,
                            QWidget* failed = nullptr) {
    // The order of the three addWidget calls is a contract with show_state: index 0 is loading, 1
    // the failure and 2 the loaded content. Adding a widget also makes the stack its parent, so
    // pages may be built without one.
    auto* stack = new QStackedWidget(parent);
    auto* loading = muted_label({}, 0.875, stack);
    kit::set_text_following_language(loading, "redis.server_tab.loading");
    loading->setObjectName("server-loading");
    loading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    loading->setContentsMargins(kit::rem_px(1), kit::rem_px(1), kit::rem_px(1), kit::rem_px(1));
    stack->addWidget(loading);
    // `*error` is written only when no failure view is passed. A caller with its own view has to
    // set its error label itself, as the config page does.
    if (!failed) {
        *error = error_label(stack);
        (*error)->setContentsMargins(kit::rem_px(1), kit::rem_px(1), kit::rem_px(1),
                                     kit::rem_px(1));
        failed = *error;
    }
    stack->addWidget(failed);
    stack->addWidget(loaded);
    return stack;
}

// Picks the page of a stack made by state_stack. Failure is tested first, so it wins over whatever
// loaded() says, and a state neither failed nor loaded shows the loading text. The pages return
// after this call when nothing is loaded, leaving their old widgets hidden behind the other view.
template <typename T>
void show_state(QStackedWidget* stack, QLabel* error, const LoadState<T>& state) {
    if (state.failed()) {
        error->setText(QString::fromStdString(state.error));
        stack->setCurrentIndex(1);
    } else {
        stack->setCurrentIndex(state.loaded() ? 2 : 0);
    }
}

// The table of a page inside its panel; `empty` is shown under the header when there are no rows.
QTableWidget* page_table(const QString& id, const std::vector<ServerTabColumn>& columns,
                         QWidget* panel, QLabel** empty, const char* empty_text,
                         bool marks_hover = false) {
    // The layout is installed on the panel, which must not have one yet. Whoever adds something
    // under the table, as the slow-log page does with its detail text, reaches it through
    // panel->layout() once this function has run.
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* table = new QTableWidget(0, static_cast<int>(columns.size()), panel);
    table->setObjectName(id);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    // A view does not own its delegate; RowLook takes the table as its QObject parent and is
    // deleted with it.
    table->setItemDelegate(new RowLook(table, marks_hover));
    // Rows in the small text size the column widths are measured for.
    kit::follow_rem_font(table, 0.875);
    table->horizontalHeader()->setHighlightSections(false);
    // A width above zero is in rem and gives a fixed column; zero marks the column that stretches
    // over the room left.
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        table->horizontalHeader()->setSectionResizeMode(
            i, columns[static_cast<std::size_t>(i)].width > 0 ? QHeaderView::Fixed
                                                              : QHeaderView::Stretch);
    }
    // A fixed column is never narrower than its title, in whichever language and at whichever
    // text size it is shown.
    const auto fit_columns = [table, columns] {
        QStringList titles;
        for (const auto& c : columns) titles << kit::tr(c.title);
        table->setHorizontalHeaderLabels(titles);
        auto* header = table->horizontalHeader();
        // The header font is set before anything is measured, and ensurePolished lets the style
        // sheet and style have their say first. Measuring earlier could use a font the header is
        // not drawn in.
        header->setFont(kit::rem_font(table->font(), 0.75));
        header->ensurePolished();
        // The title whole in the header's font, the table's or the root size's, whichever the
        // look draws it in, with the section's padding.
        const QFontMetrics small(header->font());
        const QFontMetrics root(kit::rem_font(table->font(), 1));
        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
            const auto& c = columns[static_cast<std::size_t>(i)];
            // A stretching column gets its width from the header, so there is nothing to fit.
            if (c.width <= 0) continue;
            const QString& title = titles[i];
            const int whole =
                std::max(small.horizontalAdvance(title), root.horizontalAdvance(title)) +
                kit::rem_px(1);
            // The widest of three wins: the configured width, the header's own hint and the title
            // with 1 rem of padding. With 16 px to the rem, a 2.5 rem column asks for 40 px; a
            // title 30 px wide needs 46 px, so the column becomes at least 46 px.
            table->setColumnWidth(
                i, std::max({kit::rem_px(c.width), header->sectionSizeHint(i), whole}));
        }
    };
    kit::follow_language(table, fit_columns);
    // After the look has taken in the new size, whose header font the titles are measured in.
    kit::follow_text_size(table,
                          [table, fit_columns] { QTimer::singleShot(0, table, fit_columns); });
    // The table takes the spare height while it is visible. The note below it has no stretch of
    // its own, and the page's drawing decides whether it shows.
    column->addWidget(table, 1);
    *empty = muted_label({}, 0.875, panel);
    kit::set_text_following_language(*empty, empty_text);
    (*empty)->setObjectName(id + "-empty");
    (*empty)->setAlignment(Qt::AlignCenter);
    (*empty)->setContentsMargins(kit::rem_px(1), kit::rem_px(1), kit::rem_px(1), kit::rem_px(1));
    column->addWidget(*empty);
    return table;
}

// The id goes into every cell made here, under Qt::UserRole, so a click handler can read it from
// column 0 whichever cell was hit. Leaving out ItemIsEditable keeps the cell read-only by itself,
// besides the table's edit triggers.
QTableWidgetItem* cell(const std::string& text, std::uint64_t row_id) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(row_id));
    return item;
}

// Replaces the rows, keeping the scroll position.
void fill_table(QTableWidget* table, const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::uint64_t>& ids, std::optional<std::uint64_t> selected) {
    // `rows` and `ids` run in parallel: ids[r] is read for each row that has a cell, so `ids` must
    // be at least as long. The scroll value is taken before the row count changes, since a shorter
    // table can pull the bar back.
    const int scrolled = table->verticalScrollBar()->value();
    // Painting stays off until the cells are in place, so a half-filled table does not show.
    table->setUpdatesEnabled(false);
    // Selection in the view goes by position. Without clearing it, a selected row 3 would stay
    // selected after a refresh puts another id there; the selection is found again by id below.
    table->clearSelection();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& texts = rows[static_cast<std::size_t>(r)];
        // The loop stops at the shorter of the two, so a row with more texts than the table has
        // columns is cut and one with fewer is not read past its end.
        for (int c = 0; c < table->columnCount() && c < static_cast<int>(texts.size()); ++c)
            table->setItem(
                r, c, cell(texts[static_cast<std::size_t>(c)], ids[static_cast<std::size_t>(r)]));
        // An id that is no longer in the list matches nothing and leaves the table without a
        // selection.
        if (selected && ids[static_cast<std::size_t>(r)] == *selected) table->selectRow(r);
    }
    table->setUpdatesEnabled(true);
    // This comes last because selecting a row can scroll the view. The bar limits the value to its
    // range, so a list that has become shorter ends up at its bottom.
    table->verticalScrollBar()->setValue(scrolled);
}

// The order must match the texts that render_clients pushes for each client, as cells are placed
// by position alone. The fixed widths add up to 44 rem, 704 px at 16 px to the rem, and the
// command column stretches over the rest.
std::vector<ServerTabColumn> client_columns() {
    return {{"ID", 4},
            {"redis.server_tab.col_addr", 11},
            {"redis.server_tab.col_name", 7},
            {"redis.server_tab.col_user", 6},
            {"redis.server_tab.col_db", 2.5},
            {"redis.server_tab.col_age", 5.5},
            {"redis.server_tab.col_idle", 5},
            {"redis.server_tab.col_cmd", 0},
            {"redis.server_tab.col_flags", 3}};
}

// In the order of the texts in render_slowlog. The fixed columns take 30 rem together and the
// command gets the rest.
std::vector<ServerTabColumn> slowlog_columns() {
    return {{"ID", 4},
            {"redis.server_tab.col_time", 11},
            {"redis.server_tab.col_duration", 6},
            {"redis.server_tab.col_cmd", 0},
            {"redis.server_tab.col_client", 9}};
}

// Name and value, in the order of the pairs that render_config turns into rows.
std::vector<ServerTabColumn> config_columns() {
    return {{"redis.server_tab.col_name", 18}, {"redis.server_tab.col_value", 0}};
}

// Returned without a layout, since page_table installs its own and a widget holds just one.
QFrame* table_panel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName("server-table-panel");
    panel->setFrameShape(QFrame::StyledPanel);
    return panel;
}

// Adding `inner` to the layout makes the new box its parent. There is no margin at the top because
// the bars above the tables already end in 0.5 rem of padding; the sides match toolbar_row.
QWidget* with_margins(QWidget* parent, QWidget* inner) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(kit::rem_px(0.75), 0, kit::rem_px(0.75), kit::rem_px(0.75));
    column->addWidget(inner);
    return box;
}

}  // namespace

// Creates and wires the controls once. The page names, the nodes, and the checked and enabled
// states are filled in by render_toolbar, so nothing here reads the tab's state.
QWidget* ServerTab::build_toolbar() {
    // The pages and node on the left, the refresh buttons on the right; at a text size too large
    // for one line the buttons take a line of their own. Inset 0.5 rem at the sides as the other
    // server tabs' toolbars are, which leaves the page strip room at 20 px in a 440 px tab.
    QHBoxLayout* start = nullptr;
    QHBoxLayout* row = nullptr;
    auto* bar = stacking_bar(this, QStringLiteral("server-toolbar"), 0.5, &start, 1, &row, 0);
    bar->setStyleSheet(QStringLiteral("#server-toolbar { border-bottom: 1px solid %1; }")
                           .arg(kit::theme_css("border")));
    page_switch_ = new kit::SegmentedStrip(bar);
    page_switch_->set_preferred_rem_width(22);
    start->addWidget(page_switch_);
    // The picker's callback is a plain function with no QObject context, so the guarded pointer
    // turns a call made after the tab is gone into nothing. The connect calls below need no such
    // guard, as Qt drops them together with `this`.
    QPointer<ServerTab> self(this);
    node_picker_ = new node_choice::NodePicker(
        QStringLiteral("server-node"),
        [self](const std::string& address) {
            if (self) self->select_node(address);
        },
        bar);
    start->addWidget(node_picker_);
    start->addStretch(1);
    row->addStretch(1);
    auto_button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, bar);
    kit::set_text_following_language(auto_button_, "redis.server_tab.auto_refresh");
    auto_button_->setObjectName("server-auto");
    auto_button_->set_size(kit::ButtonSize::Small);
    auto_button_->set_icon_path("icons/clock.svg");
    // A click flips the checked state by itself before toggle_auto_refresh runs; render_toolbar
    // then sets it from auto_refresh(), which has the last word.
    auto_button_->setCheckable(true);
    kit::set_tooltip_following_language(auto_button_, "redis.server_tab.auto_refresh_tip");
    row->addWidget(auto_button_);
    refresh_button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, bar);
    refresh_button_->setObjectName("server-refresh");
    refresh_button_->set_size(kit::ButtonSize::Small);
    refresh_button_->set_icon_path("icons/refresh-cw.svg");
    kit::set_tooltip_following_language(refresh_button_, "redis.server_tab.refresh");
    row->addWidget(refresh_button_);
    connect(auto_button_, &QPushButton::clicked, this, [this] { toggle_auto_refresh(); });
    // page_ is read at the click, not at the time of building, so one button serves whichever page
    // is showing.
    connect(refresh_button_, &QPushButton::clicked, this, [this] { load(page_); });
    return bar;
}

// Builds the cards, the filter and an empty column for the sections. render_overview writes the
// card texts and render_sections fills the column, both after the first load. The scroll area
// starts without a parent and gets one when state_stack adds it.
QWidget* ServerTab::build_overview_page() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName("server-overview");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    const int pad = kit::rem_px(0.75);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(pad);
    auto* metrics = new QWidget(content);
    metrics->setObjectName("server-metrics");
    auto* flow = new kit::FlowLayout(metrics, kit::rem_px(0.5));
    flow->set_fill_lines(true);
    const char* const ids[] = {"server-stat-version", "server-stat-mode",   "server-stat-uptime",
                               "server-stat-clients", "server-stat-memory", "server-stat-ops",
                               "server-stat-hit",     "server-stat-keys"};
    // The position in `ids` becomes the position in cards_, and render_overview writes titles and
    // values by that same position. A card that is added or moved has to change here and there
    // alike, together with the count of 8 and the index 4.
    for (int i = 0; i < 8; ++i) {
        // Only the memory card, at index 4, is made with a detail text, which is where
        // render_overview puts the memory limit. The others get nullopt.
        auto* card =
            kit::metric_card(QString(), QString(),
                             i == 4 ? std::optional<QString>(QString()) : std::nullopt, content);
        card->setObjectName(ids[i]);
        // 11 rem at the text size of the moment, and wider where the value needs it: the line
        // then holds fewer cards rather than cutting one ("Standalone · Primary").
        card->keep_value_whole(11);
        flow->addWidget(card);
        cards_.push_back(card);
    }
    column->addWidget(metrics);
    // A card whose value is wider than the page cuts it rather than have the page scroll sideways.
    scroll->installEventFilter(this);
    // A new text size changes how wide the cards want to be without resizing the scroll area, so
    // they are fitted again here to its present width.
    kit::follow_text_size(scroll, [this, scroll] { fit_cards_to(scroll, scroll->width()); });
    filter_input_ = new QLineEdit(content);
    filter_input_->setObjectName("server-filter");
    kit::set_placeholder_following_language(filter_input_,
                                            "redis.server_tab.filter_fields_placeholder");
    filter_input_->setFixedWidth(kit::rem_px(18));
    connect(filter_input_, &QLineEdit::textChanged, this, [this] {
        // render_overview rebuilds the sections only when this number differs from the one it last
        // drew. Without the increment, typing in the filter would redraw the cards and leave the
        // sections as they were.
        ++overview_version_;
        render();
    });
    column->addWidget(filter_input_);
    sections_box_ = new QWidget(content);
    sections_column_ = new QVBoxLayout(sections_box_);
    sections_column_->setContentsMargins(0, 0, 0, 0);
    sections_column_->setSpacing(pad);
    column->addWidget(sections_box_);
    // The stretch keeps the cards and sections at the top when they do not fill the page, for
    // instance when the filter leaves one short section.
    column->addStretch(1);
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    overview_states_ = state_stack(page, scroll, &overview_error_);
    outer->addWidget(overview_states_);
    return page;
}

// The count and the disconnect button sit inside the loaded content, so they disappear together
// with the table while the list is loading or has failed.
QWidget* ServerTab::build_clients_page() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* loaded = new QWidget;
    auto* column = new QVBoxLayout(loaded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    column->addWidget(toolbar_row(loaded, &row));
    // toolbar_row hands back the layout, and the bar is reached through it, as the widget itself
    // went straight into the column.
    row->parentWidget()->setObjectName("server-clients-bar");
    clients_count_ = muted_label({}, 0.875, loaded);
    clients_count_->setObjectName("server-clients-count");
    // The count takes the spare width, which puts the button at the right end.
    row->addWidget(clients_count_, 1);
    kill_button_ = new kit::Button({}, loaded);
    kit::set_text_following_language(kill_button_, "redis.server_tab.disconnect_client_ellipsis");
    kill_button_->setObjectName("server-kill");
    kill_button_->set_size(kit::ButtonSize::Small);
    row->addWidget(kill_button_);
    auto* panel = table_panel(loaded);
    clients_table_ = page_table(QStringLiteral("server-clients"), client_columns(), panel,
                                &clients_empty_, "redis.server_tab.no_clients");
    column->addWidget(with_margins(loaded, panel), 1);
    clients_states_ = state_stack(page, loaded, &clients_error_);
    outer->addWidget(clients_states_);
    // The row number is used only to find the item; what is passed on is the client id stored in
    // it, which still means the same client after a refresh has reordered the rows.
    connect(clients_table_, &QTableWidget::cellClicked, this, [this](int r, int) {
        if (auto* item = clients_table_->item(r, 0))
            select_client(item->data(Qt::UserRole).toULongLong());
    });
    connect(kill_button_, &QPushButton::clicked, this, [this] {
        // The button may be pressed after the list has changed. The id is looked up in the current
        // list, which also gives the address for the confirmation, and a client that is no longer
        // there ends the click without a question.
        if (!selected_client_ || !clients_.loaded()) return;
        for (const auto& c : clients_.data) {
            if (c.id == *selected_client_) {
                confirm_disconnect_client(c.id, c.addr);
                return;
            }
        }
    });
    return page;
}

// The bar lies outside the state stack, unlike that of the clients page, so the entry count and
// the clear button stay on screen while the log is loading or after it has failed.
QWidget* ServerTab::build_slowlog_page() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    column->addWidget(toolbar_row(page, &row));
    row->parentWidget()->setObjectName("server-slowlog-bar");
    slowlog_settings_ = muted_label({}, 0.75, page);
    slowlog_settings_->setObjectName("slowlog-settings");
    // Wrapped rather than holding the page wide at a large text size.
    slowlog_settings_->setWordWrap(true);
    row->addWidget(slowlog_settings_, 1);
    slowlog_count_button_ = new kit::Button({}, page);
    slowlog_count_button_->setObjectName("slowlog-count");
    // set_size belongs to kit::Button; the cast holds because the object was made as one just
    // above.
    static_cast<kit::Button*>(slowlog_count_button_)->set_size(kit::ButtonSize::Small);
    row->addWidget(slowlog_count_button_);
    slowlog_reset_ = new kit::Button({}, page);
    kit::set_text_following_language(slowlog_reset_, "redis.server_tab.clear_ellipsis");
    slowlog_reset_->setObjectName("slowlog-reset");
    slowlog_reset_->set_size(kit::ButtonSize::Small);
    row->addWidget(slowlog_reset_);
    auto* panel = table_panel(page);
    slowlog_table_ = page_table(QStringLiteral("server-slowlog"), slowlog_columns(), panel,
                                &slowlog_empty_, "redis.server_tab.no_slowlog");
    // The detail shows the whole command of the selected entry, which the table's unwrapped cell
    // may cut. It is plain text so that arguments looking like markup stay as they are, and
    // selectable so that they can be copied.
    slowlog_detail_ = new QLabel(panel);
    slowlog_detail_->setObjectName("slowlog-detail");
    slowlog_detail_->setWordWrap(true);
    slowlog_detail_->setTextFormat(Qt::PlainText);
    slowlog_detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    kit::set_sheet_and_font(slowlog_detail_,
                            QStringLiteral("#slowlog-detail { border-top: 1px solid %1; }")
                                .arg(kit::theme_css("border")),
                            kit::rem_font(kit::mono_font(), 0.875));
    slowlog_detail_->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.75), kit::rem_px(0.75),
                                        kit::rem_px(0.75));
    // page_table has put its column on the panel by now; this appends the detail as the last item,
    // below the table and the empty note.
    panel->layout()->addWidget(slowlog_detail_);
    slowlog_states_ = state_stack(page, with_margins(page, panel), &slowlog_error_);
    column->addWidget(slowlog_states_, 1);
    connect(slowlog_table_, &QTableWidget::cellClicked, this, [this](int r, int) {
        if (auto* item = slowlog_table_->item(r, 0))
            select_slowlog(item->data(Qt::UserRole).toULongLong());
    });
    connect(slowlog_count_button_, &QPushButton::clicked, this, [this] {
        // Each click makes a new menu with the tab as parent. Deletion on close keeps them from
        // piling up until the tab itself is destroyed. popup returns at once, so the menu has to
        // live on the heap.
        auto* menu = slowlog_count_menu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu opens at the lower left corner of the button.
        menu->popup(slowlog_count_button_->mapToGlobal(QPoint(0, slowlog_count_button_->height())));
    });
    connect(slowlog_reset_, &QPushButton::clicked, this, [this] { confirm_clear_slowlog(); });
    return page;
}

// The search bar stays outside the state stack, so another search can be entered while the page is
// loading or after a refusal.
QWidget* ServerTab::build_config_page() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The hint goes under the search where both do not fit on one line.
    QHBoxLayout* search_group = nullptr;
    QHBoxLayout* hint_group = nullptr;
    auto* bar = stacking_bar(page, QStringLiteral("server-config-bar"), 0.75, &search_group, 0,
                             &hint_group, 1);
    column->addWidget(bar);
    config_search_input_ = new QLineEdit(bar);
    config_search_input_->setObjectName("server-config-search");
    kit::set_placeholder_following_language(config_search_input_,
                                            "redis.server_tab.search_config_placeholder");
    config_search_input_->setFixedWidth(kit::rem_px(20));
    search_group->addWidget(config_search_input_);
    auto* search_hint = muted_label({}, 0.75, bar);
    search_hint->setObjectName("server-config-search-hint");
    // The hint has the name of the Enter key filled into it, so a callback builds the whole text
    // again at each language change instead of following a bare key.
    kit::follow_language(search_hint, [search_hint] {
        search_hint->setText(kit::tr("redis.server_tab.search_hint",
                                     {{"key", shortcuts::keymap::display_keystroke("enter")}}));
    });
    hint_group->addWidget(search_hint);
    hint_group->addStretch(1);
    // Typing asks nothing of the server; Enter searches.
    connect(config_search_input_, &QLineEdit::returnPressed, this,
            [this] { load(ServerPage::Config); });
    auto* panel = table_panel(page);
    config_table_ = page_table(QStringLiteral("server-config"), config_columns(), panel,
                               &config_empty_, "redis.server_tab.no_config", true);
    // Replaces the single selection that page_table sets. The page marks the row under the pointer
    // instead, which is what its last argument asks for.
    config_table_->setSelectionMode(QAbstractItemView::NoSelection);
    // The failure view says that reading was refused, above the server's own words.
    auto* denied = new QWidget;
    denied->setObjectName("server-config-denied");
    auto* denied_column = new QVBoxLayout(denied);
    denied_column->setContentsMargins(kit::rem_px(1), kit::rem_px(1), kit::rem_px(1),
                                      kit::rem_px(1));
    denied_column->setSpacing(kit::rem_px(0.25));
    auto* denied_text = new QLabel(denied);
    kit::set_text_following_language(denied_text, "redis.server_tab.config_read_denied");
    denied_text->setWordWrap(true);
    denied_column->addWidget(denied_text);
    // state_stack leaves the error pointer alone when it is given a failure view, so the label is
    // made and stored here. Without it, show_state would have no label to write the failure into.
    config_error_ = error_label(denied);
    // Overrides the 0.875 rem from error_label, so the server's words stand smaller than the
    // sentence above them.
    kit::follow_rem_font(config_error_, 0.75);
    denied_column->addWidget(config_error_);
    denied_column->addStretch(1);
    config_states_ = state_stack(page, with_margins(page, panel), &config_error_, denied);
    column->addWidget(config_states_, 1);
    // A double click with the pointer edits; keyboard activation does not.
    connect(config_table_, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
        // The row number serves as an index into config_.data, which works because render_config
        // adds the rows in that order. The table keeps its old rows until the next loaded drawing,
        // so both the state and the range are checked before the access.
        if (read_only_ || !config_.loaded() || r < 0 || r >= static_cast<int>(config_.data.size()))
            return;
        const auto& [name, value] = config_.data[static_cast<std::size_t>(r)];
        edit_config(name, value);
    });
    return page;
}

// Draws the parts shared by the pages and then the current page alone. The other pages keep what
// they last showed until they are drawn as the current one, so a change to their data needs no
// drawing of its own while they are hidden.
void ServerTab::render() {
    // A drawing on a hidden tab leaves the clock and its offset as they were, so they tell of the
    // last drawing made while the tab was visible.
    if (isVisible()) {
        last_render_.restart();
        last_render_offset_ms_ = 0;
    }
    render_toolbar();
    // The line needs both an error and a chosen node; an error without a chosen node stays hidden
    // here. The test also guards the dereference of the optional below.
    const bool node_failed = node_choice_.error && node_choice_.chosen;
    node_error_->setVisible(node_failed);
    if (node_failed) node_error_->set_error(QString::fromStdString(*node_choice_.error));
    // The enum value is used as the stack index, so the pages must lie in pages_ in the order of
    // ServerPage.
    pages_->setCurrentIndex(static_cast<int>(page_));
    switch (page_) {
        case ServerPage::Info:
            render_overview();
            break;
        case ServerPage::Clients:
            render_clients();
            break;
        case ServerPage::Slowlog:
            render_slowlog();
            break;
        case ServerPage::Config:
            render_config();
            break;
    }
}

void ServerTab::render_toolbar() {
    QPointer<ServerTab> self(this);
    // The strip is built again at each drawing, which brings in new translations and the current
    // page. Its values 0 to 3 are cast back to ServerPage on a click, so they have to follow the
    // order of that enum.
    page_switch_->build<int>(
        QStringLiteral("server-page"),
        kit::segment_pairs<int>({{0, kit::tr("redis.server_tab.page_overview")},
                                 {1, kit::tr("redis.server_tab.page_clients")},
                                 {2, kit::tr("redis.server_tab.page_slowlog")},
                                 {3, kit::tr("redis.server_tab.page_config")}}),
        static_cast<int>(page_),
        [self](const int& value) {
            if (self) self->set_page(static_cast<ServerPage>(value));
        },
        false);
    // With fewer than two nodes there is nothing to choose between, so the picker is hidden,
    // though it still gets the state.
    node_picker_->setVisible(node_choice_.nodes.size() >= 2);
    node_picker_->apply(node_choice_);
    // setChecked does not emit clicked, so bringing the button in line with the state does not
    // toggle the refresh again.
    auto_button_->setChecked(auto_refresh());
    // The button is greyed out on the slow-log and config pages but keeps its checked state there.
    auto_button_->setEnabled(page_ == ServerPage::Info || page_ == ServerPage::Clients);
}

// The cards are written at each drawing, while the sections, whose widgets are costly to make
// anew, are rebuilt only when their version has moved.
void ServerTab::render_overview() {
    show_state(overview_states_, overview_error_, overview_);
    if (!overview_.loaded()) return;
    const auto summary = redis_server_summary(overview_.data);
    // The entries follow the order of the cards in build_overview_page. They point into `summary`,
    // which therefore has to stay a named local until the loop is done.
    const std::pair<const char*, const std::string*> cards[] = {
        {"redis.server_tab.metric_version", &summary.version},
        {"redis.server_tab.metric_mode", &summary.mode},
        {"redis.server_tab.metric_uptime", &summary.uptime},
        {"redis.server_tab.metric_clients", &summary.clients},
        {"redis.server_tab.metric_memory", &summary.memory_used},
        {"redis.server_tab.metric_ops", &summary.ops_per_sec},
        {"redis.server_tab.metric_hit_rate", &summary.hit_rate},
        {"redis.server_tab.metric_keys", &summary.keys}};
    // cards_ sets the bound, so the array must have at least as many entries; the page makes 8
    // cards and 8 are listed.
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        cards_[i]->label()->setText(kit::tr(cards[i].first));
        cards_[i]->value()->set_full_text(QString::fromStdString(*cards[i].second));
    }
    // Index 4 is the memory card, the one built with a detail line.
    cards_[4]->detail()->set_full_text(QString::fromStdString(summary.memory_limit));
    // Whatever changes the contents of the sections has to raise overview_version_, or this test
    // skips the rebuild. The new version is stored before the rebuild, so a further drawing with
    // nothing changed leaves the widgets alone.
    if (rendered_overview_ != overview_version_) {
        rendered_overview_ = overview_version_;
        render_sections();
    }
}

// The sum is 36 rem, measured at the present text size. With 16 px to the rem that is 576 px: a
// tab 575 px wide stacks its fields and one of 576 px does not. At 20 px to the rem the limit
// moves to 720 px.
bool ServerTab::stacked_fields() const {
    // A name column of 16 rem and room for a value of 14 rem beside it, inside the page's and
    // the panel's paddings.
    return width() < kit::rem_px(16 + 0.75 + 1.25 + 14 + 4);
}

void ServerTab::render_sections() {
    // The choice is made once per rebuild and stored, so every section of one pass uses the same
    // arrangement.
    fields_stacked_ = stacked_fields();
    // takeAt hands over the layout item, which is deleted here, while the widget in it is a
    // separate object. deleteLater keeps a header alive until control is back in the event loop,
    // in case its own click has led to this rebuild.
    while (auto* item = sections_column_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto filter = kit::search_fold(filter_input_->text());
    const auto& sections = overview_.data;
    QPointer<ServerTab> self(this);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        // The pointers refer to entries in overview_.data and are used only within this pass, so
        // the strings need no copies.
        std::vector<const std::pair<std::string, std::string>*> matching;
        for (const auto& entry : section.entries) {
            // The filter looks at field names, not at values or section names; an empty filter
            // lets each field through.
            if (filter.isEmpty() || kit::search_holds(QString::fromStdString(entry.first), filter))
                matching.push_back(&entry);
        }
        // A section without a matching field gets no panel, and neither does one that has no
        // entries at all.
        if (matching.empty()) continue;
        // A filter opens the sections that have matches even if they were collapsed, since a hit
        // would otherwise be hidden. collapsed_sections_ is not touched, so they are closed again
        // once the filter is cleared.
        const bool collapsed = filter.isEmpty() && collapsed_sections_.contains(section.name);
        auto* panel = kit::card_frame(sections_box_);
        panel->column()->setSpacing(kit::rem_px(0.25));
        auto* header = new QPushButton(QString::fromStdString(section.name), panel);
        // The number is the section's position in the data, not on screen: if the filter drops
        // section 0, the first header shown is info-section-1.
        header->setObjectName(QStringLiteral("info-section-%1").arg(i));
        header->setFlat(true);
        header->setCursor(Qt::PointingHandCursor);
        header->setIcon(kit::asset_icon(collapsed ? QStringLiteral("icons/chevron-right.svg")
                                                  : QStringLiteral("icons/chevron-down.svg")));
        const int chevron = kit::rem_px(kit::icon_size_rem(kit::IconSize::XSmall));
        header->setIconSize(QSize(chevron, chevron));
        // The size stays out of the sheet: a font in a widget's own sheet would win over the
        // one that follows the interface text size.
        header->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: %1px 0; }")
                .arg(kit::rem_px(0.25)));
        kit::follow_rem_font(header, 0.875, QFont::DemiBold);
        // The name is copied into the handler, because the data that `section` refers to can be
        // replaced before the click comes.
        connect(header, &QPushButton::clicked, this, [self, name = section.name] {
            if (self) self->toggle_section(name);
        });
        panel->column()->addWidget(header);
        // A collapsed section has its header alone; its field widgets are not made until a rebuild
        // finds it open.
        if (!collapsed) {
            auto* fields = new QWidget(panel);
            auto* grid = new QGridLayout(fields);
            grid->setContentsMargins(kit::rem_px(1.25), 0, 0, 0);
            grid->setHorizontalSpacing(kit::rem_px(0.75));
            grid->setVerticalSpacing(2);
            grid->setColumnMinimumWidth(0, kit::rem_px(16));
            grid->setColumnStretch(1, 1);
            // Stacked fields span both columns, so the 16 rem minimum would serve no purpose and
            // could hold a narrow page wide.
            if (fields_stacked_) grid->setColumnMinimumWidth(0, 0);
            int r = 0;
            for (const auto* entry : matching) {
                if (fields_stacked_) {
                    // The value under its name, both wrapped at their spaces and inside a word
                    // longer than the line (a run id), so neither widens the page nor is cut.
                    auto* name =
                        new kit::WrappingText(QString::fromStdString(entry->first), fields);
                    kit::follow_rem_font(name, 0.875);
                    kit::use_text_color(name, "muted.foreground");
                    auto* value =
                        new kit::WrappingText(QString::fromStdString(entry->second), fields);
                    value->setFont(kit::rem_font(kit::mono_font(), 0.875));
                    value->setContentsMargins(kit::rem_px(0.75), 0, 0, kit::rem_px(0.25));
                    // Each stacked field uses two grid rows, so the third field, for example,
                    // lands in rows 4 and 5. Side by side a field uses one, and `r` rises once at
                    // the end of the turn.
                    grid->addWidget(name, r++, 0, 1, 2);
                    grid->addWidget(value, r++, 0, 1, 2);
                    continue;
                }
                auto* name = muted_label(QString::fromStdString(entry->first), 0.875, fields);
                auto* value = new QLabel(QString::fromStdString(entry->second), fields);
                // Plain text shows the server's value literally, with no part of it taken as
                // markup.
                value->setTextFormat(Qt::PlainText);
                value->setFont(kit::rem_font(kit::mono_font(), 0.875));
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
                // The column is 16 rem at least and as wide as its longest name, none cut.
                grid->addWidget(name, r, 0);
                grid->addWidget(value, r, 1);
                ++r;
            }
            panel->column()->addWidget(fields);
        }
        sections_column_->addWidget(panel);
    }
}

void ServerTab::render_clients() {
    show_state(clients_states_, clients_error_, clients_);
    if (!clients_.loaded()) return;
    const auto& list = clients_.data;
    clients_count_->setText(
        kit::tr("redis.server_tab.server_connections_count", {{"p0", list.size()}}));
    // The list's own connection sends the disconnect, and the server skips its sender.
    const bool own_selected =
        selected_client_ && std::ranges::any_of(list, [this](const db::redis::ClientInfo& c) {
            return c.own && c.id == *selected_client_;
        });
    // Disconnecting needs a writable tab, a selection and a client other than the list's own
    // connection. The tooltip explains just the last case; in the others it is cleared, so an
    // earlier explanation does not linger.
    kill_button_->setEnabled(!read_only_ && selected_client_.has_value() && !own_selected);
    kill_button_->setToolTip(own_selected ? kit::tr("redis.server_tab.own_client_tip") : QString());
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> ids;
    // One row and one id are pushed per client in the same turn, which keeps the two lists
    // parallel for fill_table.
    for (const auto& c : list) {
        rows.push_back({std::to_string(c.id), c.addr, c.name, c.user, std::to_string(c.db),
                        kit::format_duration_short(c.age), kit::format_duration_short(c.idle),
                        c.cmd, c.flags});
        ids.push_back(c.id);
    }
    fill_table(clients_table_, rows, ids, selected_client_);
    clients_empty_->setVisible(list.empty());
}

void ServerTab::render_slowlog() {
    // The bar is visible in each state of the page, so its texts and the clear button are updated
    // before the early return below. A missing description gives an empty text.
    slowlog_settings_->setText(QString::fromStdString(slowlog_description_.value_or("")));
    slowlog_count_button_->setText(
        kit::tr("redis.server_tab.recent_entries_count", {{"count", slowlog_count_}}));
    slowlog_reset_->setEnabled(!read_only_);
    show_state(slowlog_states_, slowlog_error_, slowlog_);
    if (!slowlog_.loaded()) return;
    const auto& entries = slowlog_.data;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> ids;
    // Points into `entries`, which stays unchanged during this drawing. It remains null if nothing
    // is selected or the selected entry has dropped out of the log, and then the detail is hidden.
    const db::redis::SlowlogEntry* selected = nullptr;
    for (const auto& e : entries) {
        rows.push_back({std::to_string(e.id), slowlog_time_text(e.time, utc_offset_ms_),
                        slowlog_duration_text(e.duration), format_command_line(e.arguments),
                        e.client_address.value_or("")});
        ids.push_back(e.id);
        // The first entry with the selected id supplies the detail.
        if (!selected && selected_slowlog_ && e.id == *selected_slowlog_) selected = &e;
    }
    fill_table(slowlog_table_, rows, ids, selected_slowlog_);
    // An empty log shows its note alone, without column headers.
    slowlog_table_->setVisible(!entries.empty());
    slowlog_empty_->setVisible(entries.empty());
    slowlog_detail_->setVisible(selected != nullptr);
    // Formatted by the same function as the table cell, so the detail and the row agree word for
    // word.
    if (selected)
        slowlog_detail_->setText(QString::fromStdString(format_command_line(selected->arguments)));
}

void ServerTab::render_config() {
    show_state(config_states_, config_error_, config_);
    if (!config_.loaded()) return;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < config_.data.size(); ++i) {
        rows.push_back({config_.data[i].first, config_.data[i].second});
        // Settings have no id of their own, so the index in config_.data stands in. No selection
        // is passed, as the table does not allow one.
        ids.push_back(i);
    }
    fill_table(config_table_, rows, ids, std::nullopt);
    config_empty_->setVisible(config_.data.empty());
}

}  // namespace velmo::ui::redis::server
