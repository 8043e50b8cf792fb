#pragma once

// The list's elastic overscroll: a wheel that pushes past either end stretches the list a little
// (less and less the further it goes) and a spring brings it back. The offset is in pixels,
// positive when the list is pulled down past its top, negative past its bottom.

#include <QObject>
#include <functional>

class QAbstractScrollArea;
class QTimer;
class QVariantAnimation;
class QWheelEvent;

namespace velmo::ui::welcome::list {

// How far a push of `pushed` pixels past an end stretches the list: never more than `limit`.
double overscroll_offset(double pushed, double limit);

class ElasticOverscroll : public QObject {
    Q_OBJECT

  public:
    static constexpr double kLimit = 48.0;
    static constexpr int kSpringMs = 260;

    // `apply` places the list at an offset (the view moves its viewport by it).
    ElasticOverscroll(QAbstractScrollArea* area, std::function<void(int)> apply);

    // Takes a wheel event the list could not scroll by (it is at that end); true when it stretched.
    bool push(const QWheelEvent& event);
    int offset() const { return offset_; }

  private:
    void make_spring();
    void set_offset(int offset);
    void spring_back();

    QAbstractScrollArea* area_;
    std::function<void(int)> apply_;
    QVariantAnimation* spring_ = nullptr;
    QTimer* release_ = nullptr;
    double pushed_ = 0;
    int offset_ = 0;
};

}  // namespace velmo::ui::welcome::list
