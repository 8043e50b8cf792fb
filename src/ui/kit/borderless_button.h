#pragma once

// A push button whose own sheet takes its border off over the application's sheet, and which
// draws itself while there are no sheets yet: it then takes the size that sheet would give it,
// 4 px of padding above and below, 12 px at the sides, at least 18 px inside.

#include <QPushButton>

namespace velmo::ui::kit {

class BorderlessButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    // Whether it draws without sheets now, as it does until they come; called at each restyle.
    bool follow_sheets();
    bool drawn_in_code() const { return drawn_in_code_; }

  private:
    bool drawn_in_code_ = false;
};

}  // namespace velmo::ui::kit
