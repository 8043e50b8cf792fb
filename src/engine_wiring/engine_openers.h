#pragma once

// The connection manager's engine slots filled from the engine libraries of this build. Engines
// without a library here keep their slot empty, so their connections answer the manager's
// "not available in this build" error.

#include "storage/engine_openers.h"

namespace velmo::engine_wiring {

storage::EngineOpeners engine_openers();

}  // namespace velmo::engine_wiring
