/*
 * Shows a connection's SQL log as text, following it by polling. A timer calls refresh, which
 * compares the log's version with the last one seen and, on a difference, takes a new snapshot
 * into entries_ for apply to draw. Copying and clearing work on the log itself, not on the text
 * shown. Without a log the pane stays on its empty page.
 */
#include "ui/content/sql_console.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/content/console_text.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/sql_view/sql_view.h"

namespace velmo::ui::content {

SqlConsole::SqlConsole(std::shared_ptr<db::driver::SqlLog> log, QWidget* parent)
    : ConsolePane(parent), log_(std::move(log)) {
    setObjectName("sql-console");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setStyleSheet("font-weight: 500;");
    head->addWidget(title_, 1);
    auto* copy = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    copy->setObjectName("console-copy");
    copy->set_icon_path("icons/copy.svg");
    copy->set_compact(true);
    copy->setToolTip(kit::tr("shell.sql_console.copy_all"));
    connect(copy, &QPushButton::clicked, this, &SqlConsole::copy_all);
    head->addWidget(copy);
    auto* wipe = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    wipe->setObjectName("console-clear");
    wipe->set_icon_path("icons/trash.svg");
    wipe->set_compact(true);
    wipe->setToolTip(kit::tr("shell.sql_console.clear"));
    connect(wipe, &QPushButton::clicked, this, &SqlConsole::clear);
    head->addWidget(wipe);
    column->addLayout(head);

    body_ = new QStackedWidget(this);
    empty_ = status_bar::icon_item("icons/terminal.svg", kit::tr("shell.sql_console.empty"),
                                   std::nullopt, nullptr, body_);
    empty_->setObjectName("sql-console-empty");
    body_->addWidget(empty_);
    view_ = new sql_view::SqlView(false, body_);
    view_->setObjectName("sql-console-text");
    body_->addWidget(view_);
    column->addWidget(body_, 1);

    // The version is read before the snapshot, here and in refresh: a change landing between the
    // two is then noticed at the next tick, where the opposite order could mark it seen without
    // showing it.
    if (log_) {
        seen_version_ = log_->version();
        entries_ = db::driver::sql_log::snapshot(*log_);
    }
    // Needs the title, both pages and the stack built above, and runs even without a log so that
    // the title shows a count of 0.
    apply();
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &SqlConsole::refresh);
    poll_.start();
}

void SqlConsole::refresh() {
    if (!log_) return;
    const auto version = log_->version();
    // An unchanged version leaves the view's text alone, so an idle log costs one comparison a
    // tick.
    if (version == seen_version_) return;
    seen_version_ = version;
    entries_ = db::driver::sql_log::snapshot(*log_);
    apply();
}

// Draws title, text and page from entries_ alone: three entries give a count of 3 and the text
// page, none give 0 and the empty page.
void SqlConsole::apply() {
    title_->setText(kit::tr("shell.sql_console.sql_console_title_count",
                            {{"p0", std::to_string(entries_.size())}}));
    view_->set_text(QString::fromStdString(
        console_text(entries_, db::driver::sql_log::local_utc_offset(),
                     kit::to_utf8(kit::tr("shell.sql_console.source_app")))));
    body_->setCurrentWidget(entries_.empty() ? empty_ : static_cast<QWidget*>(view_));
}

void SqlConsole::copy_all() {
    // A fresh snapshot, so entries logged since the last tick are copied as well; a missing log
    // yields an empty list.
    const auto entries =
        log_ ? db::driver::sql_log::snapshot(*log_) : std::vector<db::driver::SqlLogEntry>{};
    kit::copy_with_notice_in_window(
        QString::fromStdString(console_text(entries, db::driver::sql_log::local_utc_offset(), {})),
        kit::tr("shell.sql_console.log"), window());
}

void SqlConsole::clear() {
    if (log_) db::driver::sql_log::clear(*log_);
    // Updates the pane at once instead of at the next tick, through the same version check.
    refresh();
}

workspace::ConsolePane* make_sql_console(const workspace::ChildContext& context) {
    std::shared_ptr<db::driver::SqlLog> log;
    // Without a manager the log stays null, which the console accepts.
    if (context.manager) log = context.manager->connection_entry(context.connection_id);
    return new SqlConsole(std::move(log), context.parent);
}

}  // namespace velmo::ui::content
