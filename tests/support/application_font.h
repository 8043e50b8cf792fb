#pragma once

// The application font and look a test sets, put back when the test ends, however it ends: a
// failed assertion leaves the next tests the fonts they expect.

#include <QApplication>
#include <QFont>
#include <QString>

#include "support/theme_fonts.h"

namespace velmo::test {

class ApplicationFont {
  public:
    explicit ApplicationFont(const QFont& font) { QApplication::setFont(font); }
    ApplicationFont(const ApplicationFont&) = delete;
    ApplicationFont& operator=(const ApplicationFont&) = delete;
    ~ApplicationFont() { QApplication::setFont(before_); }

    // The application font as it is, sized in pixels as the program's own is.
    static QFont in_pixels(int pixel_size) {
        QFont font = QApplication::font();
        font.setPixelSize(pixel_size);
        return font;
    }

  private:
    QFont before_ = QApplication::font();
};

// The look a fixed-pitch text must hold under: a mono family name the font matcher does not know
// as such (as "monospace" is on some desktops), a proportional application font and a style
// sheet on labels, as the program sets them.
class ProportionalLook {
  public:
    ProportionalLook() {
        auto& theme = ui::kit::Theme::global();
        theme.set_fonts(QStringLiteral("velmo-no-such-family"), theme.font_size(),
                        theme.mono_font_size());
        qApp->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    }
    ProportionalLook(const ProportionalLook&) = delete;
    ProportionalLook& operator=(const ProportionalLook&) = delete;
    ~ProportionalLook() { qApp->setStyleSheet(style_sheet_); }

  private:
    static QFont sans() {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(14);
        return font;
    }

    ThemeFontSize theme_;
    ApplicationFont font_{sans()};
    QString style_sheet_ = qApp->styleSheet();
};

}  // namespace velmo::test
