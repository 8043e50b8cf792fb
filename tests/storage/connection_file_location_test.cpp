/*
 * Checks how choose_connection_file turns the result of the data folder lookup into a path: a
 * found path is used as it is, a failed lookup gives a file in the temporary folder together with
 * the reason.
 */
#include "storage/connection_file_location.h"

#include <gtest/gtest.h>

#include "storage/sidebar_state.h"

namespace velmo::storage {
namespace {

TEST(ConnectionFileLocation, DataFolderFileIsUsedWhenKnown) {
    const auto location = choose_connection_file(
        std::filesystem::path("/home/u/.local/share/Velmo/connections.json"));
    EXPECT_EQ(location.path, "/home/u/.local/share/Velmo/connections.json");
    EXPECT_FALSE(location.is_fallback());
}

TEST(ConnectionFileLocation, FallbackKeepsTheReasonToShowTheUser) {
    const auto location = choose_connection_file(std::unexpected(StorageError::no_data_folder()));
    EXPECT_EQ(location.path, std::filesystem::temp_directory_path() / "Velmo_connections.json");
    // Stops the test when there is no fallback, because the next line dereferences the reason.
    ASSERT_TRUE(location.is_fallback());
    EXPECT_EQ(*location.fallback_reason, "Cannot locate Application Support directory");
    // The sidebar state follows the connection file into the temporary folder.
    EXPECT_EQ(sidebar_state_path(location.path),
              std::filesystem::temp_directory_path() / "sidebar_state.json");
}

}  // namespace
}  // namespace velmo::storage
