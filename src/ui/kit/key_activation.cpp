#include "ui/kit/key_activation.h"

#include <QKeyEvent>
#include <QWidget>
#include <utility>

#include "ui/kit/focus_ring.h"

namespace velmo::ui::kit {
namespace {

class KeyActivation : public QObject {
  public:
    KeyActivation(QWidget* widget, std::function<void()> activate)
        : QObject(widget), activate_(std::move(activate)) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        // With any keys held, as a click runs it whatever is held; a shortcut on the same keys
        // has run before the press comes here.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool runs = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                          key->key() == Qt::Key_Space;
        if (!runs || key->isAutoRepeat()) return false;
        if (activate_) activate_();
        return true;
    }

  private:
    std::function<void()> activate_;
};

}  // namespace

void activate_on_keys(QWidget* widget, std::function<void()> activate) {
    widget->setFocusPolicy(Qt::TabFocus);
    ring_keyboard_focus(widget);
    new KeyActivation(widget, std::move(activate));
}

}  // namespace velmo::ui::kit
