#pragma once

#include "lib/white_space.h"

namespace velmo::db::sql_split {

using lib::is_unicode_white_space;
using lib::white_space_length_at;
using lib::white_space_length_before;

}  // namespace velmo::db::sql_split
