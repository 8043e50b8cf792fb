#pragma once

// A row that an item view paints has no widget to carry its element id: the view's model hands
// the id out under this role instead.

#include <QString>
#include <Qt>
#include <cstddef>

namespace velmo::ui::kit {

inline constexpr int kElementIdRole = Qt::UserRole + 100;

// The id of the painted part `index` of `name`, in the form of `element_id_text` ("name-index").
QString painted_element_id(const char* name, std::size_t index);

}  // namespace velmo::ui::kit
