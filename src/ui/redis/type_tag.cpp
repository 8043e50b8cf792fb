/*
 * Shows a Redis key's type as a small coloured label whose look is computed from the stored type
 * whenever the label asks for it, so a change of type needs only new text and a restyle.
 */
#include "ui/redis/type_tag.h"

#include "ui/kit/theme.h"
#include "ui/redis/key_browser.h"

namespace velmo::ui::redis {

kit::BoxLook type_tag_look(const db::redis::KeyType& type) {
    const auto& theme = kit::Theme::global();
    kit::BoxLook look;
    look.text = theme.color("background");
    look.background = theme.color(key_browser::type_color_key(type));
    look.radius_px = 4;
    look.font_rem = 0.75;
    look.font_weight = 700;
    look.padding_x_rem = 0.375;
    return look;
}

// The name is read from the parameter before the move, because the base label is initialised ahead
// of type_.
TypeTag::TypeTag(db::redis::KeyType type, QWidget* parent)
    : kit::ThemedLabel(key_browser::type_name(type), {}, parent), type_(std::move(type)) {
    set_look_source([this] { return type_tag_look(type_); });
}

void TypeTag::set_type(db::redis::KeyType type) {
    type_ = std::move(type);
    setText(key_browser::type_name(type_));
    restyle();
}

}  // namespace velmo::ui::redis
