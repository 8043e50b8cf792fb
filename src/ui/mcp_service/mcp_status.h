#pragma once

// What the user interface keeps of the MCP service's events: the connected AI clients, the
// connections an AI statement runs on, and which proposals it has seen and watches. No window.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mcp/proposals/proposal.h"

namespace velmo::ui::mcp_service {

using mcp::proposals::Proposal;

class McpStatusModel {
  public:
    void client_connected(std::uint64_t number, std::string label);
    void client_disconnected(std::uint64_t number);
    void connection_busy(const std::string& connection_id, bool started);
    // The service stopped: nobody is connected and nothing runs.
    void reset();

    // The clients' names in the order they connected.
    std::vector<std::string> client_names() const;
    bool querying() const { return !busy_.empty(); }
    std::set<std::string> querying_connections() const;

  private:
    std::vector<std::pair<std::uint64_t, std::string>> clients_;
    std::map<std::string, std::uint32_t> busy_;
};

// Which proposals the window has already announced, and which approved ones it reports on.
class ProposalWatch {
  public:
    // The first listed proposal not seen before, if any; every listed one counts as seen after.
    std::optional<Proposal> take_new(const std::vector<Proposal>& listed);
    void watch(std::uint64_t id) { watched_.insert(id); }
    // The watched proposals that have finished (or left the store, which drops them silently).
    std::vector<Proposal> take_finished(
        const std::function<std::optional<Proposal>(std::uint64_t)>& snapshot);

  private:
    std::set<std::uint64_t> seen_;
    std::set<std::uint64_t> watched_;
};

enum class OutcomeTone : std::uint8_t { Success, Error, Warning };

// The toast of a finished approved change; none for rejected and expired ones.
std::optional<std::pair<OutcomeTone, std::string>> outcome_toast(const Proposal& proposal);

}  // namespace velmo::ui::mcp_service
