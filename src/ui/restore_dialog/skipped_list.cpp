/*
 * Builds the list of skipped statements on a restore's done page and switches it between a short
 * text and the full one. The constructor lays out a header row with its buttons above one text box
 * holding the short document. The full document is made once, by a zero timer or by an earlier
 * expansion, and then kept. The buttons only emit signals, so the shown text changes when the
 * owner calls set_expanded.
 */
#include "ui/restore_dialog/skipped_list.h"

#include <QHBoxLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::restore_dialog {

SkippedList::SkippedList(QString shown, std::function<QString()> every_kept, std::uint64_t count,
                         std::uint64_t shown_entries, QWidget* parent)
    : QWidget(parent), every_kept_(std::move(every_kept)), count_(count) {
    setObjectName("restore-skipped");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(backup_dialog::text_label(kit::tr("admin.restore_dialog.done_skipped_list"),
                                             0.75, "muted.foreground", header),
                   1);
    // With 12 skipped and 5 shown the toggle is made. With 5 and 5 it stays null, so no timer is
    // set and set_expanded returns at once.
    if (count > shown_entries) {
        toggle_ = new kit::Button(kit::ButtonStyle::Ghost, {}, header);
        toggle_->setObjectName("restore-expand-errors");
        toggle_->set_compact(true);
        connect(toggle_, &QPushButton::clicked, this, &SkippedList::toggle_requested);
        row->addWidget(toggle_);
    }
    auto* copy = new kit::Button(kit::ButtonStyle::Ghost,
                                 kit::tr("admin.restore_dialog.copy_errors"), header);
    copy->setObjectName("restore-copy-errors");
    copy->set_compact(true);
    copy->set_icon_path("icons/copy.svg");
    connect(copy, &QPushButton::clicked, this, &SkippedList::copy_requested);
    row->addWidget(copy);
    column->addWidget(header);
    box_ = task_dialog::error_list_box({}, this);
    // The box has to exist before this, since new_document copies its font.
    collapsed_ = new_document(shown);
    box_->setDocument(collapsed_);
    task_dialog::fit_error_list(box_);
    column->addWidget(box_);
    // expanded_ is already false, so this only puts the label with the count on the toggle.
    set_expanded(false);
    // The whole list is made once the done page is up, before Show all can be pressed.
    if (toggle_)
        QTimer::singleShot(0, this, [this] {
            // An expansion before the timer fires has already filled every_. With this as context,
            // the call is dropped if the list is destroyed first.
            if (!every_) every_ = new_document(every_kept_ ? every_kept_() : QString());
        });
}

QTextDocument* SkippedList::new_document(const QString& text) {
    // Owned by the list, not the box: the box drops a document of its own when given another.
    auto* document = new QTextDocument(this);
    // QPlainTextEdit takes only a document with this kind of layout, so it is set before the box
    // gets the document.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    // Applies any pending style first, so the font read next is the one the box draws with.
    box_->ensurePolished();
    document->setDefaultFont(box_->font());
    document->setPlainText(text);
    return document;
}

void SkippedList::set_expanded(bool expanded) {
    if (!toggle_) return;
    const QString label = expanded
                              ? kit::tr("admin.restore_dialog.collapse_errors")
                              : kit::tr("admin.restore_dialog.expand_errors", {{"count", count_}});
    if (toggle_->text() != label) toggle_->setText(label);
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (expanded && !every_) every_ = new_document(every_kept_ ? every_kept_() : QString());
    box_->setDocument(expanded ? every_ : collapsed_);
    task_dialog::fit_error_list(box_);
}

}  // namespace velmo::ui::restore_dialog
