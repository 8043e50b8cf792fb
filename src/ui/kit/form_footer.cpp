/*
 * Lays out one row, a message label that takes the free width and then Cancel and OK, and wires
 * the two buttons. set_error and set_status write to that same label, so the later call replaces
 * the text of the earlier. showing_error_ remembers which kind it holds, and recolour turns that
 * into a theme colour.
 */
#include "ui/kit/form_footer.h"

#include <QHBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {

FormFooter::FormFooter(const char* ok_key, std::function<void()> on_ok, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, rem_px(0.25), 0, 0);
    row->setSpacing(rem_px(0.5));
    error_ = new QLabel(this);
    error_->setObjectName("form-error");
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setMinimumWidth(0);
    follow_rem_font(error_, 0.875);
    // Ignored leaves the text's own width out of the row's size, so a long message wraps instead
    // of widening the dialog.
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(error_, 1);
    cancel_ = new Button(ButtonStyle::Outline, QString(), this);
    cancel_->setObjectName("form-cancel");
    set_text_following_language(cancel_, "common.cancel");
    row->addWidget(cancel_);
    ok_ = new Button(ButtonStyle::Primary, QString(), this);
    ok_->setObjectName("form-ok");
    follow_language(ok_, [button = ok_, ok_key] { button->setText(plain_label(kit::tr(ok_key))); });
    row->addWidget(ok_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Looked up at the click, as the footer may not sit in its dialog yet while it is built.
        // In a window that is no Dialog the click does nothing.
        if (auto* dialog = qobject_cast<Dialog*>(window_of(this))) dialog->cancel();
    });
    connect(ok_, &QPushButton::clicked, this, [on_ok = std::move(on_ok)] {
        if (on_ok) on_ok();
    });
    recolour();
}

void FormFooter::set_error(const QString& text) {
    // Empty text counts as no error and takes the muted colour.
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
    use_text_color(error_, showing_error_ ? "danger.background" : "muted.foreground");
}

}  // namespace velmo::ui::kit
