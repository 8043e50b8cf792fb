/*
 * Builds the lower panel of a query tab and redraws it from the tab's current state. The
 * constructor makes the widgets, and apply() reads the tab's runner, results and view afresh to
 * set the statement tabs, the body page, the plan banner and the footer. Clicks change nothing
 * here directly: they call the tab, and what shows changes when apply() next runs. Pages for
 * outcomes, messages and plans are built on first use and then kept. Footer texts and visibility
 * must be set before fit_footer() measures them, since it folds the line until its size hint fits
 * the strip.
 */
#include "ui/content/query_tab/result_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <tuple>

#include "ui/content/chart/chart_pane.h"
#include "ui/content/grid/selection_summary.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/plan_view/plan_table.h"
#include "ui/content/query_tab/message_row.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_tab_bar.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/clip_row.h"
#include "ui/kit/enter_fade.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::query_tab {

namespace {

// Gives the colour as text for a style sheet, read from the theme at the moment of the call. A
// sheet built from it does not follow a later theme change, so it has to be built and set again.
QString color_css(std::string_view key) {
    return kit::css_color(kit::Theme::global().color(key));
}

// The label takes its colour once, here; the caller still has to place it in a layout.
QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color_css("muted.foreground")));
    return label;
}

}  // namespace

// Every widget made here has a Qt parent inside the section and is deleted with it. The tab is
// only pointed to: it is used by the click handlers and on every apply(), so it has to outlive the
// section's use.
ResultSection::ResultSection(QueryTab* tab, QWidget* parent, const BodyPages& make_pages)
    : QWidget(parent), tab_(tab) {
    setObjectName("query-result-section");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A widget takes its place in the Tab order when it is made: the body's pages first, so Tab
    // goes from the toolbar to the rows and the chart, then to the result tabs.
    body_ = new QStackedWidget(this);
    // The callback makes both pages with the body as their parent but does not need to stack them:
    // they are added to the stack further down. Both pointers are used without a null check from
    // then on.
    std::tie(grid_, chart_) = make_pages(body_);

    tab_row_ = new QWidget(this);
    tab_row_->setObjectName("result-tab-row");
    // Rules set before the children are made: set after, each would restyle them all.
    set_rule_sheets();
    auto* tab_line = new QHBoxLayout(tab_row_);
    tab_line->setContentsMargins(4, 0, 0, 0);
    tab_line->setSpacing(0);
    tabs_ = new ResultTabBar(tab_row_);
    tabs_->setObjectName("result-tabs");
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    // Two kinds of signal are ignored: those the bar sends while apply() is adding, dropping or
    // selecting tabs, which would feed back into the tab as if the user had picked a result, and
    // index -1, which Qt sends when no tab is left and which would turn into a huge size_t.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!filling_tabs_ && index >= 0) tab_->select_result(static_cast<std::size_t>(index));
    });
    tab_line->addWidget(tabs_);
    preview_ = muted({}, tab_row_);
    preview_->setObjectName("result-sql-preview");
    // The preview takes the rest of the row, down to this width. apply() uses the same 40 as the
    // least width when it shortens the SQL.
    preview_->setMinimumWidth(40);
    tab_line->addWidget(preview_, 1);
    column->addWidget(tab_row_);

    banner_box_ = new QWidget(this);
    banner_box_->setObjectName("plan-parse-failed-box");
    auto* banner_line = new QVBoxLayout(banner_box_);
    banner_line->setContentsMargins(0, 0, 0, 0);
    banner_ = new QLabel(banner_box_);
    banner_->setObjectName("plan-parse-failed");
    banner_->setWordWrap(true);
    banner_line->addWidget(banner_);
    banner_box_->hide();
    column->addWidget(banner_box_);

    // The grid goes in first, so the stack starts on it until show_page() picks another page.
    body_->addWidget(grid_);
    body_->addWidget(chart_);
    result_fade_ = new kit::motion::EnterFade(QStringLiteral("query-result-enter"), grid_);
    chart_fade_ = new kit::motion::EnterFade(QStringLiteral("query-chart-enter"), chart_);

    prompt_page_ =
        status_bar::icon_item("icons/square-terminal.svg", QString(), std::nullopt, nullptr, body_);
    // The label belongs to the prompt page; the pointer is kept so that apply() can change its
    // text for an empty history, an SQL prompt or a mongosh prompt.
    prompt_ = prompt_page_->title_label();
    prompt_->setObjectName("result-prompt");
    body_->addWidget(prompt_page_);
    // The prompt names Run's key as the user has bound it.
    connect(&shortcuts::KeymapNotifier::global(), &shortcuts::KeymapNotifier::changed, this,
            [this] { apply(); });

    // The body was made first for the Tab order, but is laid out here, below the tab row and the
    // banner. It alone has a stretch, so it takes the height the others leave.
    column->addWidget(body_, 1);

    auto* frame = new QWidget(this);
    frame->setObjectName("result-footer");
    // The footer pointer has to be set before the rule sheets are set again: the earlier call
    // found no footer and no banner box and skipped both.
    footer_ = frame;
    set_rule_sheets();
    auto* frame_row = new QHBoxLayout(frame);
    frame_row->setContentsMargins(0, 0, 0, 0);
    // The footer's texts grow with each result: in a narrow tab its right end is cut, and it
    // never widens the window.
    auto* strip = new kit::ClipRow(frame);
    frame_row->addWidget(strip);
    footer_strip_ = strip;
    // The strip's width is the room the footer has, so eventFilter() watches its resizes and fits
    // the texts again.
    strip->installEventFilter(this);
    QWidget* footer = strip->content();
    footer_row_ = footer;
    // One line; in a tab too narrow even for the folded line, what stands at its right end (the
    // truncation, the selection, the messages, read-only and the time) goes to a second line.
    auto* lines = new QVBoxLayout(footer);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    lines->addLayout(row);
    footer_line_ = row;
    auto* second = new QHBoxLayout;
    second->setContentsMargins(8, 0, 8, 0);
    second->addStretch(1);
    lines->addLayout(second);
    footer_second_ = second;
    // The view switcher: one group in a segmented frame.
    auto* views = new QWidget(footer);
    views->setObjectName("result-view");
    auto* views_row = new QHBoxLayout(views);
    views_row->setContentsMargins(0, 0, 0, 0);
    views_row->setSpacing(0);
    // Each button carries its pane by value into the click handler. Which one is checked is
    // decided in apply(), from the view drawn rather than from the click.
    auto view_button = [this, views, views_row](const char* id, ResultPane pane) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, views);
        button->setObjectName(id);
        button->set_compact(true);
        button->setCheckable(true);
        // The clicked signal is not sent by setChecked(), so marking the buttons in apply() does
        // not come back here as a choice of view.
        connect(button, &QPushButton::clicked, this, [this, pane] { tab_->set_result_pane(pane); });
        views_row->addWidget(button);
        return button;
    };
    plan_button_ = view_button("result-view-plan", ResultPane::Plan);
    graph_button_ = view_button("result-view-graph", ResultPane::Graph);
    data_button_ = view_button("result-view-data", ResultPane::Data);
    chart_button_ = view_button("result-view-chart", ResultPane::Chart);
    messages_button_ = view_button("result-view-messages", ResultPane::Messages);
    row->addWidget(status_bar::segmented_frame(views, footer), 0, Qt::AlignVCenter);
    status_ = new QLabel(footer);
    status_->setObjectName("result-status");
    row->addWidget(status_);
    busy_ = status_bar::text_item(QString(), footer);
    busy_->setObjectName("result-busy");
    busy_->hide();
    row->addWidget(busy_);
    export_ = new kit::Button(kit::ButtonStyle::Ghost, {}, footer);
    export_->setObjectName("btn-export-result");
    export_->set_icon_path("icons/download.svg");
    export_->set_compact(true);
    connect(export_, &QPushButton::clicked, this, [this] { tab_->export_result(); });
    row->addWidget(export_);
    row->addStretch(1);
    // The items at the right end share one parent widget, so set_footer_fold() can move them
    // between the two lines as a single item instead of one by one.
    footer_tail_ = new QWidget(footer);
    footer_tail_->setObjectName("result-footer-tail");
    auto* tail = new QHBoxLayout(footer_tail_);
    tail->setContentsMargins(0, 0, 0, 0);
    tail->setSpacing(8);
    row->addWidget(footer_tail_);
    // What follows stands in the tail.
    footer = footer_tail_;
    side_ = new QLabel(footer);
    side_->setObjectName("result-status-chip");
    side_->setStyleSheet(
        QStringLiteral(
            "color: %1; background: %2; border-radius: 3px; padding: 2px 6px; font-weight: 500;")
            .arg(color_css("warning.background"),
                 kit::css_color(
                     kit::with_opacity(kit::Theme::global().color("warning.background"), 0.15))));
    tail->addWidget(side_);
    summary_ = new grid::SelectionSummaryChip(footer);
    summary_->setObjectName("result-selection-summary");
    tail->addWidget(summary_);
    badge_ = new kit::Button(kit::ButtonStyle::Ghost, {}, footer);
    badge_->setObjectName("result-messages-badge");
    badge_->set_compact(true);
    tint_badge();
    connect(badge_, &QPushButton::clicked, this,
            [this] { tab_->set_result_pane(ResultPane::Messages); });
    tail->addWidget(badge_);
    read_only_ = muted({}, footer);
    read_only_->setObjectName("result-read-only");
    read_only_->hide();
    tail->addWidget(read_only_);
    time_ = new QLabel(footer);
    time_->setObjectName("result-exec-time");
    tail->addWidget(time_);
    column->addWidget(frame);
    // The footer's texts carry theme colours of their own.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        tint_badge();
        size_to_theme();
        apply();
    });
    // The order matters: the fixed texts and fonts go in first, so the fit at the end of apply()
    // measures the real sizes. apply() also asks the tab for its runner, results, view and grid,
    // so these have to be usable while the section is still being built; make_pages has already
    // run by now.
    set_fixed_texts();
    size_to_theme();
    apply();
}

