// An MCP service that cannot open its endpoint tells the user once, in the window that comes up,
// and switches AI access off in the preferences so the next start does not fail again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ui/app_state/app_state_fixture.h"
#include "ui/mcp_service/mcp_service_control.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;

class McpStartFailure : public AppStateTest {
  protected:
    void TearDown() override {
        if (auto control = ui::mcp_service::service_control(); control.is_running()) control.stop();
        AppStateTest::TearDown();
    }

    static McpPreferences enabled() {
        McpPreferences mcp;
        mcp.enabled = true;
        return mcp;
    }
    void apply(const McpPreferences& mcp, const std::filesystem::path& endpoint) {
        ui::mcp_service::apply_mcp_settings(
            mcp, [] { return AppState::global()->connection_manager(); }, endpoint);
    }
};

TEST_F(McpStartFailure, IsToldInTheComingWindowAndTurnsAiAccessOff) {
    auto& state = install({});
    auto on = state.preferences();
    on.mcp = enabled();
    state.update_preferences(on);
    ASSERT_TRUE(state.preferences().mcp.enabled);

    // The endpoint's folder is a plain file: the service cannot listen there.
    const auto blocked = root_ / "blocked";
    std::ofstream(blocked).put('x');
    apply(enabled(), blocked / "mcp.sock");

    EXPECT_FALSE(ui::mcp_service::service_control().is_running());
    EXPECT_FALSE(state.preferences().mcp.enabled) << "stored off, so it is saved off";
    EXPECT_TRUE(state.saving().preferences_dirty());
    EXPECT_TRUE(notices_.empty()) << "no window yet: the notice waits";

    // As at start-up: the connections window opens in the same update.
    windows::open_welcome_window();
    settle();
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].first, state.welcome_window());
    EXPECT_TRUE(notices_[0].second.startsWith("Could not start AI access: "))
        << notices_[0].second.toStdString();
    EXPECT_TRUE(notices_[0].second.contains("blocked"));

    // Told once; a later start on a usable endpoint runs and tells nothing.
    const auto folder = root_ / "endpoint";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    apply(enabled(), folder / "mcp.sock");
    settle();
    EXPECT_TRUE(ui::mcp_service::service_control().is_running());
    EXPECT_EQ(notices_.size(), 1u);
}

}  // namespace
}  // namespace velmo::testing
