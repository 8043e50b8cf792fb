#pragma once

// The one colour of each connection colour tag, wherever a connection is drawn: the welcome
// cards, the rail, the title badge and the switcher.

#include <QColor>
#include <optional>

#include "storage/connection_enums.h"

namespace velmo::ui::brand {

// The active theme's "base.<tag>" colour ("base.red" for red); nothing for no tag.
std::optional<QColor> tag_color(storage::ColorTag tag);

}  // namespace velmo::ui::brand
