/*
 * Builds a query tab's row of controls and keeps it in step with the tab's QueryRunner. The
 * constructor creates the widgets once; clicks go to the tab or open a menu, and apply() brings
 * the runner's state back into texts, tooltips and enabled flags, ending in fit(). fit() hides
 * controls until the row fits its width and records in `foldable_` which ones may fold, which
 * more_menu() reads to list the hidden ones. `in_transaction_` and `sql_tools_`, set by apply(),
 * tell fit() what the state allows, so apply() has to run before a fit can be right.
 */
#include "ui/content/query_tab/toolbar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <vector>

#include "db/explain/explain_statement.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/kit/badge.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/row_fold.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::query_tab {

namespace {

// The row's spacing unit in pixels: kRemPx / 2 is 8, kRemPx / 8 is 2. It is an integer, so kRemPx
// * 3 / 4 multiplies first and gives 12.
constexpr int kRemPx = 16;

kit::Button* tool_button(const char* id, const char* icon, QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->setObjectName(id);
    button->set_icon_path(icon);
    button->set_compact(true);
    return button;
}

// The pill that says a transaction is believed open: accent text on the same colour at 15 %.
kit::BoxLook transaction_look() {
    kit::BoxLook look;
    const QColor accent = kit::Theme::global().color("warning.background");
    look.text = accent;
    look.background = kit::with_opacity(accent, 0.15);
    look.radius_px = kit::Theme::global().radius();
    look.font_rem = 0.875;
    look.font_weight = 500;
    look.padding_x_rem = 0.375;
    return look;
}

}  // namespace

QueryToolbar::QueryToolbar(QueryTab* tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    setObjectName("query-toolbar");
    setFixedHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRemPx / 2, 0, kRemPx / 2, 0);
    row->setSpacing(kRemPx / 8);
    // The build calls add to one layout, so their order is the order on screen; the stretch keeps
    // the position and the transaction group at one end and the other controls at the opposite
    // one.
    build_left(row);
    row->addStretch(1);
    build_tools(row);
    build_run(row);
    // The labels are set before apply(), as apply() ends in fit(), which measures them.
    set_fixed_texts();
    apply();
    // Run's width is measured from its label and key badge, in the interface text's size.
    kit::follow_text_size(this, [this] { fit(); });
    // The tooltips and the Run badge name the keys as the user has bound them.
    connect(&shortcuts::KeymapNotifier::global(), &shortcuts::KeymapNotifier::changed, this,
            [this] { apply(); });
}

void QueryToolbar::build_left(QHBoxLayout* row) {
    position_ = new QLabel(QStringLiteral("1:1"), this);
    position_->setObjectName("query-cursor-position");
    QFont small = position_->font();
    small.setPixelSize(kRemPx * 3 / 4);
    position_->setFont(small);
    row->addWidget(position_);
    row->addSpacing(kRemPx / 4);

    // Badge, Commit and Roll Back share one box, so that fit() hides the whole group with one call
    // when no transaction is open, while folding can still hide the two buttons alone.
    tx_box_ = new QWidget(this);
    tx_box_->setObjectName("tx-group");
    auto* tx_row = new QHBoxLayout(tx_box_);
    tx_row->setContentsMargins(0, 0, 0, 0);
    tx_row->setSpacing(kRemPx / 4);
    tx_badge_ = new kit::ThemedLabel({}, transaction_look, tx_box_);
    tx_badge_->setObjectName("tx-badge");
    tx_row->addWidget(tx_badge_);
    commit_ = new kit::Button(kit::ButtonStyle::Secondary, {}, tx_box_);
    commit_->setObjectName("tx-commit-btn");
    commit_->set_compact(true);
    // tab_ is the context object, so Qt drops the connection when the tab is destroyed. `true`
    // asks for a commit; Roll Back passes false.
    connect(commit_, &QPushButton::clicked, tab_, [this] { tab_->end_transaction(true); });
    tx_row->addWidget(commit_);
    rollback_ = new kit::Button(kit::ButtonStyle::Secondary, {}, tx_box_);
    rollback_->setObjectName("tx-rollback-btn");
    rollback_->set_compact(true);
    connect(rollback_, &QPushButton::clicked, tab_, [this] { tab_->end_transaction(false); });
    tx_row->addWidget(rollback_);
    row->addWidget(tx_box_);
}

