/*
 * Forms a painted row's id by passing name and index as a pair to `element_id_text`.
 */
#include "ui/kit/element_id_role.h"

#include <string>
#include <utility>

#include "ui/kit/copy.h"

namespace velmo::ui::kit {

QString painted_element_id(const char* name, std::size_t index) {
    return QString::fromStdString(
        element_id_text(std::pair<std::string, std::size_t>{name, index}));
}

}  // namespace velmo::ui::kit