// Builds the card once and returns the same page afterwards. It also sets affected_, which is null
// until then.
QWidget* ResultSection::affected_page() {
    if (affected_page_) return affected_page_;
    auto* card = new QWidget(body_);
    card->setObjectName("result-affected-card");
    auto* card_row = new QHBoxLayout(card);
    card_row->setContentsMargins(16, 8, 16, 8);
    card_row->addWidget(new kit::IconLabel("icons/check.svg", "success.background", 16, card));
    affected_ = new QLabel(card);
    affected_->setStyleSheet("font-weight: 500;");
    card_row->addWidget(affected_);
    card->setStyleSheet(
        QStringLiteral("#result-affected-card { background: %1; border-radius: 6px; }")
            .arg(kit::css_color(
                kit::with_opacity(kit::Theme::global().color("success.background"), 0.1))));
    affected_page_ = build_centered(card);
    body_->addWidget(affected_page_);
    return affected_page_;
}

// Built on the first failure and reused for later ones, with only the text replaced.
kit::ErrorPanel* ResultSection::error_page() {
    if (error_page_) return error_page_;
    error_page_ = status_bar::error_item(QString(), QStringLiteral("result-error-text"), body_);
    body_->addWidget(error_page_);
    return error_page_;
}

// Like the affected page, this sets its label pointer as it is built, so interrupted_ may be read
// only after this has run.
status_bar::EmptyState* ResultSection::interrupted_page() {
    if (interrupted_page_) return interrupted_page_;
    interrupted_page_ =
        status_bar::icon_item("icons/circle-x.svg", QString(), std::nullopt, nullptr, body_);
    interrupted_ = interrupted_page_->title_label();
    interrupted_->setObjectName("result-interrupted");
    body_->addWidget(interrupted_page_);
    return interrupted_page_;
}

