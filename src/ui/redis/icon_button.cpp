/*
 * Builds a compact ghost button without a label: the icon and the tooltip carry its meaning, and
 * `id` becomes its Qt object name.
 */
#include "ui/redis/icon_button.h"

#include "ui/kit/button.h"

namespace velmo::ui::redis {

kit::Button* icon_button(const QString& id, const QString& icon, const QString& tooltip,
                         QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->setObjectName(id);
    button->set_compact(true);
    button->set_icon_path(icon);
    button->setToolTip(tooltip);
    return button;
}

}  // namespace velmo::ui::redis
