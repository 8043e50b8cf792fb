/*
 * Puts a question or a small form in front of an action of the key tab and hands the answer to the
 * caller's callback, so nothing here sends a command or changes the staged edits itself. The
 * commit and delete questions only fill in or call confirmations shared with other code. The
 * stream entry form is built here from its own widgets: on Save its text is parsed, a bad line
 * keeps the form open with a warning, and a good entry goes to `on_save` as one
 * `PendingNewRow::Stream`.
 */
#include "ui/redis/key_tab/key_tab_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "db/redis/command_text.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/plain_text_edit.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/key_delete_confirm.h"
#include "ui/redis/key_tab/value_text.h"

namespace velmo::ui::redis::key_tab {

// The texts are for reading only: what a confirmed commit runs is whatever the caller bound into
// `on_confirm`, so the caller has to build both from the same plan.
void open_commit_dialog(QWidget* window, const QString& title,
                        const std::vector<std::string>& commands,
                        std::function<void()> on_confirm) {
    danger_dialog::DangerDialogRequest request;
    // Shortening happens on the way into the request and keeps the order, so the preview has one
    // statement per command and matches the count in the description, however long a value is.
    for (const auto& c : commands)
        request.statements << QString::fromStdString(db::redis::shorten_command_text(c));
    request.title = title;
    request.description =
        kit::tr("redis.commit_dialog.redis_commands_to_execute", {{"p0", commands.size()}});
    request.notices_after.push_back(
        {kit::tr("redis.commit_dialog.txn_no_rollback_desc"), statement_dialog::NoticeKind::Muted});
    request.confirm_label = kit::tr("redis.commit_dialog.commit");
    request.confirm_style = kit::ButtonStyle::Primary;
    request.preview_id = "commit-preview";
    request.on_confirm = [on_confirm = std::move(on_confirm)](QWidget*) { on_confirm(); };
    danger_dialog::build_danger_dialog(std::move(request), window);
}

void open_delete_dialog(QWidget* window, const std::string& key, std::function<void()> on_confirm) {
    confirm_key_delete(window, key, std::move(on_confirm));
}

// `entry` is read only while the form is built. The saved row is a new value made from the two
// inputs, so the caller must know which staged entry it replaces.
void open_stream_entry_dialog(QWidget* window,
                              const std::optional<edits::PendingNewRow::Stream>& entry,
                              std::function<void(edits::PendingNewRow::Stream)> on_save) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("redis-stream-entry");
    // The dialog frees itself on closing. The inputs become its descendants through `add_body`,
    // which is why the confirm handler may hold them as plain pointers.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedWidth(520);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));
    // A field: its label over its input.
    const auto field = [column](QLabel* label, QWidget* input) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(label);
        box->addWidget(input);
        column->addLayout(box);
    };
    auto* id = new QLineEdit;
    id->setObjectName("redis-stream-id");
    id->setPlaceholderText(QStringLiteral("*"));
    field(new QLabel(QStringLiteral("ID")), id);
    auto* fields_label = new QLabel;
    kit::set_text_following_language(fields_label, "redis.key_tab.fields");
    auto* fields = new kit::PlainTextEdit;
    fields->setObjectName("redis-stream-fields");
    fields->setFixedHeight(160);
    kit::type_line_feeds(*fields);
    field(fields_label, fields);
    auto* help = new QLabel;
    kit::set_text_following_language(help, "redis.key_tab.stream_help");
    help->setWordWrap(true);
    kit::use_text_color(help, "muted.foreground");
    column->addWidget(help);
    dialog->add_body(body);
    if (entry) {
        // An entry without an ID shows an empty input with the "*" placeholder, and saving it
        // untouched leaves the ID unset again.
        id->setText(QString::fromStdString(entry->id.value_or("")));
        // Joins the pairs with a line feed between them and none at the end: two lines "a=1" and
        // "b=2" become "a=1\nb=2", with no empty last line for the parser to meet.
        kit::set_plain_editor_text(*fields, QString::fromStdString([&] {
            std::string text;
            for (const auto& line : pair_texts_lossy(entry->fields)) {
                if (!text.empty()) text += "\n";
                text += line;
            }
            return text;
        }()));
    }
    // Whether this is an edit is copied as a bool, because the reference `entry` may be gone when
    // the language changes later.
    kit::follow_language(dialog, [dialog, editing = entry.has_value()] {
        dialog->set_title(
            kit::tr(editing ? "redis.key_tab.edit_new_entry" : "redis.key_tab.add_entry"));
        dialog->set_confirm_text(kit::tr("redis.key_tab.save"));
    });
    dialog->confirm_button()->setObjectName("redis-stream-save");
    dialog->cancel_button()->setObjectName("redis-stream-cancel");
    QPointer<QWidget> where(window);
    dialog->set_confirm_handler([id, fields, where, on_save = std::move(on_save)]() {
        // Parsing comes first, so a failure leaves before `on_save` and stages nothing. Returning
        // false keeps the dialog and the typed text for correction.
        auto parsed = edits::parse_stream_fields(kit::to_utf8(kit::plain_editor_text(*fields)));
        if (auto* failure = std::get_if<edits::FieldsFailure>(&parsed)) {
            kit::push_notification(
                where, kit::make_notification(kit::ToastKind::Warning,
                                              kit::tr(failure->key, {{"line", failure->line}})));
            return false;
        }
        const auto text = id->text().trimmed();
        edits::PendingNewRow::Stream row;
        // Blank input and "*" both leave the ID unset: " * " is trimmed to "*" and gives no ID,
        // while "5-1" is kept as typed.
        if (!text.isEmpty() && text != QStringLiteral("*")) row.id = kit::to_utf8(text);
        row.fields = std::get<std::vector<std::pair<std::string, std::string>>>(std::move(parsed));
        on_save(std::move(row));
        return true;
    });
    dialog->open();
    // The fields are what every entry needs (the ID may stay "*"), so typing starts there.
    fields->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmo::ui::redis::key_tab
