#pragma once

// The kit's loader icon, turning once every 0.8 s while it is shown.

#include <QTimer>
#include <QWidget>

#include "ui/kit/sizes.h"

namespace velmo::ui::kit {

class Spinner : public QWidget {
    Q_OBJECT

  public:
    explicit Spinner(int size_px, QWidget* parent = nullptr);
    void set_size_px(int size_px);

    // The sizes views pick from: the default one and the next larger one.
    static int default_size() { return rem_px(1); }
    static int large_size() { return rem_px(1.5); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace velmo::ui::kit