// Creates the empty list and adds it to the stack. Filling it is left to fill_messages(), so a
// caller that asks for the list before the Messages view was shown gets one without rows.
QListWidget* ResultSection::messages() {
    if (messages_) return messages_;
    messages_ = new QListWidget(body_);
    messages_->setObjectName("result-messages");
    messages_->setFrameShape(QFrame::NoFrame);
    messages_->setSpacing(1);
    messages_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messages_->setContentsMargins(8, 8, 8, 8);
    // The rows draw themselves; the list only marks the hovered one.
    messages_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; padding: 8px; }"
                       "QListWidget::item:hover { background: %1; border-radius: %2px; }"
                       "QListWidget::item:selected { background: transparent; }")
            .arg(kit::css_color(kit::Theme::global().color("muted.background")))
            .arg(kit::Theme::global().radius()));
    // Row numbers equal result indexes because fill_messages() adds one row per result in order.
    // The index is taken before select_result(), since a refill of the list during that call would
    // delete the item. A result with rows then opens in the Data view; for other outcomes the view
    // is left as it is.
    connect(messages_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto index = static_cast<std::size_t>(messages_->row(item));
        tab_->select_result(index);
        if (index < tab_->results().size() && tab_->results()[index].is_rows())
            tab_->set_result_pane(ResultPane::Data);
    });
    body_->addWidget(messages_);
    return messages_;
}

// The page is asked for first because building it is what sets the label.
QLabel* ResultSection::affected_label() {
    affected_page();
    return affected_;
}

QLabel* ResultSection::error_text() {
    return error_page()->text_label();
}

QLabel* ResultSection::interrupted_label() {
    interrupted_page();
    return interrupted_;
}

// Calling this builds the table, so code that only wants to clear an existing one tests plan_
// instead, as apply() does.
plan_view::PlanTable* ResultSection::plan_table() {
    if (!plan_) {
        plan_ = new plan_view::PlanTable(body_);
        body_->addWidget(plan_);
    }
    return plan_;
}

plan_view::PlanGraph* ResultSection::plan_graph() {
    if (!graph_) {
        graph_ = new plan_view::PlanGraph(body_);
        body_->addWidget(graph_);
    }
    return graph_;
}

