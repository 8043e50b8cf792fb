#pragma once

// The check of names the user typed for objects a statement is about to create or rename, offered
// as a driver extension (Driver::extension) by the engines that would keep such a name otherwise
// than typed without an error.

#include <span>
#include <string>

#include "db/driver/db_error.h"
#include "db/driver/driver.h"

namespace velmo::db::driver {

// A typed name and the field it was typed in ("Column name"), which a refusal names.
struct NewName {
    std::string field;
    std::string name;
    friend bool operator==(const NewName&, const NewName&) = default;
};

class NewNameCheck {
  public:
    virtual ~NewNameCheck() = default;
    // The refusal of the first name the server would not keep as typed, or the error of asking
    // it. Asks the server: run it off the UI thread.
    virtual DbResult<void> check_new_names(std::span<const NewName> names) const = 0;
};

// The engine's check, where it has one; every name passes on the others.
DbResult<void> check_new_names(const Driver& driver, std::span<const NewName> names);

}  // namespace velmo::db::driver
