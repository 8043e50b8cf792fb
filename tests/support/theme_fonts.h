#pragma once

// Sets the theme's text size for a test and puts the sizes it had back when the test ends,
// however it ends.

#include <QString>

#include "ui/kit/theme.h"

namespace velmo::test {

class ThemeFontSize {
  public:
    ThemeFontSize() = default;
    ThemeFontSize(const ThemeFontSize&) = delete;
    ThemeFontSize& operator=(const ThemeFontSize&) = delete;
    ~ThemeFontSize() { theme_.set_fonts(mono_, size_, mono_size_); }

    void set(double font_size) const { theme_.set_fonts(mono_, font_size, mono_size_); }

  private:
    ui::kit::Theme& theme_ = ui::kit::Theme::global();
    QString mono_ = theme_.mono_font_family();
    double size_ = theme_.font_size();
    double mono_size_ = theme_.mono_font_size();
};

}  // namespace velmo::test
