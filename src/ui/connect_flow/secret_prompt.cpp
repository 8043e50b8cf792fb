/*
 * Asks for one missing secret and hands the typed text on to a new connection attempt.
 * open_secret_prompt puts a SecretPrompt into a dialog, and Enter in the field emits submitted,
 * which runs the dialog's confirm. The confirm handler then takes the text out of the field and
 * passes it to on_submit. keep_session_secret builds such a callback.
 */
#include "ui/connect_flow/secret_prompt.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "storage/connection_manager.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connect_flow {
namespace {

using storage::SecretKind;

QLabel* text_label(const QString& text, double size_rem, int weight, const char* color_key,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Names and notes come from outside this code, so markup in them is shown as typed and not
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The colour is read from the theme once, here, and written into the style sheet as a fixed
    // value.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(kit::Theme::global().color(color_key).name())
                             .arg(kit::rem_px(size_rem))
                             .arg(weight));
    return label;
}

}  // namespace

QString secret_field_label(SecretKind kind) {
    switch (kind) {
        case SecretKind::SshSecret:
            return kit::tr("connection.connect_flow.secret_field_ssh");
        case SecretKind::SentinelPassword:
            return kit::tr("connection.connect_flow.secret_field_sentinel");
        case SecretKind::DatabasePassword:
            // Leaves the switch for the shared return below, which also answers for a value
            // outside the enum.
            break;
    }
    return kit::tr("connection.connect_flow.secret_field_database");
}

// The returned callback shares ownership of the manager, so the manager lives at least as long as
// the callback. Without a manager nothing is stored, but the reconnect still runs.
std::function<void(std::string, QWidget*)> keep_session_secret(
    std::shared_ptr<storage::ConnectionManager> manager, std::string connection_id, SecretKind kind,
    std::function<void(QWidget* window)> reconnect) {
    return [manager = std::move(manager), id = std::move(connection_id), kind,
            reconnect = std::move(reconnect)](std::string secret, QWidget* window) {
        // In memory for this run only: never the credential store, a file or the log.
        if (manager) manager->set_session_secret(id, kind, std::move(secret));
        // Runs after the secret is stored, so that the new attempt can find it.
        if (reconnect) reconnect(window);
    };
}

SecretPrompt::SecretPrompt(const SecretPromptRequest& request, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("secret-prompt"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(1));

    auto* header = new QHBoxLayout();
    header->setSpacing(kit::rem_px(0.75));
    if (request.engine_icon) {
        // Both the factory and the icon it returns may be missing; the titles then start at the
        // left edge.
        if (QWidget* icon = request.engine_icon(request.kind, kit::rem_px(2.5))) {
            icon->setParent(this);
            header->addWidget(icon, 0, Qt::AlignTop);
        }
    }
    auto* titles = new QVBoxLayout();
    titles->setSpacing(kit::rem_px(0.125));
    auto* title = text_label(
        kit::tr("connection.connect_flow.connect_to", {{"name", kit::to_utf8(request.name)}}), 1.0,
        600, "foreground", this);
    title->setObjectName(QStringLiteral("secret-title"));
    titles->addWidget(title);
    auto* subtitle = text_label(request.subtitle, 0.875, 400, "muted.foreground", this);
    subtitle->setObjectName(QStringLiteral("secret-subtitle"));
    // An empty subtitle is hidden, not left out, so it takes no room but can still be found by its
    // object name. The note below is created only when it has text.
    subtitle->setVisible(!request.subtitle.isEmpty());
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    if (!request.note.isEmpty()) {
        auto* note = text_label(request.note, 0.875, 400, "foreground", this);
        note->setObjectName(QStringLiteral("secret-note"));
        column->addWidget(note);
    }

    auto* field = new QVBoxLayout();
    field->setSpacing(kit::rem_px(0.375));
    auto* label = text_label(secret_field_label(request.secret), 0.875, 500, "foreground", this);
    label->setObjectName(QStringLiteral("secret-field-label"));
    field->addWidget(label);
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("secret-input"));
    input_->setEchoMode(QLineEdit::Password);
    // Keeps input methods away from the field, so the secret is not composed through them.
    input_->setAttribute(Qt::WA_InputMethodEnabled, false);
    label->setBuddy(input_);
    // The filter sees each key before the line edit does, which lets eventFilter catch Enter
    // first.
    input_->installEventFilter(this);
    field->addWidget(input_);
    column->addLayout(field);

    auto* hint = new QHBoxLayout();
    hint->setSpacing(kit::rem_px(0.375));
    hint->addWidget(new kit::IconLabel(QStringLiteral("icons/lock.svg"), "muted.foreground",
                                       kit::rem_px(0.75), this),
                    0, Qt::AlignTop);
    auto* memory_hint = text_label(kit::tr("connection.connect_flow.secret_memory_hint_keyring"),
                                   0.75, 400, "muted.foreground", this);
    memory_hint->setObjectName(QStringLiteral("secret-memory-hint"));
    hint->addWidget(memory_hint, 1);
    column->addLayout(hint);
}

bool SecretPrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries KeypadModifier, so that bit is masked out before the comparison:
        // keypad Enter becomes NoModifier and submits, while Shift+Return keeps its Shift and goes
        // on to the field.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
            emit submitted();
            // Ends the key here, so neither the field nor the dialog handles the same Enter again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns while the dialog is still open; the answer arrives later through on_submit, so the
// caller must not expect a secret on return.
kit::Dialog* open_secret_prompt(QWidget* window, SecretPromptRequest request) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName(QStringLiteral("secret-prompt-dialog"));
    // Must come before on_submit is moved out of the request below. The constructor only reads the
    // request and keeps no reference to it.
    auto* prompt = new SecretPrompt(request, dialog);
    dialog->add_body(prompt);
    dialog->set_show_cancel(true);
    dialog->cancel_button()->setObjectName(QStringLiteral("secret-cancel"));
    dialog->cancel_button()->set_button_style(kit::ButtonStyle::Ghost);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->confirm_button()->setObjectName(QStringLiteral("secret-ok"));
    dialog->set_confirm_style(kit::ButtonStyle::Primary);
    dialog->set_confirm_text(kit::tr("connection.connection_modal.connect"));
    // The window may close before the user answers. The guarded pointer then yields null, so
    // on_submit has to accept a null window.
    QPointer<QWidget> target(kit::window_of(window));
    QPointer<SecretPrompt> guard(prompt);
    dialog->set_confirm_handler([guard, target, submit = std::move(request.on_submit)] {
        if (!guard) return true;
        // Unchanged, not trimmed; an empty text is tried like any other.
        std::string secret = guard->input()->text().toStdString();
        // Emptied before submit runs, so the field no longer holds the secret while the reconnect
        // starts.
        guard->input()->clear();
        if (submit) submit(std::move(secret), target.data());
        return true;
    });
    QObject::connect(prompt, &SecretPrompt::submitted, dialog, &kit::Dialog::confirm);
    dialog->open();
    // Set once the dialog is open, so that typing goes to the field and not to a button.
    prompt->input()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

}  // namespace velmo::ui::connect_flow
