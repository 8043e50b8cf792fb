/*
 * Answers the three registry reads with nothing or false, whatever hive, key or value name is
 * passed.
 */
#include "platform/registry.h"

namespace velmo::platform {

std::optional<std::string> registry_string(RegistryHive, std::string_view, std::string_view) {
    return std::nullopt;
}

std::optional<std::uint32_t> registry_dword(RegistryHive, std::string_view, std::string_view) {
    return std::nullopt;
}

bool registry_value_exists(RegistryHive, std::string_view, std::string_view) {
    return false;
}

}  // namespace velmo::platform
