#include "platform/local_endpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace velmo::platform {
namespace {

namespace fs = std::filesystem;

// A second program of the same user must not take the endpoint of the one that serves it; a
// socket file left by a program that ended is taken over.
TEST(LocalEndpoint, AServedEndpointIsRefusedAndALeftOverOneReplaced) {
    const fs::path folder =
        fs::temp_directory_path() / ("velmo-endpoint-test-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    const fs::path path = folder / "mcp.sock";

    auto first = listen_endpoint(path);
    ASSERT_TRUE(first) << first.error();
    auto second = listen_endpoint(path);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("Address already in use"), std::string::npos) << second.error();
    auto reached = connect_endpoint(path);
    ASSERT_TRUE(reached) << "the first program is still reachable: " << reached.error();
    ::close(*reached);

    ::close(*first);
    ASSERT_TRUE(fs::exists(path)) << "the ended program left its socket file";
    auto again = listen_endpoint(path);
    ASSERT_TRUE(again) << again.error();
    ::close(*again);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace velmo::platform
