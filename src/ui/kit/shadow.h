#pragma once

// The theme's drop shadows. `paint_shadow` draws one around a box for views that paint their own
// cards; `DropShadow` gives one to a widget: a layer over its window, drawn only outside the
// widget's rounded box, that follows its place, size and visibility.

#include <QPainter>
#include <QRectF>
#include <QWidget>
#include <span>

namespace velmo::ui::kit {

// One layer of a drop shadow, in logical pixels: black at `alpha`, moved down by `dy`, grown by
// `spread` and softened over `blur`.
struct ShadowLayer {
    double dy, blur, spread, alpha;
};
inline constexpr ShadowLayer kSmallShadow[] = {{1, 3, 0, 0.1}, {1, 2, -1, 0.1}};
inline constexpr ShadowLayer kMediumShadow[] = {{4, 6, -1, 0.1}, {2, 4, -2, 0.1}};
inline constexpr ShadowLayer kLargeShadow[] = {{10, 15, -3, 0.1}, {4, 6, -4, 0.1}};

void paint_shadow(QPainter& painter, const QRectF& box, double radius,
                  std::span<const ShadowLayer> layers);

class DropShadow : public QWidget {
  public:
    // Around `target`, whose corners are rounded by `radius`.
    DropShadow(QWidget* target, std::span<const ShadowLayer> layers, double radius);

    // Off: nothing is drawn, the target stays as it is.
    void set_on(bool on);
    bool on() const { return on_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();
    int reach() const;

    QWidget* target_;
    std::span<const ShadowLayer> layers_;
    double radius_;
    bool on_ = true;
};

}  // namespace velmo::ui::kit
