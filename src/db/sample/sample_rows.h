#pragma once

#include <cstdint>
#include <expected>

#include "db/driver/db_error.h"
#include "db/sample/sample_generator.h"

struct sqlite3;

namespace velmo::db::sample {

inline constexpr int kSampleCustomers = 2000;
inline constexpr int kSampleProducts = 120;
inline constexpr int kSampleOrders = 12000;
inline constexpr int kSampleReviews = 3000;

// The domain of every sample e-mail address (reserved for examples).
inline constexpr const char* kSampleEmailDomain = "example.com";

// Fills customers, products, orders with their items, and reviews, in that order, inside the
// caller's transaction; the generator runs on from one table to the next. Stops at the first
// SQLite failure.
std::expected<void, driver::DbError> insert_sample_rows(sqlite3* db, SampleGenerator& generator,
                                                        std::int64_t base_day);

}  // namespace velmo::db::sample
