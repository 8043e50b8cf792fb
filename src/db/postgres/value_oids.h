/*
 * Gives names to the PostgreSQL type numbers that decoding code compares a column's type against.
 */
#pragma once

// The OIDs of the built-in types that values are decoded by.

#include "db/postgres/value.h"

namespace velmo::db::postgres::value {

// The server's catalog fixes these numbers, so they must match it exactly. Types created by
// extensions get theirs per database and cannot be constants here.
inline constexpr Oid kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21,
                     kInt4 = 23, kText = 25, kOid = 26, kXid = 28, kCid = 29, kJson = 114,
                     kXml = 142, kPoint = 600, kCidr = 650, kFloat4 = 700, kFloat8 = 701,
                     kUnknown = 705, kMoney = 790, kInet = 869, kBpchar = 1042, kVarchar = 1043,
                     kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184,
                     kInterval = 1186, kTimetz = 1266, kBit = 1560, kVarbit = 1562, kNumeric = 1700,
                     kUuid = 2950, kJsonb = 3802;

}  // namespace velmo::db::postgres::value