void QueryToolbar::build_tools(QHBoxLayout* row) {
    save_favorite_ = tool_button("save-favorite-btn", "icons/star.svg", this);
    connect(save_favorite_, &QPushButton::clicked, tab_, [this] { tab_->save_as_favorite(); });
    row->addWidget(save_favorite_);

    format_ = tool_button("format-sql-btn", "icons/wand-sparkles.svg", this);
    connect(format_, &QPushButton::clicked, tab_, [this] { tab_->format_sql(); });
    row->addWidget(format_);

    explain_ = tool_button("explain-sql-btn", "icons/list-tree.svg", this);
    connect(explain_, &QPushButton::clicked, tab_, [this] { tab_->explain(false); });
    row->addWidget(explain_);

    analyze_ = tool_button("analyze-sql-btn", "icons/activity.svg", this);
    connect(analyze_, &QPushButton::clicked, tab_, [this] { tab_->explain(true); });
    row->addWidget(analyze_);

    more_ = tool_button("query-more-btn", "icons/ellipsis-vertical.svg", this);
    // Starts hidden: only a folded row needs it, and fit() hands it to RowFold.
    more_->hide();
    connect(more_, &QPushButton::clicked, this, [this] {
        // The menu is built anew for each click, because its entries depend on what is folded at
        // that moment; WA_DeleteOnClose then frees it.
        auto* menu = more_menu(more_);
        // popup() takes screen coordinates; (0, height) is the button's lower left corner, so the
        // menu opens under it.
        menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
    });
    row->addWidget(more_);

    auto* divider = new QFrame(this);
    divider->setObjectName("query-toolbar-divider");
    divider->setFixedSize(1, kRemPx);
    kit::use_theme_sheet(
        divider, [] { return QStringLiteral("background: %1;").arg(kit::theme_css("border")); });
    row->addSpacing(kRemPx / 4);
    row->addWidget(divider);
    row->addSpacing(kRemPx / 4);

    row_limit_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    row_limit_->setObjectName("row-limit-btn");
    row_limit_->set_compact(true);
    connect(row_limit_, &QPushButton::clicked, this, [this] {
        auto* menu = row_limit_menu(row_limit_);
        menu->popup(row_limit_->mapToGlobal(QPoint(0, row_limit_->height())));
    });
    row->addWidget(row_limit_);

    run_all_ = new kit::Button(kit::ButtonStyle::Secondary, {}, this);
    run_all_->setObjectName("run-all-sql-btn");
    run_all_->set_compact(true);
    connect(run_all_, &QPushButton::clicked, tab_, [this] { tab_->execute(true); });
    row->addWidget(run_all_);
    row->addSpacing(kRemPx / 4);
}

void QueryToolbar::build_run(QHBoxLayout* row) {
    // Stop has its own place before Run and shows only during a run; it does not replace Run,
    // which stays in the row disabled.
    stop_ = new kit::Button(kit::ButtonStyle::Danger, {}, this);
    stop_->setObjectName("stop-sql-btn");
    stop_->set_icon_path("icons/circle-x.svg");
    stop_->set_compact(true);
    connect(stop_, &QPushButton::clicked, tab_, [this] { tab_->stop(); });
    row->addWidget(stop_);

    run_split_ = new QWidget(this);
    run_split_->setObjectName("run-sql-split");
    auto* split_row = new QHBoxLayout(run_split_);
    split_row->setContentsMargins(0, 0, 0, 0);
    split_row->setSpacing(0);
    run_ = new kit::Button(kit::ButtonStyle::Primary, {}, run_split_);
    run_->setObjectName("run-sql-btn");
    run_->set_icon_path("icons/play.svg");
    run_->set_compact(true);
    run_->set_inset_shadow(QColor(255, 255, 255, 51));
    connect(run_, &QPushButton::clicked, tab_, [this] { tab_->execute(false); });
    // The bound key sits in a badge inside the button, right of its label.
    auto* inner = new QHBoxLayout(run_);
    inner->setContentsMargins(0, 0, kRemPx / 4, 0);
    inner->addStretch(1);
    run_key_ = kit::badge({}, run_);
    // The badge lies over the button; mouse events pass through it, so Run gets them directly.
    run_key_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(run_key_);
    split_row->addWidget(run_);
    timeout_ = new QToolButton(run_split_);
    timeout_->setObjectName("run-sql-timeout-menu");
    timeout_->setArrowType(Qt::DownArrow);
    timeout_->setAutoRaise(true);
    connect(timeout_, &QToolButton::clicked, this, [this] {
        auto* menu = timeout_menu(timeout_);
        menu->popup(timeout_->mapToGlobal(QPoint(0, timeout_->height())));
    });
    split_row->addWidget(timeout_);
    row->addWidget(run_split_);
}

