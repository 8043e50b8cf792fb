#pragma once

// Panels that can be shown and hidden fade in and slide a short way from their side when they
// appear; hiding is immediate. A window can ask for a moment without motion (the connection host
// does when it switches the connection it shows).

#include <QEasingCurve>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <cstdint>
#include <vector>

class QGraphicsOpacityEffect;

namespace velmo::ui::kit::motion {

enum class EnterFrom : std::uint8_t { Left, Right, Top, Bottom };

struct MotionSettings {
    int duration_ms = 180;
    QEasingCurve curve;  // cubic Bézier (0.16, 1), (0.3, 1)
    double distance_rem = 0.5;
};
MotionSettings motion_settings();

// Where the box sits at progress `p` (0..1): displaced toward the side it enters from by
// (1 - p) x distance.
QPointF enter_offset(EnterFrom from, double p, double distance_px);

// Windows whose panels appear without motion for the moment. A window may be listed more than once.
class SuppressedWindows {
  public:
    static SuppressedWindows& global();
    void add(const QWidget* window);
    void remove_all(const QWidget* window);
    bool contains(const QWidget* window) const;

  private:
    std::vector<const QWidget*> windows_;
};

// Lists `window` and removes it again two turns of the event loop later.
void suppress_for_switch(QWidget* window);

class Animated : public QWidget {
    Q_OBJECT

  public:
    Animated(QString id, EnterFrom enter_from, QWidget* child, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    // For owners that learn their element-id prefix after building the box.
    void set_id(QString id) { id_ = std::move(id); }
    QWidget* child() const { return child_; }
    double progress() const { return progress_; }
    bool animating() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void set_progress(double p);

    QString id_;
    EnterFrom enter_from_;
    QPointer<QWidget> child_;
    QGraphicsOpacityEffect* opacity_;
    QVariantAnimation animation_;
    double progress_ = 0;
    bool shown_ = false;
};

Animated* animated(QString id, EnterFrom enter_from, QWidget* child, QWidget* parent = nullptr);

}  // namespace velmo::ui::kit::motion
