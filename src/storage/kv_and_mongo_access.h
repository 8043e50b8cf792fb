#pragma once

// Key-value drivers (Redis, Valkey) and the MongoDB driver object, handed out by the connection
// manager (get_kv_driver, get_mongo_driver).

#include "storage/connection_manager.h"
