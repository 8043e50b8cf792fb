#include "db/driver/row_edit.h"

namespace velmo::db::driver {

const std::vector<ColumnValue>* RowEdit::key() const {
    if (const auto* update = std::get_if<Update>(&value)) return &update->key;
    if (const auto* remove = std::get_if<Delete>(&value)) return &remove->key;
    return nullptr;
}

}  // namespace velmo::db::driver
