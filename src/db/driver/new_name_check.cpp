/*
 * Looks up the optional check extension; without one, or without names, it succeeds and asks no
 * server.
 */
#include "db/driver/new_name_check.h"

namespace velmo::db::driver {

DbResult<void> check_new_names(const Driver& driver, std::span<const NewName> names) {
    const auto* check = driver.extension<NewNameCheck>();
    if (check == nullptr || names.empty()) return {};
    return check->check_new_names(names);
}

}  // namespace velmo::db::driver
