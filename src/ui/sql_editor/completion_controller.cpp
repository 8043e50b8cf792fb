/*
 * Runs completion for one editor as a cycle: a typed character either starts a request or hides
 * the popup, a request is prepared from a snapshot of the text, and its job's answer is shown only
 * if nothing it depended on has changed. The text version, the cursor and the engine's target tie
 * an answer to its question. Accepting an item replaces the byte range that the item itself
 * carries. The keyboard focus stays in the editor, so the popup's keys are taken from the editor's
 * events by the filter.
 */
#include "ui/sql_editor/completion_controller.h"

#include <Qsci/qsciscintilla.h>

#include <QKeyEvent>
#include <algorithm>
#include <cctype>
#include <functional>

#include "db/mongo/shell/completion/shell_completion.h"
#include "db/sql/completion/provider.h"
#include "ui/sql_editor/completion_popup.h"

namespace velmo::ui::sql_editor {

namespace completion = db::sql::completion;
namespace mongo_completion = db::mongo::shell::completion;

CompletionController::CompletionController(QsciScintilla* editor,
                                           std::shared_ptr<completion::CompletionEngine> engine)
    : QObject(editor), editor_(editor), editor_object_(editor), engine_(std::move(engine)) {
    // With UTF-8 on, Scintilla's positions are byte offsets that match the toUtf8() copies handed
    // to the completion code.
    editor->setUtf8(true);
    popup_ = new CompletionPopup(editor->viewport());
    editor->installEventFilter(this);
    editor->viewport()->installEventFilter(this);
    connect(editor, SIGNAL(SCN_CHARADDED(int)), this, SLOT(on_char_added(int)));
    connect(editor, SIGNAL(SCN_MODIFIED(int, int, const char*, int, int, int, int, int, int, int)),
            this, SLOT(on_modified(int, int)));
    connect(popup_, &QListWidget::itemClicked, this, [this] { accept_current(); });
    connect(editor, SIGNAL(cursorPositionChanged(int, int)), this, SLOT(on_cursor_moved()));
}

// Styling is reported through SCN_MODIFIED too; only inserted or deleted text may advance the
// version, or recolouring would make a running request's answer look stale.
void CompletionController::on_modified(int, int type) {
    if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
        ++text_version_;
}

// Hides the list once the cursor is left of the prefix, judged by the first item: with
// replace_start 7, cursor 7 keeps the list and cursor 6 hides it.
void CompletionController::on_cursor_moved() {
    if (!popup_->isVisible() || popup_->items().empty()) return;
    const auto cursor = cursor_position();
    const auto& first = popup_->items().front();
    if (cursor < first.replace_start) dismiss();
}

std::size_t CompletionController::cursor_position() const {
    return static_cast<std::size_t>(editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
}

namespace {

// True when the word that ends at `cursor` is a number: no name starts with a digit.
bool typing_number(std::string_view text, std::size_t cursor) {
    // Walks back over name bytes, counting those from 0x80 up so that a UTF-8 letter is not split.
    // In "LIMIT 10" with the cursor at 8 it stops at 6, on a digit, so no list opens; in "t1" it
    // stops at 0, on a letter.
    std::size_t start = std::min(cursor, text.size());
    while (start > 0) {
        const unsigned char c = static_cast<unsigned char>(text[start - 1]);
        if (!(std::isalnum(c) || c == '_' || c == '$' || c >= 0x80)) break;
        --start;
    }
    return start < cursor && std::isdigit(static_cast<unsigned char>(text[start]));
}

}  // namespace

void CompletionController::on_char_added(int) {
    const QByteArray bytes = editor_->text().toUtf8();
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto cursor = cursor_position();
    if (completion::is_trigger(text, cursor) && !typing_number(text, cursor))
        request();
    else
        dismiss();
}

// Every path through here ends in answered() except the early return without an editor or engine,
// and a task that is cancelled or replaced before it answers.
void CompletionController::request() {
    if (!editor_ || !engine_) return;
    const QByteArray bytes = editor_->text().toUtf8();
    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto cursor = cursor_position();
    // A MongoDB connection's tab speaks the shell language, every other one SQL.
    std::function<std::vector<completion::EditorItem>()> job;
    // Each job holds the engine by shared_ptr and owns its prepared request, so it reads neither
    // the editor nor this controller while it runs. When nothing can be completed at the cursor,
    // the job stays empty.
    if (engine_->is_mongo()) {
        if (auto prepared = mongo_completion::shell_request(text, cursor))
            job = [engine = engine_, request = std::move(*prepared)] {
                const auto [databases, collections] = engine->catalog_names();
                return mongo_completion::shell_items(request, databases, collections);
            };
    } else if (auto prepared = completion::prepare_request(*engine_, text, cursor)) {
        job = [engine = engine_, request = std::move(*prepared)] {
            return completion::provider_complete(*engine, request);
        };
    }
    if (!job) {
        // An earlier request is cancelled as well, so its answer cannot reopen the list that is
        // hidden here.
        task_.cancel();
        dismiss();
        emit answered();
        return;
    }
    const auto version = text_version_;
    const auto target = engine_->target();
    task_.run(this, std::move(job),
              [this, version, target, cursor](std::vector<completion::EditorItem> items) {
                  // An answer for other text, another cursor or a replaced connection is dropped.
                  if (!editor_ || version != text_version_ || cursor != cursor_position() ||
                      engine_->target() != target) {
                      emit answered();
                      return;
                  }
                  // The place is measured when the answer arrives, as the view may have scrolled
                  // since the request. The popup gets the point under the cursor's line, and the
                  // line's height in case it has to go above it.
                  const auto position = static_cast<unsigned long>(cursor);
                  const int x = static_cast<int>(editor_->SendScintilla(
                      QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(position)));
                  const int y = static_cast<int>(editor_->SendScintilla(
                      QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(position)));
                  const auto line =
                      editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position);
                  const int height = static_cast<int>(editor_->SendScintilla(
                      QsciScintillaBase::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
                  popup_->show_items(std::move(items), QPoint(x, y + height), height);
                  emit answered();
              });
}

// Only hides the list: the items stay in the popup, and a running job is not cancelled.
void CompletionController::dismiss() {
    popup_->hide();
}

// Returns false when there is nothing to accept; the event filter passes that on, so Return or Tab
// then reaches the editor as an ordinary key.
bool CompletionController::accept_current() {
    if (!editor_ || !popup_->isVisible()) return false;
    const auto* item = popup_->current_item();
    if (!item) return false;
    // Copied because current_item() points into the popup's own list, and the edit below should
    // not depend on that list staying unchanged.
    const auto chosen = *item;
    dismiss();
    // Groups the replacement into one undo step. For "SEL" at 0 to 3 replaced by "SELECT", the
    // cursor goes to 0 + 6 = 6; it is set explicitly because replacing the target does not carry
    // it to the end of the new text.
    editor_->SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART,
                           static_cast<unsigned long>(chosen.replace_start));
    editor_->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND,
                           static_cast<unsigned long>(chosen.replace_end));
    editor_->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                           static_cast<unsigned long>(chosen.insert_text.size()),
                           chosen.insert_text.c_str());
    editor_->SendScintilla(
        QsciScintillaBase::SCI_GOTOPOS,
        static_cast<unsigned long>(chosen.replace_start + chosen.insert_text.size()));
    editor_->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    return true;
}

