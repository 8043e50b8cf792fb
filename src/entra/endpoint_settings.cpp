/*
 * Builds the identity platform's endpoints by laying the values a lookup finds over the defaults;
 * the environment variant only supplies getenv as that lookup.
 */
#include "entra/endpoint_settings.h"

#include <cstdlib>

namespace velmo::entra {

EntraEndpoints endpoints_from(const Lookup& lookup) {
    EntraEndpoints endpoints;
    const auto set = [&](const char* name) -> std::optional<std::string> {
        auto value = lookup(name);
        if (!value || value->empty()) return std::nullopt;
        return value;
    };
    if (auto host = set("VELMO_ENTRA_AUTHORITY_HOST")) endpoints.authority_host = std::move(*host);
    if (auto resource = set("VELMO_ENTRA_RESOURCE")) endpoints.resource = std::move(*resource);
    // Assigned even when unset, so here, unlike the two above, a default would not survive.
    endpoints.ca_file = set("VELMO_ENTRA_CA_FILE");
    return endpoints;
}

EntraEndpoints endpoints_from_environment() {
    return endpoints_from([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace velmo::entra
