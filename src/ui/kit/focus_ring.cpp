#include "ui/kit/focus_ring.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

constexpr const char* kInnerLine = "velmo_focus_ring_inner";

// Check boxes and radio buttons too: their small indicator shows no focus of its own.
bool rings(const QObject* watched) {
    return qobject_cast<const QAbstractButton*>(watched) != nullptr;
}

void paint_ring(QWidget* button) {
    const auto& theme = Theme::global();
    const qreal width = std::max(2, rem_px(0.125));
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.color("ring"), width));
    painter.setBrush(Qt::NoBrush);
    const QRectF box(button->rect());
    const qreal inset = width / 2;
    const qreal radius = std::max<qreal>(0, theme.radius() - inset);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    QColor inner = button->property(kInnerLine).value<QColor>();
    // A checked box is filled in about the ring's colour: a line of the page keeps them apart.
    if (!inner.isValid() && (button->inherits("QCheckBox") || button->inherits("QRadioButton")))
        inner = theme.color("background");
    if (!inner.isValid()) return;
    painter.setPen(QPen(inner, 1));
    const qreal in = width + 0.5;
    const qreal inner_radius = std::max<qreal>(0, theme.radius() - in);
    painter.drawRoundedRect(box.adjusted(in, in, -in, -in), inner_radius, inner_radius);
}

class FocusRings : public QObject {
  public:
    explicit FocusRings(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn:
                if (rings(watched)) focus_in(static_cast<QWidget*>(watched), event);
                return false;
            case QEvent::FocusOut:
                // Losing the window's activation keeps the focus here; the ring comes back with it.
                if (watched == ringed_ &&
                    static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
                    ringed_ = nullptr;
                return false;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // The mouse now leads: a ring the keyboard brought goes, as it never comes for a
                // click.
                if (watched == ringed_) {
                    ringed_ = nullptr;
                    static_cast<QWidget*>(watched)->update();
                }
                return false;
            case QEvent::Paint:
                return paint(watched, event);
            default:
                return false;
        }
    }

  private:
    void focus_in(QWidget* button, QEvent* event) {
        // A ring for focus the keyboard brought, or handed on while the keyboard leads (a dialog
        // closed, the window activated again). Qt marks the window for a real Tab or shortcut
        // only: a hidden button hands its focus on with a Tab reason after a click too.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool keyboard = reason != Qt::MouseFocusReason &&
                              button->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (keyboard)
            ringed_ = button;
        else if (ringed_ == button)
            ringed_ = nullptr;
    }

    // The button paints itself first, the ring goes over it; any other paint is left alone.
    // Sent on again rather than handed to the button, so the button's own filters still see it.
    bool paint(QObject* watched, QEvent* event) {
        if (watched != ringed_ || painting_) return false;
        auto* button = static_cast<QWidget*>(watched);
        if (!button->hasFocus()) return false;
        painting_ = true;
        QCoreApplication::sendEvent(watched, event);
        painting_ = false;
        paint_ring(button);
        return true;
    }

    QPointer<QWidget> ringed_;
    bool painting_ = false;
};

}  // namespace

void focus_rings_everywhere() {
    auto* app = QCoreApplication::instance();
    if (!app || app->property("velmo_focus_rings").toBool()) return;
    app->setProperty("velmo_focus_rings", true);
    app->installEventFilter(new FocusRings(app));
}

void set_focus_ring_inner_line(QAbstractButton* button, const QColor& color) {
    button->setProperty(kInnerLine, color);
}

}  // namespace velmo::ui::kit
