#include "platform/desktop_open.h"

#include <gtest/gtest.h>

namespace velmo::platform {
namespace {

TEST(DesktopOpen, RefusesAddressesThatWouldPassForOptions) {
    for (const auto url : {"", "--help", "-x"}) EXPECT_FALSE(open_url(url).has_value()) << url;
}

TEST(DesktopOpen, ReportsAProgramThatCannotStart) {
    auto started = start_program({"velmo-no-such-program", "arg"});
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().find("cannot be started"), std::string::npos);
    EXPECT_TRUE(start_program({"true"}).has_value());
}

}  // namespace
}  // namespace velmo::platform
