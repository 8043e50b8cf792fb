/*
 * Makes the small parts that the object forms are put together from: plain-text labels, line
 * edits, section titles and the dialog around a finished form. The keyed variants first build
 * their widget with an empty text and then bind a translation key to it, so the visible text comes
 * from the binding. Labels are set to plain text, which keeps names containing markup characters
 * from being rendered as rich text.
 */
#include "ui/object_ops/form_blocks.h"

#include <QHBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::object_ops {

QLabel* form_hint_label(const QString& text, QWidget* parent) {
    auto* hint = new QLabel(text, parent);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    QFont font = hint->font();
    font.setPixelSize(kit::rem_px(0.75));
    hint->setFont(font);
    // A style sheet colour: a dialog's own style sheet would override a palette.
    kit::use_text_color(hint, "muted.foreground");
    return hint;
}

QLabel* form_text(const QString& text, double rem_size, const char* colour, QWidget* parent,
                  int weight) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(kit::rem_px(rem_size));
    // A weight of 0 keeps the weight of the label's own font, just as a null colour below sets no
    // colour at all.
    if (weight) font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    if (colour) kit::use_text_color(label, colour);
    return label;
}

QWidget* keyed_section_title(const char* icon, const char* key, QWidget* parent) {
    auto* title = section_title(icon, {}, parent);
    // The label is looked up by object name, so this relies on section_title calling it
    // "section-title".
    kit::set_text_following_language(title->findChild<QLabel*>("section-title"), key);
    return title;
}

QLineEdit* keyed_input(const QString& initial, const char* placeholder_key, QWidget* parent) {
    auto* input = new_input(initial, {}, parent);
    kit::set_placeholder_following_language(input, placeholder_key);
    return input;
}

kit::Dialog* open_form_dialog(QWidget* window, const char* object_name,
                              std::function<QString()> title, QWidget* form) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName(object_name);
    kit::follow_language(dialog,
                         [dialog, title = std::move(title)] { dialog->set_title(title()); });
    dialog->add_body(form);
    dialog->set_show_cancel(false);
    dialog->confirm_button()->hide();
    // Disabled as well as hidden, because a disabled button ignores a click, including one made by
    // a default-button key press.
    dialog->confirm_button()->setEnabled(false);
    dialog->set_confirm_handler([] { return false; });
    return dialog;
}

QLineEdit* new_input(const QString& initial, const QString& placeholder, QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setPlaceholderText(placeholder);
    input->setText(initial);
    return input;
}

}  // namespace velmo::ui::object_ops
