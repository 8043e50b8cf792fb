#pragma once

// A thin pill-shaped bar that shows a share; it fills what its row leaves. The caller passes a
// fraction between 0 and 1 (the bar does not limit it).

#include <QWidget>

namespace velmo::ui::kit {

class FractionBar : public QWidget {
    Q_OBJECT

  public:
    explicit FractionBar(float fraction, QWidget* parent = nullptr);
    void set_fraction(float fraction);
    float fraction() const { return fraction_; }
    // The fill's width for the current track width.
    int fill_width() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    float fraction_;
};

FractionBar* fraction_bar(float fraction, QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
