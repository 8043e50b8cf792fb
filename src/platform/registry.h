#pragma once

// Values of the current user's or the machine's registry. There is no registry here: every read
// finds nothing, which callers treat as a value that does not exist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// A string value; nothing when the key or value is missing or of another type.
std::optional<std::string> registry_string(RegistryHive hive, std::string_view key,
                                           std::string_view value);
// A 32-bit value; nothing when missing or not of that type.
std::optional<std::uint32_t> registry_dword(RegistryHive hive, std::string_view key,
                                            std::string_view value);
// Whether the value exists, of any type.
bool registry_value_exists(RegistryHive hive, std::string_view key, std::string_view value);

}  // namespace velmo::platform
