/*
 * Turns an error and the number of retries done into a wait or a refusal.
 */
#include "db/postgres/cockroach_retry.h"

#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres {

std::optional<std::chrono::milliseconds> cockroach_retry_delay(const driver::DbError& error,
                                                               int retries_done) {
    if (retries_done >= 3 || !catalog::is_serialization_failure(error)) return std::nullopt;
    // 0, 1 and 2 retries done give 50, 100 and 200 ms.
    return std::chrono::milliseconds(50 << retries_done);
}

}  // namespace velmo::db::postgres
