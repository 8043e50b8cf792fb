/*
 * Sizes the passed font first, then lets with_drawn_weight settle the weight.
 */
#include "ui/kit/header_label.h"

#include "ui/kit/font_weight.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::kit {

QFont header_label_font(QFont font) {
    font.setPixelSize(rem_px(0.875));
    // An upright family with faces at 400 and 700 comes back at 400, the nearer to 500.
    return with_drawn_weight(font, QFont::Medium);
}

}  // namespace velmo::ui::kit
