#include "ui/kit/chip.h"

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

std::string_view chip_tone_key(ChipTone tone) {
    switch (tone) {
        case ChipTone::Primary: return "primary.background";
        case ChipTone::Muted: return "muted.foreground";
        case ChipTone::Success: return "success.background";
        case ChipTone::Danger: return "danger.background";
        case ChipTone::Warning: return "warning.background";
    }
    return "muted.foreground";
}

BoxLook chip_look(ChipTone tone, bool bordered) {
    const QColor c = Theme::global().color(chip_tone_key(tone));
    BoxLook look;
    look.height_px = 20;
    look.padding_x_rem = 0.5;
    look.radius_px = 6;
    look.font_rem = 0.75;
    look.mono = true;
    look.border_px = bordered ? 1 : 0;
    look.text = c;
    look.background = with_opacity(c, 0.12);
    look.border_color = with_opacity(c, 0.3);
    return look;
}

Chip::Chip(QString label, ChipTone tone, bool bordered, QWidget* parent)
    : ThemedLabel(std::move(label), {}, parent), tone_(tone), bordered_(bordered) {
    set_look_source([this] { return chip_look(tone_, bordered_); });
}

void Chip::set_tone(ChipTone tone) {
    tone_ = tone;
    restyle();
}

void Chip::set_bordered(bool bordered) {
    bordered_ = bordered;
    restyle();
}

Chip* chip(QString label, ChipTone tone, bool bordered, QWidget* parent) {
    return new Chip(std::move(label), tone, bordered, parent);
}

}  // namespace velmo::ui::kit
