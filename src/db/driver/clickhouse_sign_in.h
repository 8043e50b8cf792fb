#pragma once

#include <string_view>

namespace velmo::db::driver {

// The words of every ClickHouse sign-in the driver refuses before sending it, so the connection
// store forgets the typed password as it does after the server's own refusal.
inline constexpr std::string_view kClickHouseSignInRefused = "cannot reach ClickHouse whole";

}  // namespace velmo::db::driver
