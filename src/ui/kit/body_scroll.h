#pragma once

// A dialog's body in a scroll area that the dialog's layout sees as the body itself: its size
// hints and its height for a width are the body's, up to a cap the dialog sets when the screen has
// no room for it all. Past the cap the body scrolls, and what lies below it stays in reach.

#include <QScrollArea>

namespace velmo::ui::kit {

class BodyScroll : public QScrollArea {
  public:
    explicit BodyScroll(QWidget* parent);

    // Holds `body` in place of the one held before; the scroll area takes it over.
    void hold(QWidget* body);
    int cap() const { return cap_; }
    // Caps the body so that a window `total` px tall, with the body at its full height `body`,
    // fits `room`. False when the cap changed: the window's layout has to run again.
    bool fit(int total, int body, int room);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QSize held(QSize size) const;

    int cap_ = QWIDGETSIZE_MAX;
};

}  // namespace velmo::ui::kit
