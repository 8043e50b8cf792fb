/*
 * Puts a one-line name input into a kit dialog and links the dialog's confirm action to it.
 * Confirming runs submit(), which trims the text and calls the caller's callback; the result
 * decides whether the dialog may close.
 */
#include "ui/library/name_prompt/name_prompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "lib/white_space.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::library_panel {

NamePrompt::NamePrompt(const QString& initial_text, OnSave on_save, QWidget* parent)
    : QWidget(parent), on_save_(std::move(on_save)) {
    setObjectName("name-prompt");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    input_ = new QLineEdit(initial_text, this);
    input_->setObjectName("name-input");
    input_->setPlaceholderText(kit::tr("shell.library_panel.library_name_column"));
    column->addWidget(input_);
    auto* hint = new QLabel(kit::tr("shell.library_panel.save_prompt_hint"), this);
    hint->setObjectName("name-hint");
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                            .arg(kit::css_color(kit::Theme::global().color("muted.foreground"))));
    // The hint is not added to the column: open_name_prompt hands it to the dialog's footer.
    hint_ = hint;
}

// For example "  Sales " reaches the callback as "Sales", while "   " returns false without a
// call. True means only that the name was not blank; the callback has no way to report a refusal.
bool NamePrompt::submit() {
    // The trimmed view points into this text, which must outlive it.
    const std::string text = kit::to_utf8(input_->text());
    const auto name = lib::trim_white_space(text);
    if (name.empty()) return false;
    // The callback gets the window the dialog belongs to rather than the dialog, so what it opens
    // there does not hang on a dialog about to close. A prompt whose window has no parent passes
    // that window itself.
    if (on_save_)
        on_save_(std::string(name),
                 window()->parentWidget() ? window()->parentWidget()->window() : window());
    return true;
}

kit::Dialog* open_name_prompt(const QString& title, const QString& initial_text,
                              NamePrompt::OnSave on_save, QWidget* window, bool close_on_submit) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("name-prompt-dialog");
    dialog->set_title(title);
    auto* prompt = new NamePrompt(initial_text, std::move(on_save), dialog);
    dialog->add_body(prompt);
    dialog->set_footer_start(prompt->hint());
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr("connection.connection_modal.save"));
    dialog->set_confirm_style(kit::ButtonStyle::Primary);
    dialog->cancel_button()->setObjectName("name-cancel");
    dialog->cancel_button()->set_button_style(kit::ButtonStyle::Ghost);
    dialog->confirm_button()->setObjectName("name-ok");
    // The handler is kept by the dialog and may outlast the prompt, so it checks the guard first.
    // With `close_on_submit` false it returns false even after a successful submit, which leaves
    // closing to the caller.
    QPointer<NamePrompt> guard(prompt);
    // Enter in the input reaches the dialog's confirm, with or without a modifier.
    dialog->set_confirm_handler(
        [guard, close_on_submit] { return guard && guard->submit() && close_on_submit; });
    dialog->setFixedWidth(420);
    dialog->open();
    prompt->input()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

}  // namespace velmo::ui::library_panel
