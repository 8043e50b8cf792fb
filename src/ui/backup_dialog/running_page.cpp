/*
 * Creates the widgets for a backup in progress and writes the current state into them.
 * build_running collects pointers to the changing parts in a RunningPage, stores it in
 * running_page_ and calls update_running, which takes a snapshot, derives states from it and fills
 * the widgets. Rows are matched by index alone: row i shows plan[i], and the routines row, when
 * there is one, stands at plan.size(). The widgets belong to their Qt parents, so the stored parts
 * are usable only while the page exists.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/backup_dialog/backup_view.h"
#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/task_dialog/task_dialog.h"

// The running page of the backup view: the progress block and one row per planned object, built
// once per run and updated where they stand at every tick.

namespace velmo::ui::backup_dialog {

namespace {

QWidget* pending_mark(QWidget* parent) {
    auto* mark = new QFrame(parent);
    const int size = kit::rem_px(0.75);
    mark->setFixedSize(size, size);
    // A radius of half the side turns the square frame into a ring: a size of 12 gives 6px. The
    // theme colour is written into the sheet when the mark is made.
    mark->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: %2px; background: transparent;")
            .arg(kit::css_color(kit::Theme::global().color("muted.foreground")))
            .arg(size / 2));
    return mark;
}

QWidget* done_mark(QWidget* parent) {
    return new kit::IconLabel("icons/circle-check.svg", "success.background", kit::rem_px(0.875),
                              parent);
}

}  // namespace

QWidget* BackupView::build_running(const RunningBackup& running) {
    auto* body = new QWidget(page_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    RunningPage parts;
    parts.progress = new task_dialog::ProgressTimes(body);
    parts.progress->setObjectName("backup-progress");
    column->addWidget(parts.progress);
    // A run with no planned objects and no routines has no rows, so it gets the progress block
    // alone.
    if (!running.plan.empty() || running.include_routines)
        column->addWidget(build_progress_list(body, running, parts), 1);
    // Must come after the rows are added to parts, which is moved from here, and before
    // update_running, which returns at once while running_page_ is unset.
    running_page_ = std::move(parts);
    // The marks start hidden and the texts empty; this first call fills them without waiting for a
    // tick.
    update_running();
    return body;
}

QWidget* BackupView::build_progress_list(QWidget* parent, const RunningBackup& running,
                                         RunningPage& parts) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName("backup-items");
    // Lets the list take the width of the scroll area, so the right-hand column stays at its edge.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(kit::rem_px(16));
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(kit::rem_px(0.25));
    const auto add_row = [&](const QString& name, std::size_t index) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("backup-progress-row-%1").arg(index));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kit::rem_px(0.5));
        ProgressRow parts_of_row;
        parts_of_row.pending = pending_mark(row);
        parts_of_row.running = task_dialog::spinner(kit::rem_px(0.875), row);
        parts_of_row.done = done_mark(row);
        // All three marks sit in the layout, which gives hidden widgets no room. update_running
        // shows the one that fits the stage, and it takes the same place at the start of the line.
        for (QWidget* mark : {parts_of_row.pending, parts_of_row.running, parts_of_row.done}) {
            mark->hide();
            line->addWidget(mark, 0, Qt::AlignVCenter);
        }
        auto* label = text_label(name, 0.875, {}, row);
        label->setWordWrap(false);
        label->setObjectName(QStringLiteral("backup-progress-name-%1").arg(index));
        line->addWidget(label, 1);
        auto* right = new QWidget(row);
        // A fixed width keeps the names from shifting as the row counts grow.
        right->setFixedWidth(kit::rem_px(9));
        auto* right_column = new QVBoxLayout(right);
        right_column->setContentsMargins(0, 0, 0, 0);
        right_column->setSpacing(kit::rem_px(0.125));
        parts_of_row.text = text_label({}, 0.75, "muted.foreground", right);
        parts_of_row.text->setObjectName(QStringLiteral("backup-progress-text-%1").arg(index));
        parts_of_row.text->setWordWrap(false);
        parts_of_row.text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right_column->addWidget(parts_of_row.text);
        parts_of_row.bar = new kit::FractionBar(0, right);
        parts_of_row.bar->setFixedHeight(kit::rem_px(0.25));
        parts_of_row.bar->hide();
        right_column->addWidget(parts_of_row.bar);
        line->addWidget(right);
        rows->addWidget(row);
        // The order of these calls decides which plan entry a row shows later, so rows must be
        // added in plan order.
        parts.rows.push_back(parts_of_row);
    };
    for (std::size_t i = 0; i < running.plan.size(); ++i)
        add_row(QString::fromStdString(running.plan[i].name), i);
    // Added last, so its index is the plan's size: with 3 planned objects they take rows 0 to 2
    // and the routines row 3.
    if (running.include_routines)
        add_row(kit::tr("admin.backup_dialog.routines_row"), running.plan.size());
    // Takes up the spare height, so a short list stays together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

void BackupView::update_running() {
    // A call that comes before the page is built or without a run does nothing.
    if (!running_ || !running_page_) return;
    // The steady clock keeps the elapsed time right when the system time is changed during a run.
    const auto elapsed = std::chrono::steady_clock::now() - running_->started;
    auto& parts = *running_page_;
    const auto& plan = running_->plan;
    // One copy under the lock: the writer waits on it at its next report.
    const auto snapshot = progress::snapshot_of(*running_->progress);
    const auto states = progress::object_states(plan, snapshot);
    const auto extras = progress::extras_state(plan, snapshot);
    parts.progress->set(
        progress::overall_fraction(plan, states, snapshot),
        progress::status_line(plan, states, extras, snapshot, running_->cancel->load(), duckdb()),
        elapsed);
    // Exactly one mark is visible for each stage. A row without a fraction hides its bar, so the
    // bar goes away when a table changes from running to done.
    const auto show = [](ProgressRow& row, progress::Stage stage, const QString& text,
                         std::optional<float> fraction) {
        row.pending->setVisible(stage == progress::Stage::Pending);
        row.running->setVisible(stage == progress::Stage::Running);
        row.done->setVisible(stage == progress::Stage::Done);
        // Leaves the label alone when a tick brings the same text.
        if (row.text->text() != text) row.text->setText(text);
        row.bar->setVisible(fraction.has_value());
        if (fraction) row.bar->set_fraction(*fraction);
    };
    const QString view_text = kit::tr("admin.backup_dialog.view_definition");
    // Stops at the shorter of the plan and the rows, so neither is read past its end.
    for (std::size_t i = 0; i < plan.size() && i < parts.rows.size(); ++i) {
        const auto text = progress::object_row_text(plan[i], states[i], view_text);
        show(parts.rows[i], states[i].stage, text.text, text.fraction);
    }
    // The row has no text while pending and no bar at any stage, as its progress is only a count.
    if (running_->include_routines && parts.rows.size() > plan.size())
        show(parts.rows[plan.size()], extras.stage,
             extras.stage == progress::Stage::Pending
                 ? QString()
                 : kit::tr("admin.backup_dialog.routines_written", {{"count", extras.count}}),
             std::nullopt);
}

}  // namespace velmo::ui::backup_dialog
