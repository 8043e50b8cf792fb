#include "ui/kit/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace velmo::ui::kit {
namespace {

class WheelGuard : public QObject {
  public:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Installed on the application it sees every widget once, when it is polished.
        if (event->type() == QEvent::Polish) {
            auto* select = qobject_cast<QComboBox*>(watched);
            if (select && select->focusPolicy() == Qt::WheelFocus)
                select->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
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

void wheel_changes_only_when_focused_everywhere() {
    auto* app = QCoreApplication::instance();
    if (!app || app->property("velmo_wheel_guard").toBool()) return;
    app->setProperty("velmo_wheel_guard", true);
    app->installEventFilter(new WheelGuard(app));
}

}  // namespace velmo::ui::kit
