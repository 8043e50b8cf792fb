#include "ui/object_ops/form_blocks.h"

#include <QHBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::object_ops {

namespace {

QLabel* icon_label(const char* path, QWidget* parent) {
    auto* label = new QLabel(parent);
    auto paint = [label, path] {
        label->setPixmap(kit::icon_pixmap(path, kit::Theme::global().color("foreground"), 14));
    };
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, label, paint);
    paint();
    return label;
}

}  // namespace

QWidget* section_title(const char* icon, const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    row->addWidget(icon_label(icon, box));
    row->addWidget(form_text(title, 0.875, nullptr, box, 600));
    row->addStretch(1);
    return box;
}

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
    if (weight) font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    if (colour) kit::use_text_color(label, colour);
    return label;
}

kit::Dialog* open_form_dialog(QWidget* window, const char* object_name, const QString& title,
                              QWidget* form) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName(object_name);
    dialog->set_title(title);
    dialog->add_body(form);
    dialog->set_show_cancel(false);
    dialog->confirm_button()->hide();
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

FormFooter::FormFooter(const QString& ok_label, std::function<void()> on_ok, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kit::rem_px(0.25), 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    error_ = new QLabel(this);
    error_->setObjectName("form-error");
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setMinimumWidth(0);
    QFont font = error_->font();
    font.setPixelSize(kit::rem_px(0.875));
    error_->setFont(font);
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(error_, 1);
    cancel_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("common.cancel"), this);
    cancel_->setObjectName("form-cancel");
    row->addWidget(cancel_);
    ok_ = new kit::Button(kit::ButtonStyle::Primary, kit::plain_label(ok_label), this);
    ok_->setObjectName("form-ok");
    row->addWidget(ok_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (auto* dialog = qobject_cast<kit::Dialog*>(kit::window_of(this))) dialog->cancel();
    });
    connect(ok_, &QPushButton::clicked, this, [on_ok = std::move(on_ok)] {
        if (on_ok) on_ok();
    });
    recolour();
}

void FormFooter::set_error(const QString& text) {
    showing_error_ = !text.isEmpty();
    error_->setText(text);
    recolour();
}

void FormFooter::set_status(const QString& text) {
    showing_error_ = false;
    error_->setText(text);
    recolour();
}

void FormFooter::recolour() {
    kit::use_text_color(error_, showing_error_ ? "danger.background" : "muted.foreground");
}

}  // namespace velmo::ui::object_ops
