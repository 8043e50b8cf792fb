#pragma once

// The program's MCP service: listens on the local endpoint and serves each AI client that passes
// the handshake with its own router, session pool and threads.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mcp/proposals/change_run.h"
#include "mcp/proposals/proposal_store.h"
#include "mcp/server/events.h"
#include "mcp/server/statement_runner.h"
#include "storage/connection_manager.h"

namespace velmo::mcp::endpoint {

class McpService {
  public:
    // `proposals`: the process's proposal store (a store of its own when none); `history`
    // receives every statement an AI change ran or was refused.
    McpService(std::shared_ptr<storage::ConnectionManager> manager,
               std::optional<McpEventSender> events,
               std::shared_ptr<proposals::ProposalStore> proposals = nullptr,
               proposals::HistorySink history = {});
    ~McpService();
    McpService(const McpService&) = delete;
    McpService& operator=(const McpService&) = delete;

    // Starts listening at `path`; a running service is left as it is.
    std::expected<void, std::string> start(const std::filesystem::path& path);
    // Stops listening, ends every client and waits for their threads.
    void stop();
    bool is_running() const { return running_.load(); }

  private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void accept_loop();
    void serve_client(Client& client, std::uint64_t number);
    void reap_finished();
    void sweep_loop();
    // Closes the AI sessions unused for a minute or more (each sweep, every 30 seconds).
    void close_idle_sessions();

    std::shared_ptr<storage::ConnectionManager> manager_;
    std::optional<McpEventSender> events_;
    std::atomic<bool> running_{false};
    int listener_ = -1;
    std::filesystem::path path_;
    std::thread accept_thread_;
    std::mutex clients_mutex_;
    std::list<Client> clients_;
    std::uint64_t next_client_ = 0;
    std::shared_ptr<proposals::ProposalStore> proposals_;
    proposals::HistorySink history_;
    std::thread sweep_thread_;
    // The session pools of the connected clients, for the idle sweep.
    std::mutex pools_mutex_;
    std::list<std::weak_ptr<server::AiSessionPool>> pools_;
    std::mutex sweep_mutex_;
    std::condition_variable sweep_wake_;
};

// Seconds a client has to send its hello.
inline constexpr int kHelloSeconds = 10;

}  // namespace velmo::mcp::endpoint
