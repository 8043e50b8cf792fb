/*
 * Takes a JSON-RPC message to its answer in stages: its shape and id, the protocol revision, the
 * method, and for tools/call the tool to run. Refusals after the first stage are thrown and turned
 * into error answers in one place, while a tool's own failure is an ordinary result. An answer is
 * either returned or, for tools that answer later, handed to a reply by their callback; a flag
 * tells that case from a message that gets no answer. Tool calls can run on workers beside other
 * messages, so the label and the negotiated revision are kept under locks.
 */
#include "mcp/server/router.h"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "lib/log.h"
#include "mcp/server/blocking_pool.h"
#include "mcp/server/identity.h"
#include "mcp/tools/catalogue.h"

namespace velmo::mcp::server {
namespace {

constexpr std::string_view kRevisionMeta = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view kCapabilitiesMeta = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view kDeserializePrefix = "failed to deserialize parameters: ";

// Thrown inside the router to answer a JSON-RPC error.
struct RpcError {
    int code;
    std::string message;
    // Null means no data; error_answer then leaves the field out.
    Json data;
};

Json error_answer(const Json& id, int code, std::string_view message, const Json& data = nullptr) {
    Json error{{"code", code}, {"message", std::string(message)}};
    if (!data.is_null()) error["data"] = data;
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json result_answer(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Passes null through, so lookups nest without a check at each level: a missing `_meta` simply
// makes the inner name missing too. The pointer leads into the caller's JSON and is good only
// while that lives.
const Json* member(const Json* object, std::string_view name) {
    if (!object || !object->is_object()) return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}

std::optional<std::string> meta_revision(const Json* params) {
    const Json* rev = member(member(params, "_meta"), kRevisionMeta);
    // A revision that is not a string counts as none, so the request falls back to the negotiated
    // one.
    if (rev && rev->is_string()) return rev->get<std::string>();
    return std::nullopt;
}

}  // namespace

namespace {

// A client's label, read only when a line that names it is written.
struct ClientLabel {
    // A reference, not a copy: the value is meant to live only within the log statement that makes
    // it.
    const McpClientState& client;
};

}  // namespace
}  // namespace velmo::mcp::server

// A specialization has to stand in a namespace enclosing fmt's, hence the closing and reopening of
// velmo's around it. It also has to come before log_tool_call, which formats the type.
template <>
struct fmt::formatter<velmo::mcp::server::ClientLabel> : fmt::formatter<std::string_view> {
    auto format(const velmo::mcp::server::ClientLabel& label, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(label.client.label(), ctx);
    }
};

namespace velmo::mcp::server {
namespace {

// The mark of a tool that works on the connection its record names; none for the others.
template <typename Record>
std::unique_ptr<BusyMark> busy_mark(const std::optional<McpEventSender>& events,
                                    const Record& record) {
    // run_command marks its connection itself, once it knows it is one for commands.
    if constexpr (requires { record.connection_id; } &&
                  !std::is_same_v<Record, tools::RunCommandParams>)
        return std::make_unique<BusyMark>(events, record.connection_id);
    else
        return nullptr;
}

// Reads the record, then runs the body; a reading failure answers the deserialize text.
template <typename Record>
Json run_tool(std::string_view name, const McpClientState& client,
              const std::optional<McpEventSender>& events, const Json* arguments,
              const std::function<ToolOutcome(Record, const CancelSignal&)>& body,
              const CancelSignal& cancel) {
    // Arguments are read before anything is logged or marked, so a call with malformed ones leaves
    // no log line and no activity. Its failure is a tool result with an error text, not a JSON-RPC
    // error.
    auto record = Record::from_arguments(arguments);
    if (!record) return error_text_result(std::string(kDeserializePrefix) + record.error());
    log_tool_call(name, client);
    // Held to the end of the function, so the connection shows as busy until the body has returned
    // and its result is built, also when the body throws.
    const auto mark = busy_mark(events, *record);
    if (!body)
        return tool_call_result(
            name, std::unexpected(tool_error("INTERNAL_ERROR", "This tool is not available yet.")));
    // The record can be moved away here because the mark took its own copy of the connection id.
    return tool_call_result(name, body(std::move(*record), cancel));
}

// The same for a body that answers later: given `later`, the answer goes there and none is
// given here; without it the call waits for the body's answer.
template <typename Record>
std::optional<Json> run_later_tool(std::string_view name, const McpClientState& client,
                                   const std::optional<McpEventSender>& events,
                                   const Json* arguments, const LaterToolBody<Record>& body,
                                   const CancelSignal& cancel, const Json& id,
                                   const McpHandler::AnswerReply* later, bool* deferred) {
    auto record = Record::from_arguments(arguments);
    if (!record)
        return result_answer(id,
                             error_text_result(std::string(kDeserializePrefix) + record.error()));
    log_tool_call(name, client);
    // Shared by every copy of the reply: the mark ends once, before the answer goes.
    auto mark = std::make_shared<std::unique_ptr<BusyMark>>(busy_mark(events, *record));
    // Returns before `deferred` is set, so the caller sends this answer itself, as it does for
    // unreadable arguments.
    if (!body)
        return result_answer(
            id, tool_call_result(name, std::unexpected(tool_error(
                                           "INTERNAL_ERROR", "This tool is not available yet."))));
    // The flag is needed because the empty return value below also stands for a message without an
    // answer. Once it is set, the callback alone owes the reply.
    if (later) {
        *deferred = true;
        // The callback may run after this function and the message are gone, so it holds copies of
        // the name, the id and the reply.
        body(std::move(*record), cancel,
             [name = std::string(name), id, reply = *later, mark](ToolOutcome outcome) {
                 auto answer = result_answer(id, tool_call_result(name, std::move(outcome)));
                 mark->reset();
                 reply(std::move(answer));
             });
        return std::nullopt;
    }
    // Without a reply to call, this thread waits in get() with no limit of its own: the body has
    // to call its callback on every path, failures included. The callback refers to the local
    // promise, so it must not be called a second time.
    std::promise<ToolOutcome> answered;
    auto outcome = answered.get_future();
    body(std::move(*record), cancel,
         [&answered](ToolOutcome given) { answered.set_value(std::move(given)); });
    return result_answer(id, tool_call_result(name, outcome.get()));
}

// The name of the tool a tools/call message calls, empty when it names none.
std::string_view called_tool(const Json& message) {
    const Json* name = member(member(&message, "params"), "name");
    // The view points into the message and is good only as long as the message is.
    return name && name->is_string() ? std::string_view(name->get_ref<const std::string&>())
                                     : std::string_view();
}

}  // namespace

void log_tool_call(std::string_view tool_name, const McpClientState& client) {
    lib::log::info("MCP tool {} from {}", tool_name, ClientLabel{client});
}

// The start goes out here and the matching end in the destructor. Each mark sends its own pair, so
// two overlapping calls on one connection can give true, true, false, false; the first false does
// not mean the connection is idle.
BusyMark::BusyMark(std::optional<McpEventSender> events, std::string connection_id)
    : events_(std::move(events)), connection_id_(std::move(connection_id)) {
    if (events_) events_->send(Activity{connection_id_, true});
}

BusyMark::~BusyMark() {
    if (events_) events_->send(Activity{connection_id_, false});
}

// The test and the write share one lock, so of two handshakes at once only one is told it was
// first. A later handshake still replaces the label.
bool McpClientState::set_label_from_name(std::string_view name) {
    std::lock_guard lock(mutex_);
    const bool first = !label_.has_value();
    label_ = derive_client_label(name);
    return first;
}

std::string McpClientState::label() const {
    std::lock_guard lock(mutex_);
    // A client that has not shaken hands reads as "AI", just like one with an empty name;
    // announced() tells them apart.
    return label_.value_or("AI");
}

bool McpClientState::announced() const {
    std::lock_guard lock(mutex_);
    return label_.has_value();
}

McpHandler::McpHandler(std::uint64_t client_number, std::optional<McpEventSender> events,
                       ToolBodies bodies)
    : client_(client_number), events_(std::move(events)), bodies_(std::move(bodies)) {}

std::optional<std::string> McpHandler::negotiated_revision() const {
    // The lock is needed because tool calls on workers read the revision while another message may
    // be storing a new one.
    std::lock_guard lock(mutex_);
    return negotiated_;
}

void McpHandler::send(McpEvent event) const {
    if (events_) events_->send(std::move(event));
}

std::optional<std::string> McpHandler::handle_line(std::string_view line) {
    Json message;
    try {
        message = Json::parse(line);
    } catch (const Json::exception&) {
        // Not only syntax: a number past any double (1e9999) fails the parse as out of range.
        return compact_json(error_answer(nullptr, kParseError, "Parse error"));
    }
    // Runs the whole call on this thread, waiting also for the tools that could answer later.
    // Nothing comes back for a notification, and then no line is to be written.
    auto answer = handle_message(message);
    if (!answer) return std::nullopt;
    return compact_json(*answer);
}

std::optional<Json> McpHandler::handle_message(const Json& message, const CancelSignal& cancel) {
    bool deferred = false;
    // With no reply to hand on, a tool never defers, so the flag is not looked at afterwards.
    return route(message, cancel, nullptr, &deferred);
}

void McpHandler::handle_message_later(const Json& message, const CancelSignal& cancel,
                                      AnswerReply reply) {
    // The message has not been checked yet, so each part is tested for its type before it is read;
    // route does the full check later.
    const Json* method = member(&message, "method");
    const bool tool_call = method && method->is_string() && *method == "tools/call";
    const auto tool = tool_call ? called_tool(message) : std::string_view();
    // These two start their work and answer through a callback, so they can be routed on this
    // thread. Other tool calls, also those with a missing or unknown name, go to a worker and get
    // their refusal from there.
    if (tool_call && tool != "run_select" && tool != "explain") {
        // A call past its check runs on its own worker, so a slow one holds up nothing else.
        auto shared_reply = std::make_shared<AnswerReply>(std::move(reply));
        // The reply is shared because a refused job must leave it usable for the busy answer
        // below. The job copies the message but holds a bare `this`, so the handler has to outlive
        // it.
        if (run_blocking([this, message, cancel, shared_reply] {
                (*shared_reply)(handle_message(message, cancel));
            }))
            return;
        const Json* id = member(&message, "id");
        (*shared_reply)(result_answer(
            id ? *id : Json(nullptr),
            tool_call_result(tool,
                             std::unexpected(tool_error(kWorkersBusyCode, kWorkersBusyText)))));
        return;
    }
    bool deferred = false;
    auto answer = route(message, cancel, &reply, &deferred);
    // One reply in either case: here, or from the tool's callback when it deferred. A message that
    // needs no answer still calls the reply, with an empty value. Passing the address of the local
    // `reply` is fine, as the callback keeps a copy.
    if (!deferred) reply(std::move(answer));
}

std::optional<Json> McpHandler::route(const Json& message, const CancelSignal& cancel,
                                      const AnswerReply* later, bool* deferred) {
    if (!message.is_object()) return error_answer(nullptr, kInvalidRequest, "Invalid Request");
    const Json* method = member(&message, "method");
    const Json* id = member(&message, "id");
    // Only strings and integers count as ids. A null, a fraction such as 1.5 or an object is
    // refused below, and the error then carries a null id.
    const bool id_ok =
        id && (id->is_string() || id->is_number_integer() || id->is_number_unsigned());
    if (!method || !method->is_string()) {
        // A response from the client, or nonsense: answer only what carries an id.
        if (member(&message, "result") || member(&message, "error") || !id) return std::nullopt;
        return error_answer(id_ok ? *id : Json(nullptr), kInvalidRequest, "Invalid Request");
    }
    const Json* params = member(&message, "params");
    // This comes before the method is looked at, so a tools/call sent without an id runs no tool.
    if (!id) return std::nullopt;  // notifications need nothing from the program
    if (!id_ok) return error_answer(nullptr, kInvalidRequest, "Invalid Request");
    if (params && !params->is_object())
        return error_answer(*id, kInvalidParams, "params must be an object");
    // Only RpcError becomes an answer here; other exceptions pass on to the caller.
    try {
        return answer(method->get<std::string>(), params, *id, cancel, later, deferred);
    } catch (const RpcError& e) {
        return error_answer(*id, e.code, e.message, e.data);
    }
}

std::optional<Json> McpHandler::answer(const std::string& method, const Json* params,
                                       const Json& id, const CancelSignal& cancel,
                                       const AnswerReply* later, bool* deferred) {
    const auto requested = meta_revision(params);
    // `initialize` is exempt because it settles the revision from its own `protocolVersion` and
    // answers an unknown one with a revision the server does have.
    if (method != "initialize" && requested && !is_known_revision(*requested)) {
        Json supported = Json::array();
        for (auto r : kKnownRevisions) supported.push_back(r);
        throw RpcError{kUnsupportedRevision, "Unsupported protocol version",
                       Json{{"requested", *requested}, {"supported", std::move(supported)}}};
    }
    // A revision named in the request counts for that request alone and goes before the negotiated
    // one, which stays as it is.
    const auto revision = requested ? requested : negotiated_revision();
    // Revisions are dates written year first, so text order is time order. A handshake stores
    // 2025-11-25 at the latest, so outside `initialize` this holds only when the request itself
    // names 2026-07-28.
    const bool newest = revision && *revision >= kNewestRevision;
    // Checked before the method is looked up: an unknown method without these fields is told of
    // the fields, not that the method is missing. The two exempt methods can be called without
    // them.
    if (newest && method != "server/discover" && method != "initialize") {
        const Json* meta = member(params, "_meta");
        std::string failing;
        const Json* rev = member(meta, kRevisionMeta);
        if (!rev || !rev->is_string()) failing = kRevisionMeta;
        const Json* caps = member(meta, kCapabilitiesMeta);
        // An empty object is enough; what it holds is not looked at.
        if (!caps || !caps->is_object())
            failing += (failing.empty() ? "" : ", ") + std::string(kCapabilitiesMeta);
        if (!failing.empty())
            throw RpcError{kInvalidParams,
                           "request _meta is missing or has malformed required fields: " + failing,
                           nullptr};
    }

    if (method == "initialize") return result_answer(id, initialize(params));
    if (method == "ping") {
        // Ping exists only up to 2025-11-25; under the newest revision it is answered like an
        // unknown method, with the method's name as the message.
        if (newest) throw RpcError{kMethodNotFound, method, nullptr};
        return result_answer(id, Json::object());
    }
    // The revision is empty when the request names none and no handshake took place.
    if (method == "tools/list") return result_answer(id, tools::list_tools_result(revision));
    if (method == "tools/call") return call_tool(params, id, cancel, later, deferred);
    if (method == "server/discover") {
        Json info = server_info();
        Json supported = Json::array();
        for (auto r : kKnownRevisions) supported.push_back(r);
        info["supportedVersions"] = std::move(supported);
        return result_answer(id, std::move(info));
    }
    // This and the three lists below have nothing to offer, but a client that asks gets an empty
    // result rather than an error.
    if (method == "completion/complete")
        return result_answer(id, Json{{"completion", Json{{"values", Json::array()}}}});
    if (method == "prompts/list") return result_answer(id, Json{{"prompts", Json::array()}});
    if (method == "resources/list") return result_answer(id, Json{{"resources", Json::array()}});
    if (method == "resources/templates/list")
        return result_answer(id, Json{{"resourceTemplates", Json::array()}});
    throw RpcError{kMethodNotFound, method, nullptr};
}

Json McpHandler::initialize(const Json* params) {
    const Json* name = member(member(params, "clientInfo"), "name");
    // A missing or non-string name becomes an empty one, which gives the label "AI".
    const bool first =
        client_.set_label_from_name(name && name->is_string() ? name->get<std::string>() : "");
    // A repeated handshake updates the label and the revision but is neither logged nor announced
    // as a new client.
    if (first) {
        const auto label = client_.label();
        lib::log::info(fmt::format("MCP client {} connected: {}", client_.number(), label));
        send(ClientConnected{label, client_.number()});
    }
    const Json* asked = member(params, "protocolVersion");
    auto negotiated = negotiate_revision(
        asked && asked->is_string() ? std::optional(asked->get<std::string>()) : std::nullopt);
    {
        std::lock_guard lock(mutex_);
        negotiated_ = negotiated;
    }
    Json info = server_info();
    // Replaces the newest revision that server_info put there: a client asking for 2026-07-28 by
    // handshake is answered 2025-11-25.
    info["protocolVersion"] = negotiated;
    return info;
}

std::optional<Json> McpHandler::call_tool(const Json* params, const Json& id,
                                          const CancelSignal& cancel, const AnswerReply* later,
                                          bool* deferred) {
    const Json* name_member = member(params, "name");
    if (!name_member || !name_member->is_string())
        throw RpcError{kInvalidParams, "tool not found", nullptr};
    const std::string_view name = name_member->get_ref<const std::string&>();
    // Past this check the name is in the catalogue, which the last branch of the chain below
    // relies on.
    if (!tools::has_tool(name)) throw RpcError{kInvalidParams, "tool not found", nullptr};
    const Json* arguments = member(params, "arguments");
    // Arguments of another type, such as a list, are treated as absent; the tool's record then
    // decides whether it can do without them.
    if (arguments && !arguments->is_object()) arguments = nullptr;

    Json result;
    // Takes no arguments and concerns no single connection, so it goes without a record and a busy
    // mark.
    if (name == "list_connections") {
        log_tool_call(name, client_);
        result =
            bodies_.list_connections
                ? tool_call_result(name, bodies_.list_connections(cancel))
                : tool_call_result(name, std::unexpected(tool_error(
                                             "INTERNAL_ERROR", "This tool is not available yet.")));
    } else if (name == "list_tables") {
        result = run_tool(name, client_, events_, arguments, bodies_.list_tables, cancel);
    } else if (name == "describe_table") {
        result = run_tool(name, client_, events_, arguments, bodies_.describe_table, cancel);
    } else if (name == "search_objects") {
        result = run_tool(name, client_, events_, arguments, bodies_.search_objects, cancel);
    } else if (name == "sample_rows") {
        result = run_tool(name, client_, events_, arguments, bodies_.sample_rows, cancel);
    } else if (name == "run_select") {
        // Returned directly: this path wraps its result with the id itself, or returns nothing
        // when the answer comes later.
        return run_later_tool(name, client_, events_, arguments, bodies_.run_select, cancel, id,
                              later, deferred);
    } else if (name == "explain") {
        return run_later_tool(name, client_, events_, arguments, bodies_.explain, cancel, id, later,
                              deferred);
    } else if (name == "run_command") {
        result = run_tool(name, client_, events_, arguments, bodies_.run_command, cancel);
    } else if (name == "propose_change") {
        result = run_tool(name, client_, events_, arguments, bodies_.propose_change, cancel);
    } else {
        // Stands for get_change_status and takes whatever name is left. A tool added to the
        // catalogue needs its own branch above, or its calls would run this body.
        result = run_tool(name, client_, events_, arguments, bodies_.get_change_status, cancel);
    }
    return result_answer(id, std::move(result));
}

}  // namespace velmo::mcp::server
