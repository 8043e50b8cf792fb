/*
 * Builds the small value types of the switcher model and works out the panel's width.
 */
#include "ui/connection_switcher/switcher_model.h"

#include <algorithm>
#include <utility>

namespace velmo::ui::connection_switcher {

SwitchItem::SwitchItem(std::string v, bool is_current)
    : value(std::move(v)), label(value), current(is_current) {}

SwitchItem SwitchItem::with_detail(std::string text) && {
    detail = std::move(text);
    return std::move(*this);
}

SwitchCreateEntry::SwitchCreateEntry(std::string text, CreateCallback create)
    : label(std::move(text)), on_create(std::move(create)) {}

// At 16 px per rem, a 300 px card gives 286, and a 200 px card gives the 240 px minimum.
int switcher_width_px(double rem_px, double card_width_px) {
    return static_cast<int>(std::max(15.0 * rem_px, card_width_px - 14.0));
}

}  // namespace velmo::ui::connection_switcher
