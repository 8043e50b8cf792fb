#pragma once

// Writing addresses: the one-line summary the kind picker and the URL tab show, and the URL of a
// stored connection ("Copy as URL"), which parses back to the same settings.

#include <optional>
#include <string>
#include <string_view>

#include "connection_url/parsed_address.h"
#include "lib/percent_encoding.h"
#include "storage/connection_record.h"

namespace velmo::connection_url {

// The kind's label; then the user with "@", host and ":port" and " / database" (server kinds) or
// the file path; then "With Password" and "SSL: <label>" when given; joined by " · ".
std::string address_summary(const ParsedConnectionAddress& address);

// The address of a stored connection, with the password when one is given.
std::string connection_address(const storage::StoredConnectionConfig& record,
                               const std::optional<std::string>& password = std::nullopt);

// The address fields of a stored connection, as parsing its address gives them.
ParsedConnectionAddress address_of(const storage::StoredConnectionConfig& record,
                                   const std::optional<std::string>& password = std::nullopt);

using lib::percent_encode;

}  // namespace velmo::connection_url