// The texts that depend on the language alone; those that also depend on the run's state or on a
// bound key are set in apply().
void QueryToolbar::set_fixed_texts() {
    commit_->setText(kit::tr("query.query_tab.commit_txn"));
    rollback_->setText(kit::tr("query.query_tab.roll_back"));
    rollback_->setToolTip(kit::tr("query.query_tab.run_rollback"));
    save_favorite_->setToolTip(kit::tr("query.query_tab.save_favorite_tip"));
    more_->setToolTip(kit::tr("query.query_tab.more_actions"));
    row_limit_->setToolTip(kit::tr("query.query_tab.max_rows_tip"));
    run_all_->setText(kit::tr("query.query_tab.run_all_button"));
    run_->setText(kit::tr("query.query_tab.run_query_button"));
}

void QueryToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    // apply() follows because it sets translated texts as well, and its closing fit() measures the
    // new label widths.
    set_fixed_texts();
    apply();
}

void QueryToolbar::show_position(int line, int column) {
    const int was = position_->sizeHint().width();
    position_->setText(QStringLiteral("%1:%2").arg(line).arg(column));
    // The row was fitted to the old text; most moves keep its width and cost no new fit.
    if (position_->sizeHint().width() != was) fit();
}

// Reads the state afresh from the runner and compares nothing with the last call, so it can be
// repeated after any change; the timeout and row limit menus, a new key binding and a language
// change all call it.
void QueryToolbar::apply() {
    const QueryRunner& runner = tab_->runner();
    const bool running = runner.running();
    // is_mongo() is asked only when there is a driver; without one `mongo` is false, so the SQL
    // tools stay in the row, with Explain and Analyze disabled by can_run.
    const bool mongo = runner.driver() && runner.is_mongo();
    const bool can_run = runner.driver() && runner.has_database();
    const QString choose_db = kit::tr("query.query_tab.choose_db_first");

    const TxState& tx_state = runner.tx_state();
    in_transaction_ = !mongo && runner.has_session() && tx_state.in_transaction;
    // A failed transaction commits nothing: only Roll Back ends it.
    tx_badge_->setText(kit::tr(tx_state.failed ? "query.query_tab.transaction_aborted"
                                               : "query.query_tab.in_transaction"));
    // A failed transaction is told first, then a reported one; with neither flag set the note says
    // the open transaction is inferred.
    const char* note = tx_state.failed     ? "query.query_tab.reported_aborted_tx"
                       : tx_state.reported ? "query.query_tab.reported_uncommitted_tx"
                                           : "query.query_tab.inferred_uncommitted_tx";
    tx_badge_->setToolTip(kit::tr(note));
    // A failed transaction disables Commit, so its tooltip tells the reason in place of the
    // action.
    commit_->setToolTip(kit::tr(tx_state.failed ? note : "query.query_tab.run_commit"));
    sql_tools_ = !mongo;
    commit_->setEnabled(!running && !tx_state.failed);
    rollback_->setEnabled(!running);

    save_favorite_->setEnabled(tab_->has_query_library());
    format_->setToolTip(
        shortcuts::text_naming_key("query.query_tab.format_shortcut", "query.format"));
    // Explain is offered for MongoDB too, while Analyze needs an explain form that has an analyze
    // variant.
    explain_->setEnabled(can_run && !running);
    explain_->setToolTip(
        shortcuts::text_naming_key("query.query_tab.explain_tip", "query.explain"));
    const bool analyze_supported = !mongo && db::explain::has_analyze_form(tab_->explain_form());
    analyze_->setEnabled(can_run && analyze_supported && !running);
    analyze_->setToolTip(
        analyze_supported ? shortcuts::text_naming_key("query.query_tab.analyze_execution_plan_tip",
                                                       "query.explain_analyze")
                          : kit::tr("query.query_tab.database_not_support_analyze"));

    row_limit_->setText(kit::tr("query.query_tab.query_limit_current",
                                {{"current", std::to_string(runner.row_limit())}}));

    // While running Run All shows the loader and takes no click.
    run_all_->setEnabled(!running && can_run);
    run_all_->set_icon_path(running ? "icons/loader.svg" : QString());
    run_all_->setProperty("loading", running);
    if (running) {
        run_all_->setToolTip({});
    } else {
        run_all_->setToolTip(
            can_run ? shortcuts::text_naming_key("query.query_tab.run_all_statements_tip",
                                                 "query.execute_all")
                    : choose_db);
    }

    stop_->setVisible(running);
    // Stop stays visible for the whole run, but once run_state() leaves Running, as with a cancel
    // already asked for, it takes no further click.
    stop_->setEnabled(running && runner.run_state() == RunState::Running);
    stop_->setText(shortcuts::text_naming_key("query.query_tab.stop_shortcut", "query.cancel"));
    stop_->setToolTip(shortcuts::text_naming_key("query.query_tab.interrupt_tip", "query.cancel"));

    // While running Run stays in place, disabled and showing the loader.
    run_->setEnabled(can_run && !running);
    run_->set_loading(running, QStringLiteral("icons/play.svg"));
    // An empty label makes fit() leave the badge out.
    run_key_->setText(shortcuts::shortcut_label("query.execute"));
    if (running)
        run_->setToolTip({});
    else
        run_->setToolTip(can_run ? shortcuts::text_naming_key("query.query_tab.run_statement_tip",
                                                              "query.execute")
                                 : choose_db);
    fit();
}

void QueryToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // `true` because this event is the resize that fit() otherwise waits for.
    fit(true);
}

// The least-used controls step out first, each still in the "more" menu and on its key: the
// favourite, Analyze, Explain, Format, Run All, then Commit and Roll Back beside their badge; then
// the cursor position, the key badge inside Run and last the transaction badge, texts no click
// needs.
void QueryToolbar::fit(bool resized) {
    // A width not yet given is never shown: the resize that gives it, still to come, fits the row.
    if (!resized && testAttribute(Qt::WA_PendingResizeEvent)) return;
    // Each fit starts from the full row the state allows; without this reset a control hidden at a
    // narrow width would stay hidden after the row grew.
    position_->setVisible(true);
    tx_box_->setVisible(in_transaction_);
    // Inside a hidden tx_box_ this shows nothing; it only clears the two buttons' own hidden flag.
    commit_->setVisible(true);
    rollback_->setVisible(true);
    save_favorite_->setVisible(true);
    format_->setVisible(sql_tools_);
    explain_->setVisible(true);
    analyze_->setVisible(sql_tools_);
    run_all_->setVisible(true);
    show_run_key(!run_key_->text().isEmpty());
    // Kept in a member, as more_menu() needs it after fit() has returned, to tell a folded control
    // from one the state hides. Format and Analyze enter only with the SQL tools, Commit and Roll
    // Back only in a transaction.
    foldable_ = {save_favorite_, explain_, run_all_};
    if (sql_tools_) foldable_.insert(foldable_.end(), {format_, analyze_});
    if (in_transaction_) foldable_.insert(foldable_.end(), {commit_, rollback_});
    // What the row shows, in the order it steps out; Commit and Roll Back together.
    std::vector<std::vector<QWidget*>> order;
    for (auto* tool : {save_favorite_, analyze_, explain_, format_, run_all_})
        if (std::ranges::find(foldable_, tool) != foldable_.end()) order.push_back({tool});
    if (in_transaction_) order.push_back({commit_, rollback_});
    order.push_back({position_});
    std::vector<std::function<void()>> steps;
    steps.reserve(order.size() + 2);
    // Each step holds a reference into `order`, so `order` must not grow or be reordered while the
    // steps are still to run; the push_back and the reverse below come after fold().
    for (const auto& group : order)
        steps.emplace_back([&group] {
            for (auto* part : group) part->setVisible(false);
        });
    // The key stays in Run's tooltip.
    steps.emplace_back([this] { show_run_key(false); });
    // Commit and Roll Back, in the menu, still say a transaction is open.
    if (in_transaction_) steps.emplace_back([this] { tx_box_->setVisible(false); });
    const kit::RowFold fold(this, more_, foldable_);
    // Done when the row fits with the key badge still shown. A hidden badge may have left room to
    // spare, so the code goes on to restore; it also does so when Run's key label is empty.
    if (fold.fold(width(), steps) && !run_key_->isHidden()) return;
    // Run's key badge took the most room: what stepped out before it comes back as far as it
    // fits, in the reverse of the order it stepped out, so a control never shows while one that
    // stepped out after it stays out.
    if (in_transaction_) order.push_back({tx_box_});
    // With the SQL tools and an open transaction the list now runs: transaction box, position,
    // Commit with Roll Back, Run All, Format, Explain, Analyze, favourite. The key badge is not in
    // it and stays out.
    std::ranges::reverse(order);
    fold.restore(width(), order);
}

