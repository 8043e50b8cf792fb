// The identity platform comes from the environment when it names one, else the public platform.

#include "entra/endpoint_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace velmo::entra {
namespace {

TEST(EntraEndpointSettings, EnvironmentOverridesOnlyWhatItNames) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        EntraEndpoints want;
    };
    // A default-constructed value stands for the public platform. The cases borrow its fields, so
    // a changed default moves the expectations along with it.
    const EntraEndpoints defaults;
    const Case cases[] = {
        {"nothing set", {}, defaults},
        {"empty values are unset",
         {{"VELMO_ENTRA_AUTHORITY_HOST", ""}, {"VELMO_ENTRA_CA_FILE", ""}},
         defaults},
        {"a stand-in platform with its CA",
         {{"VELMO_ENTRA_AUTHORITY_HOST", "127.0.0.1:8443"}, {"VELMO_ENTRA_CA_FILE", "/tmp/ca.crt"}},
         {"127.0.0.1:8443", defaults.resource, "/tmp/ca.crt"}},
        {"another cloud's resource",
         {{"VELMO_ENTRA_RESOURCE", "https://database.chinacloudapi.cn"}},
         {defaults.authority_host, "https://database.chinacloudapi.cn", std::nullopt}},
    };
    for (const auto& c : cases) {
        // The lookup reads the case's map and leaves the process environment alone. It gives
        // nullopt for a missing name but passes an empty value on as "", so treating that as unset
        // is up to endpoints_from: with an empty authority host the default host must come back.
        const auto got = endpoints_from([&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(got.authority_host, c.want.authority_host) << c.name;
        EXPECT_EQ(got.resource, c.want.resource) << c.name;
        EXPECT_EQ(got.ca_file, c.want.ca_file) << c.name;
    }
}

}  // namespace
}  // namespace velmo::entra
