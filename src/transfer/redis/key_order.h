#pragma once

// Key names put in ascending byte order without repeats, as a backup lists them.

#include <string>
#include <vector>

namespace velmo::transfer::redis {

// Sorts `names` by their bytes (as unsigned) and drops repeats.
void sort_distinct(std::vector<std::string>& names);

}  // namespace velmo::transfer::redis
