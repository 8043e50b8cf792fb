/*
 * Builds two widgets of the task dialogs: the page shown for a finished task and the box that
 * lists skipped items. Each is put together in one pass from plain argument structs and keeps no
 * link to them, since the copy buttons capture their texts by value. Widgets go into Qt's parent
 * tree, including the ready-made tiles and extra widget that the caller passes in by pointer. The
 * issue box takes its wording from callbacks in its spec and gets its copy text and closing line
 * from two functions that need no widget.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::task_dialog {

namespace {

QString css(double rem_size, std::string_view color_key = {}, int weight = 0) {
    return text_css(rem_size, color_key, weight);
}

// Starts from the widget's own font, so that only the family changes and the other font settings
// stay.
QFont mono_font(const QWidget* widget) {
    QFont font = widget->font();
    font.setFamily(kit::Theme::global().mono_font_family());
    return font;
}

}  // namespace

// The braces fill the struct by position. Four of its members are strings of the same type, so a
// changed member order would still compile and swap the texts. The path goes in twice, as copied
// and as shown text.
DonePath done_path(const QString& path, std::string button_id) {
    return {path, path, kit::tr("admin.backup_dialog.done_copy_path"),
            kit::tr("admin.backup_dialog.path_noun"), std::move(button_id)};
}

// The page becomes the parent of the passed tiles and the extra widget and deletes them with
// itself, so each call needs fresh ones.
QWidget* done_summary(DoneSummary summary, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("task-done");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(1));

    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.75));
    header->addWidget(
        new kit::IconLabel("icons/circle-check.svg", "success.background", kit::rem_px(1.5), page),
        0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(summary.title, page);
    title->setObjectName("task-done-title");
    title->setStyleSheet(css(1, {}, 600));
    titles->addWidget(title);
    if (summary.subtitle) {
        auto* subtitle = new QLabel(*summary.subtitle, page);
        subtitle->setObjectName("task-done-subtitle");
        subtitle->setStyleSheet(css(0.875, "muted.foreground"));
        titles->addWidget(subtitle);
    }
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* stats = new QWidget(page);
    stats->setObjectName("task-done-stats");
    auto* stat_row = new QHBoxLayout(stats);
    stat_row->setContentsMargins(0, 0, 0, 0);
    stat_row->setSpacing(kit::rem_px(0.5));
    // Every tile must be a real widget, as the pointer is used unchecked, while the extra widget
    // may be null. Equal stretch shares the row evenly. Without tiles the empty row widget still
    // joins the page.
    for (QWidget* stat : summary.stats) {
        stat->setParent(stats);
        stat_row->addWidget(stat, 1);
    }
    column->addWidget(stats);

    if (summary.extra) {
        summary.extra->setParent(page);
        column->addWidget(summary.extra);
    }
    if (summary.path) {
        auto* path_row = new QHBoxLayout;
        path_row->setSpacing(kit::rem_px(0.5));
        // Cut to the row's width as it is laid out, the whole path in the tooltip.
        auto* shown = new kit::ElidedLabel(summary.path->shown, page);
        shown->setObjectName("task-done-path");
        shown->setFont(mono_font(shown));
        shown->setStyleSheet(css(0.875));
        shown->setToolTip(summary.path->shown);
        path_row->addWidget(shown, 1);
        auto* copy = new kit::Button(kit::ButtonStyle::Ghost, summary.path->tooltip, page);
        copy->setObjectName(QString::fromStdString(summary.path->button_id));
        copy->set_icon_path("icons/copy.svg");
        copy->set_compact(true);
        copy->setToolTip(summary.path->tooltip);
        // The click comes long after the summary argument is gone, hence the captured copies. The
        // window is looked up at the click, because the page may not yet sit in its final window
        // while it is being built.
        QObject::connect(copy, &QPushButton::clicked, copy,
                         [copy, text = summary.path->copy_text, noun = summary.path->noun] {
                             kit::copy_with_notice_in_window(text, noun, copy->window());
                         });
        path_row->addWidget(copy);
        column->addLayout(path_row);
    }
    return page;
}

// Two issues labelled "Row 3" and "Row 8" give "Row 3<TAB>bad date", a line feed and "Row
// 8<TAB>too long", with none after the last. An empty list gives an empty text, by which the issue
// box knows to leave out its copy button.
QString issue_copy_text(const TaskIssues& issues, const IssueListSpec& spec) {
    QStringList lines;
    for (const TaskIssue& issue : issues.listed)
        lines << spec.row_label(issue.number) + QLatin1Char('\t') +
                     QString::fromStdString(issue.message);
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> issue_footer_text(const TaskIssues& issues, const IssueListSpec& spec) {
    // With 120 issues in total and 100 listed, the line speaks of the other 20. The comparison
    // comes first because the counts are unsigned and a smaller total would wrap around in the
    // subtraction.
    if (!issues.listed.empty() && issues.total > issues.listed.size())
        return spec.more(issues.total - issues.listed.size());
    // Calling an empty std::function throws, so the optional callback is tested first. It receives
    // the total even when that is 0.
    if (issues.listed.empty() && spec.unlisted) return spec.unlisted(issues.total);
    return std::nullopt;
}

// The title counts the total, not just the listed issues. The spec's callbacks run only during
// this call and are not kept.
QWidget* issue_list(const TaskIssues& issues, const IssueListSpec& spec, QWidget* parent) {
    const kit::Theme& theme = kit::Theme::global();
    auto* box = new QFrame(parent);
    const QString id = QString::fromStdString(spec.id);
    box->setObjectName(id);
    const QColor warning = theme.color("warning.background");
    // The id in the selector limits the border to this frame: QLabel derives from QFrame, so a
    // bare QFrame rule would also frame the labels inside. The id must therefore be usable in a
    // style sheet selector.
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { border: 1px solid %2; background: %3; border-radius: %4px; }")
            .arg(id, kit::css_color(kit::with_opacity(warning, 0.3)),
                 kit::css_color(kit::with_opacity(warning, 0.12)))
            .arg(std::lround(theme.radius())));
    auto* column = new QVBoxLayout(box);
    const int pad = kit::rem_px(0.75);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kit::rem_px(0.5));

    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.5));
    auto* title = new kit::ElidedLabel(spec.title(issues.total), box);
    title->setObjectName(id + "-title");
    title->setStyleSheet(css(0.875, "warning.background", 600) +
                         QStringLiteral(" border: none; background: transparent;"));
    header->addWidget(title, 1);
    const QString copy_text = issue_copy_text(issues, spec);
    if (!copy_text.isEmpty()) {
        auto* copy =
            new kit::Button(kit::ButtonStyle::Ghost, kit::tr("admin.task_issue.copy"), box);
        copy->setObjectName(id + "-copy");
        copy->set_icon_path("icons/copy.svg");
        copy->set_compact(true);
        QObject::connect(copy, &QPushButton::clicked, copy, [copy, copy_text] {
            kit::copy_with_notice_in_window(copy_text, kit::tr("admin.task_issue.copy_noun"),
                                            copy->window());
        });
        header->addWidget(copy);
    }
    column->addLayout(header);

    if (!issues.listed.empty()) {
        auto* area = new QScrollArea(box);
        area->setFrameShape(QFrame::NoFrame);
        // Lets the rows follow the width of the view, so that long messages wrap there instead of
        // widening the content. Past the maximum height the list scrolls.
        area->setWidgetResizable(true);
        area->setMaximumHeight(kit::rem_px(12));
        area->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: "
                           "transparent; border: none; }"));
        auto* rows = new QWidget(area);
        rows->setObjectName(id + "-rows");
        auto* rows_column = new QVBoxLayout(rows);
        rows_column->setContentsMargins(0, 0, 0, 0);
        rows_column->setSpacing(kit::rem_px(0.25));
        for (const TaskIssue& issue : issues.listed) {
            auto* line = new QHBoxLayout;
            line->setSpacing(kit::rem_px(0.75));
            auto* row_label = new QLabel(spec.row_label(issue.number), rows);
            row_label->setFont(mono_font(row_label));
            row_label->setStyleSheet(css(0.75, "muted.foreground"));
            // Holds the label at its preferred width, which leaves the rest of the line to the
            // wrapping message.
            row_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            line->addWidget(row_label, 0, Qt::AlignTop);
            auto* message = new QLabel(QString::fromStdString(issue.message), rows);
            message->setWordWrap(true);
            message->setStyleSheet(css(0.875));
            line->addWidget(message, 1);
            rows_column->addLayout(line);
        }
        area->setWidget(rows);
        column->addWidget(area);
    }
    if (auto footer = issue_footer_text(issues, spec)) {
        auto* closing = new QLabel(*footer, box);
        closing->setObjectName(id + "-more");
        closing->setStyleSheet(css(0.75, "muted.foreground") +
                               QStringLiteral(" border: none; background: transparent;"));
        column->addWidget(closing);
    }
    return box;
}

}  // namespace velmo::ui::task_dialog
