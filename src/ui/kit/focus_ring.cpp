#include "ui/kit/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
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
constexpr const char* kRinged = "velmo_focus_ring";
// Set while the ringed control's window or menu lent the focus away.
constexpr const char* kRingedWhenAway = "velmo_focus_ring_away";

// Check boxes and radio buttons too: their small indicator shows no focus of its own.
bool rings(const QObject* watched) {
    return qobject_cast<const QAbstractButton*>(watched) != nullptr ||
           watched->property(kRinged).toBool();
}

// A check box's indicator starts at its edge: a ring inside would cover it, so the ring goes
// round the outside, over the parent, as an outline does.
bool rings_outside(const QWidget* widget) {
    return widget->inherits("QCheckBox") || widget->inherits("QRadioButton");
}

// A scrolling area's viewport and bars cover all of it: the ring goes over them, inside its edge.
bool rings_over(const QWidget* widget) {
    return qobject_cast<const QAbstractScrollArea*>(widget) != nullptr;
}

qreal ring_width() {
    return std::max(2, rem_px(0.125));
}

void paint_ring_in(QPainter& painter, const QRectF& box, qreal radius) {
    const qreal width = ring_width();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::global().color("ring"), width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = width / 2;
    const qreal r = std::max<qreal>(0, radius - inset);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), r, r);
}

void paint_ring(QWidget* button) {
    const auto& theme = Theme::global();
    const qreal width = ring_width();
    QPainter painter(button);
    const QRectF box(button->rect());
    paint_ring_in(painter, box, theme.radius());
    const QColor inner = button->property(kInnerLine).value<QColor>();
    if (!inner.isValid()) return;
    painter.setPen(QPen(inner, 1));
    const qreal in = width + 0.5;
    const qreal inner_radius = std::max<qreal>(0, theme.radius() - in);
    painter.drawRoundedRect(box.adjusted(in, in, -in, -in), inner_radius, inner_radius);
}

// The ring round a check box: a widget above it, as large as the box with the ring and a pixel of
// gap about it, that lets the mouse through. Over a scrolling area, the area's own size.
class OutsideRing : public QWidget {
  public:
    explicit OutsideRing(QWidget* parent, bool over) : QWidget(parent), over_(over) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    bool over() const { return over_; }
    static int margin() { return int(ring_width()) + 1; }
    // The ring's box about `target` in `host`.
    static QRect box_in(const QWidget* target, const QWidget* host) {
        const int m = margin();
        return QRect(target->mapTo(host, QPoint(0, 0)), target->size()).adjusted(-m, -m, m, m);
    }
    // The nearest widget about `target` with room for the whole ring: a box at its parent's edge
    // would lose a side.
    static QWidget* host_for(QWidget* target) {
        QWidget* host = target->parentWidget();
        while (host && !host->isWindow() && !host->rect().contains(box_in(target, host)))
            host = host->parentWidget();
        return host;
    }
    void follow(QWidget* target) {
        setGeometry(over_ ? target->rect() : box_in(target, parentWidget()));
        raise();
        show();
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        paint_ring_in(painter, QRectF(rect()), Theme::global().radius() + (over_ ? 0 : margin()));
    }

  private:
    bool over_ = false;
};

class FocusRings : public QObject {
  public:
    explicit FocusRings(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                keyboard_leads_ = true;
                return false;
            case QEvent::FocusIn:
                if (rings(watched)) focus_in(static_cast<QWidget*>(watched), event);
                return false;
            case QEvent::FocusOut:
                // A window or menu that takes the focus for a while gives it back; the ring comes
                // back with it.
                if (watched == ringed_) {
                    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                        set_ringed(nullptr);
                    } else {
                        // Kept on the control: the keyboard may ring others in the dialog.
                        watched->setProperty(kRingedWhenAway, true);
                        place_outside_ring();
                    }
                }
                return false;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // The mouse now leads: a ring the keyboard brought goes, as it never comes for a
                // click.
                keyboard_leads_ = false;
                if (watched == ringed_) set_ringed(nullptr);
                return false;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                // A holder that moves (a layout, a scrolled page) moves the box without telling it.
                if (ringed_ &&
                    (watched == ringed_ || (outside_ && watched->isWidgetType() &&
                                            static_cast<QWidget*>(watched)->isAncestorOf(ringed_))))
                    place_outside_ring();
                return false;
            case QEvent::Paint:
                return paint(watched, event);
            default:
                return false;
        }
    }

  private:
    void focus_in(QWidget* button, QEvent* event) {
        // A ring for focus the keyboard brought or handed on while the keyboard leads. Focus given
        // back by a closed dialog or menu rings only where it rang when it left, so a clicked
        // control stays plain after a dialog it opened. A hidden button hands its focus on with a
        // Tab reason after a click too: the last input, not the reason, says who leads.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool rang_when_away = button->property(kRingedWhenAway).toBool();
        button->setProperty(kRingedWhenAway, QVariant());
        bool keyboard = false;
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            keyboard = rang_when_away;
        else if (reason != Qt::MouseFocusReason)
            keyboard = keyboard_leads_;
        if (keyboard)
            set_ringed(button);
        else if (ringed_ == button)
            set_ringed(nullptr);
    }

    void set_ringed(QWidget* widget) {
        if (ringed_ && ringed_ != widget) ringed_->update();
        ringed_ = widget;
        place_outside_ring();
    }

    void place_outside_ring() {
        const bool over = ringed_ && rings_over(ringed_);
        const bool outside = ringed_ && (over || rings_outside(ringed_)) &&
                             ringed_->parentWidget() && ringed_->hasFocus() && ringed_->isVisible();
        if (!outside) {
            if (outside_) outside_->hide();
            return;
        }
        QWidget* host = over ? ringed_.data() : OutsideRing::host_for(ringed_);
        if (!outside_ || outside_->parentWidget() != host || outside_->over() != over) {
            delete outside_;
            outside_ = new OutsideRing(host, over);
        }
        outside_->follow(ringed_);
        connect(ringed_, &QObject::destroyed, outside_, &QWidget::hide, Qt::UniqueConnection);
    }

    // The button paints itself first, the ring goes over it; any other paint is left alone.
    // Sent on again rather than handed to the button, so the button's own filters still see it.
    bool paint(QObject* watched, QEvent* event) {
        if (watched != ringed_ || painting_) return false;
        auto* button = static_cast<QWidget*>(watched);
        if (!button->hasFocus() || rings_outside(button) || rings_over(button)) return false;
        painting_ = true;
        QCoreApplication::sendEvent(watched, event);
        painting_ = false;
        paint_ring(button);
        return true;
    }

    QPointer<QWidget> ringed_;
    QPointer<OutsideRing> outside_;
    bool painting_ = false;
    bool keyboard_leads_ = false;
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

void ring_keyboard_focus(QWidget* widget) {
    widget->setProperty(kRinged, true);
    focus_rings_everywhere();
}

}  // namespace velmo::ui::kit
