#pragma once

// An engine's driver whose server refuses a statement longer than a limit it tells (the MySQL
// family's max_allowed_packet): a writer of scripts keeps each statement within it.

#include <cstddef>

#include "db/driver/driver.h"

namespace velmo::db::driver {

class StatementBytesLimit {
  public:
    virtual ~StatementBytesLimit() = default;
    // The most bytes one statement may hold, 0 where the server did not tell.
    virtual std::size_t statement_bytes_most() const = 0;
};

// The driver's limit, 0 (none) for an engine without one.
inline std::size_t statement_bytes_most(const Driver& driver) {
    const auto* limit = driver.extension<StatementBytesLimit>();
    return limit ? limit->statement_bytes_most() : 0;
}

}  // namespace velmo::db::driver
