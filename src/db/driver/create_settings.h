#pragma once

// The session settings an engine's server must have on before it creates a table as it is now,
// which a script recreating the table writes ahead of its DROP and definition; offered as a driver
// extension (Driver::extension) by the engines that have such settings.

#include <expected>
#include <string>
#include <vector>

#include "db/driver/db_error.h"

namespace velmo::db::driver {

class CreateSettings {
  public:
    virtual ~CreateSettings() = default;
    // The statements, without terminator, that let this server create `table`; none when it
    // needs none.
    virtual std::expected<std::vector<std::string>, DbError> settings_before_create(
        const std::string& schema, const std::string& table) const = 0;
};

}  // namespace velmo::db::driver
