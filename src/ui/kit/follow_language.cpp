/*
 * Hangs an event filter on a widget that sets a text at once and again on each LanguageChange
 * event. The four setters differ in the property they fill and pass their lambda to
 * follow_language. The filter is a child of the widget, so the widget pointer in the lambda is
 * valid whenever an event reaches it.
 */
#include "ui/kit/follow_language.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ui/kit/text.h"

namespace velmo::ui::kit {

namespace {

class LanguageFollower : public QObject {
  public:
    LanguageFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
        apply_();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) apply_();
        return false;
    }

  private:
    std::function<void()> apply_;
};

}  // namespace

void follow_language(QWidget* widget, std::function<void()> apply) {
    new LanguageFollower(widget, std::move(apply));
}

// The lambda keeps the pointer `key`, not a copy of its characters: pass a string literal or
// storage that outlives the input. The same holds for the setters below.
void set_placeholder_following_language(QLineEdit* input, const char* key) {
    follow_language(input, [input, key] { input->setPlaceholderText(tr(key)); });
}

void set_text_following_language(QLabel* label, const char* key) {
    follow_language(label, [label, key] { label->setText(tr(key)); });
}

void set_text_following_language(QAbstractButton* button, const char* key) {
    follow_language(button, [button, key] { button->setText(tr(key)); });
}

void set_tooltip_following_language(QWidget* widget, const char* key) {
    follow_language(widget, [widget, key] { widget->setToolTip(tr(key)); });
}

}  // namespace velmo::ui::kit
