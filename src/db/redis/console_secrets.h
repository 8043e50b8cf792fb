#pragma once

// Console commands that carry a password in clear: AUTH, HELLO … AUTH, ACL SETUSER with a ">" or
// "<" rule, CONFIG SET of requirepass or masterauth, MIGRATE … AUTH or AUTH2. They are kept out of
// the console's history and the query history, and their echo shows "******" in the password's
// place.

#include <string>

#include "db/redis/command_line.h"

namespace velmo::db::redis::console {

// The arguments with every password replaced by "******"; the same list when none is there.
Arguments mask_secrets(const Arguments& arguments);

// Whether any argument is a password.
bool carries_secret(const Arguments& arguments);

// The arguments as one shown line (each quoted as the console would read it back).
std::string arguments_text(const Arguments& arguments);

}  // namespace velmo::db::redis::console
