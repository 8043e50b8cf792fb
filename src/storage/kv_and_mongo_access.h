#pragma once

// Key-value drivers (Redis, Valkey) and the MongoDB driver object, handed out by the connection
// manager (get_kv_driver, get_mongo_driver).

#include <expected>
#include <string_view>

#include "storage/connection_manager.h"

namespace velmo::storage {

// The connect result unchanged; a Redis sign-in refusal first forgets both typed passwords.
DbResult<KvDriverHandle> forget_secrets_on_redis_auth_failure(DbResult<KvDriverHandle> result,
                                                              ConnectionManager& manager,
                                                              std::string_view id);

}  // namespace velmo::storage