// Returning true keeps a key from the editor, so the arrows move the selection instead of the
// cursor. Focus-out is handled before the visibility test and still passed on.
bool CompletionController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == editor_object_) dismiss();
    if (event->type() != QEvent::KeyPress || !popup_->isVisible())
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Up:
            popup_->move_selection(-1);
            return true;
        case Qt::Key_Down:
            popup_->move_selection(1);
            return true;
        case Qt::Key_PageUp:
            popup_->move_selection(-10);
            return true;
        case Qt::Key_PageDown:
            popup_->move_selection(10);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            return accept_current();
        case Qt::Key_Escape:
            dismiss();
            return true;
        // A deletion raises no SCN_CHARADDED, so the list would otherwise keep items for the
        // longer prefix. The key itself must go on to the editor, and the request is queued behind
        // it.
        case Qt::Key_Backspace:
            // The shorter prefix is asked for once Scintilla has deleted the character.
            QMetaObject::invokeMethod(
                this, [this] { request(); }, Qt::QueuedConnection);
            return false;
        default:
            return QObject::eventFilter(watched, event);
    }
}

// The editor is the controller's QObject parent and deletes it; the caller must not.
CompletionController* attach_completion(QsciScintilla* editor,
                                        std::shared_ptr<completion::CompletionEngine> engine) {
    return new CompletionController(editor, std::move(engine));
}

}  // namespace velmo::ui::sql_editor