void QueryToolbar::show_run_key(bool shown) {
    run_key_->setVisible(shown);
    // Room for the badge on both sides of the centred label.
    run_->setMinimumWidth(0);
    // A badge 20 px wide needs 20 + 8 = 28 px, and as the label is centred the same goes on its
    // other side: Run's minimum becomes 56 px more than its size hint. A hidden badge adds
    // nothing.
    const int badge_room = shown ? run_key_->sizeHint().width() + kRemPx / 2 : 0;
    run_->setMinimumWidth(run_->sizeHint().width() + 2 * badge_room);
}

QMenu* QueryToolbar::more_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("query-more-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A reason a control is disabled for shows as its entry's tooltip.
    menu->setToolTipsVisible(true);
    const auto name = [](std::string_view key) { return kit::plain_label(kit::tr(key)); };
    const struct {
        kit::Button* button;
        QString label;
        QString key;
    } entries[] = {
        {commit_, commit_->text(), {}},
        {rollback_, rollback_->text(), {}},
        {save_favorite_, name("query.query_tab.save_favorite"), {}},
        {format_, name("query.query_tab.format"), shortcuts::shortcut_label("query.format")},
        {explain_, name("query.query_tab.explain"), shortcuts::shortcut_label("query.explain")},
        {analyze_, name("query.query_tab.explain_analyze"),
         shortcuts::shortcut_label("query.explain_analyze")},
        {run_all_, run_all_->text(), shortcuts::shortcut_label("query.execute_all")},
    };
    for (const auto& [button, label, key] : entries) {
        // Only what folded: a control the state hides has no entry.
        if (!button->isHidden() || std::ranges::find(foldable_, button) == foldable_.end())
            continue;
        // The entry bears its button's object name, so the same name marks the control in the row
        // and in the menu.
        kit::add_button_entry(menu, label, key, button)->setObjectName(button->objectName());
    }
    return menu;
}

QMenu* QueryToolbar::timeout_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSection(kit::tr("query.query_tab.statement_timeout"));
    const auto current = tab_->runner().statement_timeout();
    // `add` runs only inside this function, so its references to locals hold; the triggered
    // handler runs later and therefore copies `seconds` and the tab pointer.
    auto add = [&](std::optional<std::uint64_t> seconds) {
        auto* action = menu->addAction(QString::fromStdString(timeout_label(seconds)));
        action->setCheckable(true);
        // Two empty optionals compare equal, so the last entry is the checked one when no timeout
        // is set.
        action->setChecked(current == seconds);
        // The tab may be destroyed while the menu is open; the QPointer then turns null and the
        // choice is dropped.
        QPointer<QueryTab> tab(tab_);
        connect(action, &QAction::triggered, menu, [tab, seconds] {
            if (!tab) return;
            tab->runner().set_statement_timeout(seconds);
            tab->toolbar()->apply();
        });
    };
    for (const auto seconds : kTimeoutChoices) add(seconds);
    add(std::nullopt);
    return menu;
}

QMenu* QueryToolbar::row_limit_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A limit that is not among the choices leaves every entry unchecked.
    const auto current = tab_->runner().row_limit();
    for (const auto rows : kRowLimitChoices) {
        auto* action = menu->addAction(QString::fromStdString(row_limit_label(rows)));
        action->setCheckable(true);
        action->setChecked(current == rows);
        QPointer<QueryTab> tab(tab_);
        connect(action, &QAction::triggered, menu, [tab, rows] {
            if (!tab) return;
            tab->runner().set_row_limit(rows);
            // apply() writes the new limit into the button's label and fits the row to it.
            tab->toolbar()->apply();
        });
    }
    return menu;
}

}  // namespace velmo::ui::content::query_tab
