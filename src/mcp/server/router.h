#pragma once

// The MCP request router of one AI client: JSON-RPC 2.0, one JSON object per line, free of any
// transport. `handle_line` takes one line and gives the answer line, or none for a notification.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/server/events.h"
#include "mcp/tools/params.h"

namespace velmo::mcp::server {

// The record of one connected client.
class McpClientState {
  public:
    explicit McpClientState(std::uint64_t number) : number_(number) {}
    std::uint64_t number() const { return number_; }
    // Stores the label of `name`; true when the client had none before.
    bool set_label_from_name(std::string_view name);
    // The stored label, "AI" when none is stored yet.
    std::string label() const;
    // True once `initialize` has named the client.
    bool announced() const;

  private:
    std::uint64_t number_;
    mutable std::mutex mutex_;
    std::optional<std::string> label_;
};

// How a tool that answers later gives its outcome: once, on whichever thread ends the call.
using ToolReply = std::function<void(ToolOutcome)>;
template <typename Params>
using LaterToolBody = std::function<void(Params, const CancelSignal&, ToolReply)>;

// The tool bodies the router calls; a body left empty answers that the tool is not available.
// The SQL reads answer later, from the worker that ran their statement, so that a call is handed
// from the thread that read it to that worker and to no other thread.
struct ToolBodies {
    std::function<ToolOutcome(const CancelSignal&)> list_connections;
    std::function<ToolOutcome(tools::ListTablesParams, const CancelSignal&)> list_tables;
    std::function<ToolOutcome(tools::DescribeTableParams, const CancelSignal&)> describe_table;
    std::function<ToolOutcome(tools::SearchObjectsParams, const CancelSignal&)> search_objects;
    std::function<ToolOutcome(tools::SampleRowsParams, const CancelSignal&)> sample_rows;
    LaterToolBody<tools::RunSelectParams> run_select;
    LaterToolBody<tools::ExplainParams> explain;
    std::function<ToolOutcome(tools::RunCommandParams, const CancelSignal&)> run_command;
    std::function<ToolOutcome(tools::ProposeChangeParams, const CancelSignal&)> propose_change;
    std::function<ToolOutcome(tools::GetChangeStatusParams, const CancelSignal&)> get_change_status;
};

class McpHandler {
  public:
    McpHandler(std::uint64_t client_number, std::optional<McpEventSender> events,
               ToolBodies bodies);

    // One request or notification line in; the answer line (compact JSON) out, none when the line
    // was a notification.
    std::optional<std::string> handle_line(std::string_view line);
    // The same for a parsed message; `cancel` is the request's cancellation.
    std::optional<Json> handle_message(const Json& message, const CancelSignal& cancel = {});
    // The same answer given to `reply`, exactly once, without waiting for a tool: a SQL read
    // answers from the worker that ran it, another tool call from a worker of `run_blocking`,
    // anything else before this returns. Cancellations reach the reads through `wake_cancelled`.
    using AnswerReply = std::function<void(std::optional<Json>)>;
    void handle_message_later(const Json& message, const CancelSignal& cancel, AnswerReply reply);

    McpClientState& client() { return client_; }
    // The revision negotiated at `initialize`, none before.
    std::optional<std::string> negotiated_revision() const;

  private:
    // `later`: where a SQL read answers, which then leaves `*deferred` set and gives none.
    std::optional<Json> route(const Json& message, const CancelSignal& cancel,
                              const AnswerReply* later, bool* deferred);
    std::optional<Json> answer(const std::string& method, const Json* params, const Json& id,
                               const CancelSignal& cancel, const AnswerReply* later,
                               bool* deferred);
    Json initialize(const Json* params);
    std::optional<Json> call_tool(const Json* params, const Json& id, const CancelSignal& cancel,
                                  const AnswerReply* later, bool* deferred);
    void send(McpEvent event) const;

    McpClientState client_;
    std::optional<McpEventSender> events_;
    ToolBodies bodies_;
    mutable std::mutex mutex_;
    std::optional<std::string> negotiated_;
};

// While it lives, the user interface shows that an AI tool works on the connection; its end is
// sent however the call ends.
class BusyMark {
  public:
    BusyMark(std::optional<McpEventSender> events, std::string connection_id);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

  private:
    std::optional<McpEventSender> events_;
    std::string connection_id_;
};

// "MCP tool <name> from <label>" at INFO, written when a tool body starts.
void log_tool_call(std::string_view tool_name, const McpClientState& client);

// JSON-RPC error codes in use.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kUnsupportedRevision = -32022;

}  // namespace velmo::mcp::server