// Runs at the end of construction and on each theme change. It touches nearly all the footer's
// widgets without null checks, so it cannot be called before they are made.
void ResultSection::size_to_theme() {
    const kit::Theme& theme = kit::Theme::global();
    set_rule_sheets();
    // The footer is two lines of the base text high (four on two lines), its texts a size
    // smaller.
    footer_->setFixedHeight(kit::rem_px(footer_second_->indexOf(footer_tail_) >= 0 ? 4 : 2));
    // The texts are set to 0.875 of the root size, while the footer's height above is counted in
    // whole root sizes. The height follows where the tail stands now, so a theme change keeps a
    // footer already on two lines at four units.
    const QFont small = kit::rem_font(footer_->font(), 0.875);
    for (QLabel* text : {status_, busy_->label(), side_, read_only_, time_}) text->setFont(small);
    preview_->setFont(kit::rem_font(QFont(theme.mono_font_family()), 0.875));
    preview_->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.25), kit::rem_px(0.75),
                                 kit::rem_px(0.25));
    kit::follow_rem_font(banner_, 0.875);
    banner_->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.375), kit::rem_px(0.75),
                                kit::rem_px(0.375));
    banner_->setStyleSheet(QStringLiteral("color: %1;").arg(color_css("warning.background")));
}

// Called three ways: early in the constructor, again once the footer exists, and on each theme
// change through size_to_theme().
void ResultSection::set_rule_sheets() {
    const QString rule = color_css("border");
    // Set only when it changes: a sheet set again restyles all the widget holds.
    const auto set = [](QWidget* widget, const QString& sheet) {
        // The null test serves the first call from the constructor, when only the tab row exists.
        // Each selector names its widget by object name, so the border is not inherited by the
        // children.
        if (widget && widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
    };
    set(footer_, QStringLiteral("#result-footer { border-top: 1px solid %1; }").arg(rule));
    // The statement tabs row and the plan banner each end in a rule above the result.
    set(tab_row_, QStringLiteral("#result-tab-row { border-bottom: 1px solid %1; }").arg(rule));
    set(banner_box_,
        QStringLiteral("#plan-parse-failed-box { border-bottom: 1px solid %1; }").arg(rule));
}

// The icon is drawn in a fixed colour, so it has to be drawn again whenever the theme changes.
void ResultSection::tint_badge() {
    // The triangle warns in the warning colour; the count beside it stays in the text colour.
    constexpr int kSide = 16;
    badge_->setIcon(kit::icon("icons/triangle-alert.svg",
                              kit::Theme::global().color("warning.background"), kSide));
    badge_->setIconSize(QSize(kSide, kSide));
}

// Equal stretches on all four sides keep the inner widget at the middle. Adding it to the layout
// moves it under the new page, which then owns it; the caller still has to add the page to the
// stack.
QWidget* ResultSection::build_centered(QWidget* inner) {
    auto* page = new QWidget(body_);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(inner);
    line->addStretch(1);
    column->addLayout(line);
    column->addStretch(1);
    return page;
}

// Switches the stack and records the page. Pages not built yet are made here through their
// accessors, so a page costs nothing until its outcome or view first shows.
void ResultSection::show_page(ResultPage page) {
    page_ = page;
    switch (page) {
        case ResultPage::Grid:
        // Empty shows the same grid widget as Grid; only page_ tells the two apart. It is used
        // while a run is going and has no result to show yet.
        case ResultPage::Empty:
            body_->setCurrentWidget(grid_);
            break;
        case ResultPage::Affected:
            body_->setCurrentWidget(affected_page());
            break;
        case ResultPage::Failed:
            body_->setCurrentWidget(error_page());
            break;
        case ResultPage::Interrupted:
            body_->setCurrentWidget(interrupted_page());
            break;
        case ResultPage::Prompt:
            body_->setCurrentWidget(prompt_page_);
            break;
        case ResultPage::Messages:
            body_->setCurrentWidget(messages());
            break;
        case ResultPage::Plan:
            body_->setCurrentWidget(plan_table());
            break;
        case ResultPage::Graph:
            body_->setCurrentWidget(plan_graph());
            break;
        case ResultPage::Chart:
            body_->setCurrentWidget(chart_);
            break;
    }
    // The chart is on hold on every page but its own, so each page change has to go through here
    // and not straight to the stack.
    chart_->set_on_hold(page != ResultPage::Chart);
}

// Rebuilds the whole list each time the Messages view is drawn. The first call to messages() also
// makes sure the list exists, since the loop uses the pointer directly.
void ResultSection::fill_messages() {
    messages()->clear();
    const auto& results = tab_->results();
    const auto row_limit = tab_->runner().run_row_limit();
    for (std::size_t i = 0; i < results.size(); ++i) {
        // With a single result there is nothing to tell apart, so no row is marked. With three
        // results and the second active, only row 1 is.
        const bool marked = results.size() > 1 && i == tab_->active_result();
        auto* row = new MessageRow(results[i], i, row_limit, marked);
        auto* item = new QListWidgetItem(messages_);
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
        messages_->setItemWidget(item, row);
        // The list sizes its rows from the items and not from the widgets set on them, so each
        // item is given its row's height.
        item->setSizeHint(row->sizeHint());
    }
}

// Keeps the text as it was given, even when another view hides it, so apply() can show it again on
// return to the Data view. An empty text clears the chip.
void ResultSection::set_selection_summary(const QString& summary) {
    summary_text_ = summary;
    const bool data_view = tab_->shown_view() == ResultPane::Data;
    summary_->set_summary(
        data_view && !summary.isEmpty()
            ? kit::tr("query.query_tab.range_summary_loaded", {{"summary", kit::to_utf8(summary)}})
            : QString());
    // The chip shares the footer's row.
    fit_footer();
}

// Redraws the panel from the tab's state and may be called at any time and repeatedly. The
// statement tabs come first, then the body, the banner and the footer, whose fit has to come last.
void ResultSection::apply() {
    const auto& runner = tab_->runner();
    const auto& results = tab_->results();
    const std::size_t active = tab_->active_result();
    // Null when there are no results or the active index is past the end, for instance before the
    // first statement of a run has finished. Everything below that reads the entry tests it first
    // or sits in a branch where it is known to be set.
    const StatementResult* entry = active < results.size() ? &results[active] : nullptr;
    const ViewInput views = tab_->view_input();
    // This is the view actually drawn, which may differ from the one the user picked. The body,
    // the button marks and the footer's visibility all use it, so they agree with each other.
    const ResultPane shown = query_tab::shown_view(views);
    const OfferedViews offered = offered_views(views);
    const bool messages_view = shown == ResultPane::Messages;

    // Statement result tabs: two or more entries, not in the Messages view.
    const bool show_tabs = results.size() >= 2 && !messages_view && entry;
    // The row shows only with an active entry, so the block below can read its SQL and use the
    // active index as a tab number.
    tab_row_->setVisible(show_tabs);
    if (show_tabs) {
        filling_tabs_ = true;
        // The bar lays all its tabs out again on every change it sees while shown, so only what
        // changed is set, and a run of new or dropped tabs goes in while it is hidden (one layout
        // when it shows again, not one per tab).
        const int wanted = static_cast<int>(results.size());
        // Going from 0 to 3 tabs hides the bar for the change; going from 3 to 2 does not, as one
        // change is one layout anyway. A bar with the keyboard focus stays shown, because hiding
        // it would move the focus elsewhere.
        const bool many = std::abs(tabs_->count() - wanted) > 1 && !tabs_->hasFocus();
        if (many) tabs_->hide();
        while (tabs_->count() > wanted) tabs_->removeTab(tabs_->count() - 1);
        const QColor danger = kit::Theme::global().color("danger.background");
        const QColor plain = kit::Theme::global().color("foreground");
        for (int index = 0; index < wanted; ++index) {
            const QString title = kit::tr("query.query_tab.query_result_tab_title",
                                          {{"p0", std::to_string(index + 1)}});
            if (index >= tabs_->count()) tabs_->addTab(title);
            if (tabs_->tabText(index) != title) tabs_->setTabText(index, title);
            const bool failed = results[static_cast<std::size_t>(index)].is_failure();
            // The icon is marked with the colour it was drawn in, so a theme change redraws it.
            const QVariant mark = failed ? QVariant(danger.rgba()) : QVariant(0U);
            // A new tab has no data yet, which differs from both marks, so it is always set once.
            // After that a plain tab holds 0 and a failed one the colour's number, and the icon is
            // redrawn only when the outcome or the colour changes.
            if (tabs_->tabData(index) != mark) {
                tabs_->setTabIcon(index,
                                  failed ? kit::icon("icons/circle-x.svg", danger, 14) : QIcon());
                tabs_->setTabData(index, mark);
            }
        }
        // Apart, after the changes that move tabs: setting a colour lays out a moved bar again.
        for (int index = 0; index < wanted; ++index) {
            const QColor& colour =
                results[static_cast<std::size_t>(index)].is_failure() ? danger : plain;
            if (tabs_->tabTextColor(index) != colour) tabs_->setTabTextColor(index, colour);
        }
        if (many) tabs_->show();
        // Done while the filling flag is still up, so following the tab's choice of result does
        // not send that choice back to it.
        tabs_->setCurrentIndex(static_cast<int>(active));
        filling_tabs_ = false;
        const QString sql = QString::fromStdString(one_line_preview(entry->sql));
        // The text is cut to the label's present width, and the whole line is kept in the tooltip.
        preview_->setText(preview_->fontMetrics().elidedText(
            sql, Qt::ElideRight, std::max(40, preview_->contentsRect().width())));
        preview_->setToolTip(sql);
    }

    // The body. The rows and the chart fade in again after each run and each switch of result.
    const QString enter_key = QStringLiteral("%1-%2").arg(runner.run_seq()).arg(active);
    // The Messages view is tested before the entry because it can be shown without any result, and
    // then has its own text for an empty history.
    if (messages_view) {
        if (results.empty()) {
            prompt_page_->set_icon("icons/inbox.svg");
            prompt_->setText(kit::tr("query.query_tab.no_execution_history"));
            show_page(ResultPage::Prompt);
        } else {
            fill_messages();
            show_page(ResultPage::Messages);
        }
    } else if (!entry) {
        // While a run has not produced an entry yet the body shows the grid instead of the prompt,
        // so the request to enter a statement does not appear during a run.
        if (runner.running()) {
            show_page(ResultPage::Empty);
        } else {
            const QString key = shortcuts::shortcut_label("query.execute");
            prompt_page_->set_icon("icons/square-terminal.svg");
            prompt_->setText(kit::tr(runner.is_mongo() && runner.driver()
                                         ? "query.query_tab.enter_mongosh_placeholder"
                                         : "query.query_tab.enter_sql_placeholder",
                                     {{"key", kit::to_utf8(key)}}));
            show_page(ResultPage::Prompt);
        }
    } else if (shown == ResultPane::Plan) {
        // The plan is unwrapped twice: once for being there and once for having been read. Both
        // need to hold, so shown_view() may give Plan or Graph only for such an entry. The key
        // pairs run and result: from run 7, result 0 to result 1 the table is filled again, while
        // another apply() on 7 and 0 leaves it as it is.
        const PlanKey key{runner.run_seq(), active};
        if (!shown_plan_ || *shown_plan_ != key)
            plan_table()->show_plan(&**entry->plan, &tab_->plan_marks());
        shown_plan_ = key;
        show_page(ResultPage::Plan);
    } else if (shown == ResultPane::Graph) {
        const PlanKey key{runner.run_seq(), active};
        // Fresh tells the graph that this is another plan than the one it last drew. The key is
        // kept when the view is left, so coming back to the same run and result is not fresh,
        // although the graph was cleared meanwhile.
        const bool fresh = !shown_graph_ || *shown_graph_ != key;
        shown_graph_ = key;
        show_page(ResultPage::Graph);
        // Drawn every time: the folds are shared with the table, which may have changed them.
        plan_graph()->show_plan(&**entry->plan, &tab_->plan_marks(), &tab_->graph_state(), fresh);
    } else if (shown == ResultPane::Chart) {
        show_page(ResultPage::Chart);
        // The key changes with the run or the active result: run 7 with result 1 gives 7-1.
        // Redrawing the same result keeps the key.
        chart_fade_->show_under(enter_key);
    } else if (entry->is_rows()) {
        show_page(ResultPage::Grid);
        result_fade_->show_under(enter_key);
    } else if (const auto* affected = std::get_if<AffectedOutcome>(&entry->outcome)) {
        affected_label()->setText(kit::q(affected_card_text(*affected)));
        show_page(ResultPage::Affected);
    } else if (const auto* failed = std::get_if<FailedOutcome>(&entry->outcome)) {
        error_page()->set_text(QString::fromStdString(failed->message));
        show_page(ResultPage::Failed);
    } else {
        // The last branch takes whatever the tests above left. std::get throws if the outcome is
        // of another kind, so a new kind of outcome needs its own branch before this one.
        const bool timed_out = std::get<InterruptedOutcome>(entry->outcome).timed_out;
        interrupted_label()->setText(
            QString::fromStdString(interrupted_text(timed_out, runner.statement_timeout())));
        show_page(ResultPage::Interrupted);
    }

    // The table is cleared when another view shows, and its key has to go with it: with the key
    // left in place, a return to the same plan would skip the refill and show an empty table. The
    // pointer is tested directly, so that clearing does not build a table.
    if (shown != ResultPane::Plan) {
        shown_plan_.reset();
        if (plan_) plan_->show_plan(nullptr, nullptr);
    }
    if (shown != ResultPane::Graph && graph_) graph_->show_plan(nullptr, nullptr, nullptr, false);
    // A plan that could not be read: its raw rows, under the reason.
    const bool failed_plan =
        shown == ResultPane::Data && entry && entry->plan && !entry->plan->has_value();
    // The banner needs a plan that is present but holds an error. An entry without a plan shows no
    // banner, and neither does a plan that was read and is now viewed as data.
    banner_box_->setVisible(failed_plan);
    if (failed_plan)
        banner_->setText(kit::tr("query.query_tab.explain_parse_failed_raw",
                                 {{"reason", entry->plan->error()}}));

    // The footer: the switcher marks the view drawn, whatever was picked.
    plan_button_->setVisible(offered.plan);
    graph_button_->setVisible(offered.graph);
    chart_button_->setVisible(offered.chart);
    // Overrides the text from set_fixed_texts() when the rows are the raw output of a plan, so
    // this has to run after it.
    data_button_->setText(kit::tr(offered.raw_output ? "query.query_tab.raw_output_tab"
                                                     : "query.query_tab.data_tab"));
    const std::pair<kit::Button*, ResultPane> buttons[] = {
        {plan_button_, ResultPane::Plan},
        {graph_button_, ResultPane::Graph},
        {data_button_, ResultPane::Data},
        {chart_button_, ResultPane::Chart},
        {messages_button_, ResultPane::Messages}};
    const ResultPane marked = shown;
    // A checkable button flips its own state when clicked, even one already checked. Setting all
    // five here makes exactly the drawn view's button checked again.
    for (const auto& [button, pane] : buttons) {
        button->setChecked(pane == marked);
        button->set_button_style(pane == marked ? kit::ButtonStyle::Secondary
                                                : kit::ButtonStyle::Ghost);
    }
    StatusInput input;
    input.running = runner.running();
    input.progress_index = runner.progress_index();
    input.progress_total = runner.progress_total();
    input.active = entry;
    input.run_row_limit = runner.run_row_limit();
    const StatusLine line = status_line(input);
    const bool busy = line.tone == StatusTone::Busy;
    // The two labels take turns in the same place and both get the text, so only their visibility
    // decides which is read.
    busy_->setVisible(busy);
    status_->setVisible(!busy);
    busy_->set_text(QString::fromStdString(line.main));
    status_->setText(QString::fromStdString(line.main));
    const char* tone = line.tone == StatusTone::Danger    ? "danger.background"
                       : line.tone == StatusTone::Warning ? "warning.background"
                                                          : "muted.foreground";
    // Set only when it changes: a sheet set again polishes the label anew at every render.
    const QString status_sheet = QStringLiteral("color: %1;").arg(color_css(tone));
    if (status_->styleSheet() != status_sheet) status_->setStyleSheet(status_sheet);
    side_->setVisible(line.side.has_value());
    if (line.side) side_->setText(QString::fromStdString(*line.side));
    // Counts the notices of all results and not just the active one: with 2, 0 and 1 the badge
    // says 3. It leads to the Messages view, which lists all the results too.
    std::size_t notices = 0;
    for (const auto& result : results) notices += result.notices.size();
    badge_->setVisible(notices > 0 && !runner.running() && !messages_view &&
                       shown != ResultPane::Chart);
    // Export needs an entry with rows and is hidden during a run and in the Chart view.
    export_->setVisible(!runner.running() && entry && entry->is_rows() &&
                        shown != ResultPane::Chart);
    // An empty reason means there is nothing to tell, so the tag hides; otherwise the reason is
    // its tooltip.
    const std::string reason = tab_->grid().read_only_reason();
    read_only_->setVisible(!runner.running() && shown != ResultPane::Chart && !reason.empty());
    read_only_->setToolTip(QString::fromStdString(reason));
    // The same text is passed again because the view may have changed since it was set, and only
    // the Data view shows it.
    set_selection_summary(summary_text_);
    badge_->setText(
        kit::tr("query.query_tab.messages_count", {{"count", std::to_string(notices)}}));
    time_->setVisible(line.elapsed.has_value());
    // Only stored here: the label's text is written in set_footer_fold(), because whether it has a
    // caption depends on the fold. The fit below therefore has to follow. If it is put off until a
    // pending resize, the time is written then.
    elapsed_ = line.elapsed ? QString::fromStdString(elapsed_text(*line.elapsed)) : QString();
    fit_footer();
}

void ResultSection::set_fixed_texts() {
    plan_button_->setText(kit::tr("query.query_tab.plan_view_tab"));
    graph_button_->setText(kit::tr("query.query_tab.graph_view_tab"));
    data_button_->setText(kit::tr("query.query_tab.data_tab"));
    chart_button_->setText(kit::tr("query.query_tab.chart_tab"));
    messages_button_->setText(kit::tr("query.query_tab.messages_tab"));
    read_only_->setText(kit::tr("query.editing.read_only"));
}

// Qt sends this event when a translator is installed or removed. The fixed texts go first, because
// apply() then replaces the data button's text where needed and measures the footer with the new
// words.
void ResultSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    set_fixed_texts();
    apply();
}

