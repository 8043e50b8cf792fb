#pragma once

// What every decoder of a result value returns: the value or why it could not be read.

#include <cstdint>
#include <expected>
#include <string>

namespace velmo::db::postgres::value {

using Oid = std::uint32_t;

// A conversion failure: "Cannot decode " and the detail, or the UTF-8 error.
struct DecodeError {
    std::string message;
};

template <typename T>
using Decoded = std::expected<T, DecodeError>;

}  // namespace velmo::db::postgres::value
