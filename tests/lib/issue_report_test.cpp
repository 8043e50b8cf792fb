/*
 * Checks how a bug report's address is put together: the system's description, made from Windows
 * registry values or from os-release text, and the query that carries it with the version,
 * architecture and log path. The parsing functions take their input as arguments, so Windows and
 * Linux cases run on one machine. Just os_description() and arch() look at the real system.
 */
#include "lib/issue_report.h"

#include <gtest/gtest.h>

namespace velmo::lib::issue_report {
namespace {

TEST(IssueReport, WindowsDescriptionFromRegistryValues) {
    struct Case {
        std::optional<std::string> build;
        std::optional<std::string> display_version;
        std::optional<std::uint32_t> ubr;
        std::string_view expected;
    };
    // Build 22000 is the first called Windows 11, so 21999 still gives Windows 10. Spaces around
    // the number are dropped. A build that is missing or no 32-bit number leaves the bare
    // "Windows", even when the other two values are there.
    const Case cases[] = {
        {"22631", "23H2", 4317, "Windows 11 23H2 (build 22631.4317)"},
        {"22000", std::nullopt, std::nullopt, "Windows 11 (build 22000)"},
        {"21999", std::nullopt, std::nullopt, "Windows 10 (build 21999)"},
        {" 19045 ", "22H2", std::nullopt, "Windows 10 22H2 (build 19045)"},
        {"19045", std::nullopt, 3803, "Windows 10 (build 19045.3803)"},
        {"abc", "23H2", 1, "Windows"},
        {"", std::nullopt, std::nullopt, "Windows"},
        {"99999999999", std::nullopt, std::nullopt, "Windows"},  // past 32 bits
        {std::nullopt, "23H2", 1, "Windows"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_os_description(c.build, c.display_version, c.ubr), c.expected)
            << c.build.value_or("(none)");
}

TEST(IssueReport, PrettyNameOfOsRelease) {
    EXPECT_EQ(os_release_pretty_name(
                  "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=Arch\n"), "Arch");
    // An empty quoted value counts as no name, not as an empty one.
    EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=\"\"\nNAME=x\n"), std::nullopt);
    EXPECT_EQ(os_release_pretty_name("NAME=x\n"), std::nullopt);
    // The text depends on the machine running the test, so it can only be required to hold
    // something.
    EXPECT_FALSE(os_description().empty());
}

TEST(IssueReport, UrlPercentEncodesEveryValue) {
    const std::string address = url("0.8.2", "Windows 11 (build 22631)", "x86_64",
                                    std::string("C:\\Users\\A B\\velmo.log"));
    const auto query = address.substr(address.find('?'));
    EXPECT_EQ(query,
              "?template=bug_report.yml&velmo-version=0.8.2&os=Windows%2011%20%28build%2022631%29"
              "&arch=x86_64&log-path=C%3A%5CUsers%5CA%20B%5Cvelmo.log");
    const std::string without_log = url("0.8.2", "Linux", "x86_64", std::nullopt);
    EXPECT_TRUE(without_log.ends_with("&log-path=%28unavailable%29")) << without_log;
    // The letter é is two bytes in UTF-8, C3 and A9, and each byte gets its own escape.
    EXPECT_EQ(percent_encode("a-._~Z9/é"), "a-._~Z9%2F%C3%A9");
    EXPECT_EQ(arch(), "x86_64");
}

}  // namespace
}  // namespace velmo::lib::issue_report