bool ResultSection::eventFilter(QObject* watched, QEvent* event) {
    // The strip already has its new width when this event arrives. The event is only observed: it
    // goes on to the strip as usual.
    if (watched == footer_strip_ && event->type() == QEvent::Resize) fit_footer(true);
    return QWidget::eventFilter(watched, event);
}

// Sets the footer to one of eight states, 0 to 7, and can go either way, as it sets every property
// each time. Steps 0 to 3 fold a single line; steps 4 to 7 repeat the same folds on two lines.
void ResultSection::set_footer_fold(int steps) {
    // On two lines the texts unfold again, and fold as on one.
    const bool two_lines = steps >= kFooterFolds;
    // Step 5, for example, is two lines with fold 1: the gaps shrink to 4, while the time keeps
    // its caption and Export its text.
    const int fold = two_lines ? steps - kFooterFolds : steps;
    footer_line_->setSpacing(fold >= 1 ? 4 : 8);
    footer_tail_->layout()->setSpacing(fold >= 1 ? 4 : 8);
    // The tail is moved only when the number of lines changes. It has to leave one layout before
    // it joins the other, and indexOf() in the second line is the only record of where it stands.
    if (two_lines != (footer_second_->indexOf(footer_tail_) >= 0)) {
        (two_lines ? footer_line_ : footer_second_)->removeWidget(footer_tail_);
        (two_lines ? footer_second_ : footer_line_)->addWidget(footer_tail_);
    }
    footer_->setFixedHeight(kit::rem_px(two_lines ? 4 : 2));
    const bool caption = fold < 2;
    time_->setToolTip(caption ? QString() : kit::tr("query.query_tab.exec_time"));
    // The caption goes at fold 2 and becomes the tooltip, so its meaning is not lost. All the
    // parts are filled in by one call to arg(), so a percent sign inside one of them is not taken
    // for a place to fill.
    time_->setText(QStringLiteral("<span style='color:%1'>●</span> %2<span "
                                  "style='font-family:%3; color:%4'>%5</span>")
                       .arg(color_css("success.background"),
                            caption ? kit::tr("query.query_tab.exec_time") + ' ' : QString(),
                            kit::Theme::global().mono_font_family(), color_css("foreground"),
                            elapsed_));
    // The last fold leaves only the icon on the button, with the text moved to the tooltip.
    const bool labelled = fold < 3;
    export_->setText(labelled ? kit::tr("query.query_tab.export") : QString());
    export_->setToolTip(labelled ? QString() : kit::tr("query.query_tab.export"));
    // Folded to its icon, the button is still named for screen readers.
    export_->setAccessibleName(kit::tr("query.query_tab.export"));
    // Measured now, not when the layouts next run: an outer layout keeps the sizes its inner
    // ones last gave it.
    footer_tail_->layout()->invalidate();
    footer_tail_->updateGeometry();
    footer_line_->invalidate();
    footer_second_->invalidate();
    // The outermost layout goes last. fit_footer() reads this widget's size hint right after each
    // step, and a stale one would make it stop too early or fold too far.
    footer_row_->layout()->invalidate();
}

