#include "ui/kit/wheel_guard.h"

#include <QComboBox>
#include <QEvent>

namespace velmo::ui::kit {
namespace {

class WheelGuard : public QObject {
  public:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* select = qobject_cast<QComboBox*>(watched);
        if (!select || select->hasFocus()) return false;
        // Left to the parents: the scroll area around the form scrolls.
        event->ignore();
        return true;
    }
};

}  // namespace

void wheel_changes_only_when_focused(QComboBox* select) {
    if (!select) return;
    // The wheel no longer takes the focus on its way past.
    select->setFocusPolicy(Qt::StrongFocus);
    select->installEventFilter(new WheelGuard(select));
}

}  // namespace velmo::ui::kit
