/*
 * Builds the theme key from the tag's JSON name, so the two spellings must stay the same.
 */
#include "ui/brand/tag_color.h"

#include <string>

#include "ui/kit/theme.h"

namespace velmo::ui::brand {

std::optional<QColor> tag_color(storage::ColorTag tag) {
    if (tag == storage::ColorTag::None) return std::nullopt;
    return kit::Theme::global().color("base." + std::string(storage::json_name(tag)));
}

}  // namespace velmo::ui::brand