// Finds the least fold that fits, always starting from the unfolded line, so a footer that gets
// wider opens up again. Hidden items take no room in a layout, so the visibility of the texts has
// to be set before the call.
void ResultSection::fit_footer(bool resized) {
    // The footer's new height resizes the strip, which asks for a fit again: this one holds. A
    // width not yet given is never shown: the resize that gives it, still to come, fits it.
    if (fitting_footer_ || (!resized && footer_strip_->testAttribute(Qt::WA_PendingResizeEvent)))
        return;
    // Has to be cleared on the way out, or no later fit would run; nothing between here and there
    // returns early.
    fitting_footer_ = true;
    const int room = footer_strip_->width();
    int steps = 0;
    summary_->fit_to(0);
    set_footer_fold(steps);
    // With a room of 600 and hints of 720, 690, 640 and 590 for steps 0 to 3, the loop stops at 3.
    // It ends at step 7 at the latest, even if the line is still too wide.
    while (steps < 2 * kFooterFolds - 1 && footer_row_->sizeHint().width() > room)
        set_footer_fold(++steps);
    // Folded as far as it goes, the second line gives the selection's summary what is left, so
    // read-only and the time stay in sight.
    const int over = footer_row_->sizeHint().width() - room;
    // If the hint is 530 at step 7 in a room of 500, the excess is 30, and a summary 120 wide is
    // asked to fit in 90. The step is then set again to make the layouts measure the changed chip.
    if (over > 0 && summary_->isVisibleTo(this)) {
        summary_->fit_to(summary_->sizeHint().width() - over);
        set_footer_fold(steps);
    }
    fitting_footer_ = false;
}

}  // namespace velmo::ui::content::query_tab
