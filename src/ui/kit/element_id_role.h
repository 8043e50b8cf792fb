#pragma once

// A row that an item view paints has no widget to carry its element id: the view's model hands
// the id out under this role instead, in the form of `element_id_text` ("name-index").

#include <Qt>

namespace velmo::ui::kit {

inline constexpr int kElementIdRole = Qt::UserRole + 100;

}  // namespace velmo::ui::kit
