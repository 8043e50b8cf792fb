#pragma once

// Numbered databases of the standalone Redis and Valkey test servers, one user each: tests run
// side by side in separate processes, and one that empties, restores into or counts a database
// would otherwise wipe or miscount another's keys. Never give two users the same number; take a
// free one (below kCount, which scripts/test-servers.sh passes as --databases). Database 0 is the
// shared default: every test there keys its own prefix and none empties it. The cluster has only
// database 0.

#include <cstdint>

namespace velmo::test::redis_db {

inline constexpr std::uint32_t kCount = 32;

inline constexpr std::uint32_t kOverviewLimited = 2;  // ui/redis/server_views/servers/overview_test
inline constexpr std::uint32_t kWorkspace =
    3;  // ui/redis/server/workspace_test; tool_tabs/console_tab_test only reads there
inline constexpr std::uint32_t kOverviewRows = 6;      // overview_test
inline constexpr std::uint32_t kDriverStandalone = 7;  // db/redis/driver/standalone_test
inline constexpr std::uint32_t kDriverKeyEdits = 8;    // db/redis/driver/key_edits_test
inline constexpr std::uint32_t kMcpRunCommand = 9;     // mcp/kv/run_command_redis_test
inline constexpr std::uint32_t kRunsSource = 11;  // transfer/redis/runs/redis_runs_test (empties)
inline constexpr std::uint32_t kRunsTarget = 12;  // redis_runs_test (empties)
inline constexpr std::uint32_t kRunsOther = 13;   // redis_runs_test (empties)
inline constexpr std::uint32_t kTransferDialog =
    14;  // ui/redis/transfer/transfer_dialog_test (empties)
inline constexpr std::uint32_t kOverviewSample = 15;   // overview_test
inline constexpr std::uint32_t kOverviewEmpty = 16;    // overview_test: nobody writes to it
inline constexpr std::uint32_t kKeyBrowser = 17;       // ui/redis/server/key_browser_test
inline constexpr std::uint32_t kKeyBrowserOther = 18;  // key_browser_test
inline constexpr std::uint32_t kKeyBrowserEmpty = 19;  // key_browser_test (empties)
inline constexpr std::uint32_t kKeyTab = 20;           // ui/redis/key_tab/key_tab_test
inline constexpr std::uint32_t kOverviewLook = 21;     // overview_test
inline constexpr std::uint32_t kOverviewSizes = 22;    // overview_test
inline constexpr std::uint32_t kOverviewNarrow = 23;   // overview_test
inline constexpr std::uint32_t kOverviewDetails = 24;  // overview_test
inline constexpr std::uint32_t kBenchOverview =
    25;  // bench/redis_overview_sample_bench (empties and fills 100,000 keys)
inline constexpr std::uint32_t kBenchConsole = 26;  // bench/redis_console_bench (empties)
inline constexpr std::uint32_t kBenchKeyTab =
    27;  // bench/redis_key_tab_bench (fills a 1,000,000-field hash)
inline constexpr std::uint32_t kBenchTransferTarget = 28;  // bench/redis_transfer_bench (empties)
inline constexpr std::uint32_t kBenchBigKeys =
    29;  // bench/redis_kv_bench and redis_key_browser_bench (empty and fill 1,000,000 keys)

}  // namespace velmo::test::redis_db
