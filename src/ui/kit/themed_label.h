#pragma once

// A one-line label box whose look is computed from the active theme and applied again whenever the
// theme changes: the base of the chips, badges, key hints and pills.

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>

namespace velmo::ui::kit {

struct BoxLook {
    QColor text;
    QColor background;
    QColor border_color;
    int border_px = 0;
    double radius_px = 0;
    double font_rem = 0.75;
    bool mono = false;
    int font_weight = 400;
    int height_px = 0;     // 0: as high as the text
    int min_width_px = 0;  // 0: as wide as the text and paddings
    double padding_x_rem = 0;

    bool operator==(const BoxLook&) const = default;
};

QString box_style_sheet(const BoxLook& look);

class ThemedLabel : public QLabel {
    Q_OBJECT

  public:
    ThemedLabel(QString text, std::function<BoxLook()> look, QWidget* parent = nullptr);

    const BoxLook& look() const { return look_; }
    // Computes the look again (after a setter of a subclass changed what it depends on).
    void restyle();

  protected:
    void set_look_source(std::function<BoxLook()> look);

  private:
    std::function<BoxLook()> source_;
    BoxLook look_;
};

}  // namespace velmo::ui::kit
