#include "ui/content/query_tab/toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "db/explain/explain_statement.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::query_tab {

namespace {

QString key_of(std::string_view command) {
    return shortcuts::shortcut_label(command);
}

QToolButton* menu_button(const char* id, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

QueryToolbar::QueryToolbar(QueryTab* tab) : QWidget(tab), tab_(tab) {
    setObjectName("query-toolbar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    run_ = new kit::Button(kit::ButtonStyle::Primary, kit::tr("query.query_tab.run_query_button"),
                           this);
    run_->setObjectName("run-sql-btn");
    run_->set_icon_path("icons/play.svg");
    run_->set_compact(true);
    connect(run_, &QPushButton::clicked, tab_, [this] { tab_->execute(false); });
    row->addWidget(run_);

    run_all_ = new kit::Button(kit::ButtonStyle::Secondary,
                               kit::tr("query.query_tab.run_all_button"), this);
    run_all_->setObjectName("run-all-sql-btn");
    run_all_->set_compact(true);
    connect(run_all_, &QPushButton::clicked, tab_, [this] { tab_->execute(true); });
    row->addWidget(run_all_);

    stop_ = new kit::Button(kit::ButtonStyle::Danger, kit::tr("query.query_tab.stop"), this);
    stop_->setObjectName("stop-sql-btn");
    stop_->set_icon_path("icons/square.svg");
    stop_->set_compact(true);
    connect(stop_, &QPushButton::clicked, tab_, [this] { tab_->stop(); });
    row->addWidget(stop_);

    row->addSpacing(8);
    explain_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    explain_->setObjectName("explain-sql-btn");
    explain_->set_icon_path("icons/list-tree.svg");
    explain_->set_compact(true);
    connect(explain_, &QPushButton::clicked, tab_, [this] { tab_->explain(false); });
    row->addWidget(explain_);
    analyze_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    analyze_->setObjectName("analyze-sql-btn");
    analyze_->set_icon_path("icons/activity.svg");
    analyze_->set_compact(true);
    connect(analyze_, &QPushButton::clicked, tab_, [this] { tab_->explain(true); });
    row->addWidget(analyze_);
    timeout_ = menu_button("query-timeout-menu", this);
    connect(timeout_, &QToolButton::pressed, this,
            [this] { timeout_->setMenu(timeout_menu(timeout_)); });
    row->addWidget(timeout_);
    row_limit_ = menu_button("query-row-limit-menu", this);
    connect(row_limit_, &QToolButton::pressed, this,
            [this] { row_limit_->setMenu(row_limit_menu(row_limit_)); });
    row->addWidget(row_limit_);
    save_favorite_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    save_favorite_->setObjectName("save-favorite-btn");
    save_favorite_->set_icon_path("icons/star.svg");
    save_favorite_->set_compact(true);
    save_favorite_->setToolTip(kit::tr("query.query_tab.save_favorite_tip"));
    connect(save_favorite_, &QPushButton::clicked, tab_, [this] { tab_->save_as_favorite(); });
    row->addWidget(save_favorite_);
    row->addStretch(1);

    tx_box_ = new QWidget(this);
    tx_box_->setObjectName("query-transaction-badge");
    auto* tx_row = new QHBoxLayout(tx_box_);
    tx_row->setContentsMargins(0, 0, 0, 0);
    tx_row->setSpacing(4);
    tx_label_ = new QLabel(kit::tr("query.query_tab.in_transaction"), tx_box_);
    tx_label_->setToolTip(kit::tr("query.query_tab.inferred_uncommitted_tx"));
    tx_row->addWidget(tx_label_);
    commit_ =
        new kit::Button(kit::ButtonStyle::Secondary, kit::tr("query.query_tab.commit"), tx_box_);
    commit_->setObjectName("query-tx-commit");
    commit_->set_compact(true);
    connect(commit_, &QPushButton::clicked, tab_, [this] { tab_->execute_statements({"COMMIT"}); });
    tx_row->addWidget(commit_);
    rollback_ =
        new kit::Button(kit::ButtonStyle::Secondary, kit::tr("query.query_tab.roll_back"), tx_box_);
    rollback_->setObjectName("query-tx-rollback");
    rollback_->set_compact(true);
    connect(rollback_, &QPushButton::clicked, tab_,
            [this] { tab_->execute_statements({"ROLLBACK"}); });
    tx_row->addWidget(rollback_);
    row->addWidget(tx_box_);
    apply();
}

void QueryToolbar::apply() {
    const QueryRunner& runner = tab_->runner();
    const bool running = runner.running();
    const bool can_run = runner.driver() && runner.database();
    for (auto* button : {run_, run_all_}) {
        button->setEnabled(!running && can_run);
        if (running) {
            button->setToolTip({});
        } else if (!can_run) {
            button->setToolTip(kit::tr("query.query_tab.choose_db_first"));
        }
    }
    if (!running && can_run) {
        run_->setToolTip(kit::tr("query.query_tab.run_statement_tip",
                                 {{"key", kit::to_utf8(key_of("query.execute"))}}));
        run_all_->setToolTip(kit::tr("query.query_tab.run_all_statements_tip",
                                     {{"key", kit::to_utf8(key_of("query.execute_all"))}}));
    }
    explain_->setEnabled(can_run && !running);
    explain_->setToolTip(
        kit::tr("query.query_tab.explain_tip", {{"key", kit::to_utf8(key_of("query.explain"))}}));
    const bool analyze_supported = db::explain::has_analyze_form(tab_->explain_form());
    analyze_->setVisible(!runner.is_mongo());
    analyze_->setEnabled(can_run && !running && analyze_supported);
    analyze_->setToolTip(analyze_supported
                             ? kit::tr("query.query_tab.analyze_execution_plan_tip",
                                       {{"key", kit::to_utf8(key_of("query.explain_analyze"))}})
                             : kit::tr("query.query_tab.database_not_support_analyze"));
    stop_->setVisible(running);
    stop_->setEnabled(running && runner.run_state() == RunState::Running);
    stop_->setToolTip(
        kit::tr("query.query_tab.stop_tip", {{"key", kit::to_utf8(key_of("query.cancel"))}}));
    timeout_->setText(QString::fromStdString(timeout_label(runner.statement_timeout())));
    row_limit_->setText(QString::fromStdString(row_limit_label(runner.row_limit())));
    const bool tx = !runner.is_mongo() && runner.has_session() && runner.tx_state().in_transaction;
    tx_box_->setVisible(tx);
    tx_label_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 500;")
            .arg(kit::css_color(kit::Theme::global().color("warning.background"))));
}

QMenu* QueryToolbar::timeout_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSection(kit::tr("query.query_tab.statement_timeout"));
    const auto current = tab_->runner().statement_timeout();
    auto add = [&](std::optional<std::uint64_t> seconds) {
        auto* action = menu->addAction(QString::fromStdString(timeout_label(seconds)));
        action->setCheckable(true);
        action->setChecked(current == seconds);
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
    const auto current = tab_->runner().row_limit();
    for (const auto rows : kRowLimitChoices) {
        auto* action = menu->addAction(QString::fromStdString(row_limit_label(rows)));
        action->setCheckable(true);
        action->setChecked(current == rows);
        QPointer<QueryTab> tab(tab_);
        connect(action, &QAction::triggered, menu, [tab, rows] {
            if (!tab) return;
            tab->runner().set_row_limit(rows);
            tab->toolbar()->apply();
        });
    }
    return menu;
}

}  // namespace velmo::ui::content::query_tab
