#pragma once

#include "lib/white_space.h"

namespace velmo::storage {

using lib::trim_white_space;
using lib::trim_white_space_end;

}  // namespace velmo::storage
