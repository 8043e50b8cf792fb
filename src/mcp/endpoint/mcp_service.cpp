#include "mcp/endpoint/mcp_service.h"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <utility>
#include <vector>

#include "lib/log.h"
#include "mcp/commands/run_command.h"
#include "mcp/endpoint/line_io.h"
#include "mcp/proposals/change_tools.h"
#include "mcp/read_tools/sql_read_tools.h"
#include "mcp/server/blocking_pool.h"
#include "mcp/server/prepared_run.h"
#include "mcp/server/router.h"
#include "mcp/server/statement_runner.h"
#include "mcp/tools/json_depth.h"
#include "platform/local_endpoint.h"

namespace velmo::mcp::endpoint {
namespace {

// The key of a request id in the table of running calls.
std::string id_key(const Json& id) {
    return id.dump();
}

// run_select and explain: the calls that run a statement of their own.
bool is_sql_read(const Json& message) {
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return false;
    const auto name = params->find("name");
    return name != params->end() && name->is_string() &&
           (*name == "run_select" || *name == "explain");
}

constexpr std::size_t kToolBacklogBytes = std::size_t{1} << 20;

Json parse_error_answer() {
    return Json{{"jsonrpc", "2.0"},
                {"id", nullptr},
                {"error", {{"code", server::kParseError}, {"message", "Parse error"}}}};
}

// An answer its call's work made in full: a result that is no failure, which no cancel made.
bool made_whole(const Json& answer) {
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_object()) return false;
    const auto failed = result->find("isError");
    return failed != result->end() && failed->is_boolean() && !failed->get<bool>();
}

// Reads the tool's input, asleep in poll; the bridge's socket ending or the output failing ends
// the reading too.
LineReader::Source read_handed(Conversation& talk) {
    return [&talk](char* to, std::size_t room) -> long {
        for (;;) {
            pollfd ready[3] = {{talk.control, POLLIN, 0},
                               {talk.outbox.failed_fd(), POLLIN, 0},
                               {talk.fd, POLLIN, 0}};
            if (::poll(ready, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (ready[0].revents != 0) {
                talk.released.store(true);
                errno = EPIPE;
                return -1;
            }
            if (ready[1].revents != 0) return 0;
            if (ready[2].revents == 0) continue;
            const std::size_t most = talk.room_to_read(room);
            const auto got = talk.record ? talk.record->read_input(talk.fd, to, most)
                                         : ::read(talk.fd, to, most);
            // A description that does not block may still find nothing after the wake.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got > 0 && talk.unrecorded_read_hook)
                talk.unrecorded_read_hook(static_cast<std::size_t>(got));
            if (got > 0) talk.read_from_tool({to, static_cast<std::size_t>(got)});
            if (got > 0 && talk.read_hook) talk.read_hook(static_cast<std::size_t>(got));
            return got;
        }
    };
}

}  // namespace

Conversation::Conversation(const HandedPipes& pipes, int socket, std::uint64_t client_number)
    : fd(pipes.input),
      control(socket),
      output(pipes.output),
      number(client_number),
      reader(read_handed(*this), kMessageLineBytes),
      outbox(pipes.output,
             {.starting = [this](bool may_start,
                                 std::uint64_t call) { starting_answer(call, may_start); },
              .written = [this](std::uint64_t call) { answer_written(call); },
              .ending = [this](std::uint64_t call,
                               std::string_view end) { ending_answer(call, end); }}) {
    reader.put_back(pipes.unread);
    unjudged = pipes.unread;
    room_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pipes.record >= 0) record = std::make_unique<UnansweredRecord>(pipes.record, unjudged);
    // What a slow tool has not taken is kept by its bridge past this, as when it relayed.
    outbox.spill_to(socket, kToolBacklogBytes);
}

Conversation::~Conversation() {
    if (room_fd >= 0) ::close(room_fd);
}

void Conversation::starting_answer(std::uint64_t call, bool may_start) {
    std::lock_guard lock(calls_mutex);
    if (may_start) {
        writing = call;
        writing_state.store(UnansweredRecord::Writing::Cut);
    } else {
        writing.reset();
    }
    publish_unanswered();
}

// Marks how far the answer of `call`, the one being written, has gone, without calls_mutex: the
// reading thread may hold that while it copies its input into the record, and a death after the
// write and before the mark would leave the call both its answer and an error.
bool Conversation::mark_writing(std::uint64_t call, UnansweredRecord::Mark state) {
    // Only the writer changes `writing`, so it reads it safely without the lock.
    if (writing != call) return false;
    writing_state.store(state);
    if (record) record->mark(state);
    return true;
}

void Conversation::ending_answer(std::uint64_t call, std::string_view end) {
    if (mark_hook) mark_hook(call, UnansweredRecord::Writing::Ending);
    // The bridge ends the line should the program die: the call has its answer either way.
    const UnansweredRecord::Mark ending(UnansweredRecord::Writing::Ending, end);
    if (mark_writing(call, ending)) return;
    std::lock_guard lock(calls_mutex);
    writing_state.store(ending);
    writing = call;
    publish_unanswered();
}

void Conversation::answer_written(std::uint64_t call) {
    if (mark_hook) mark_hook(call, UnansweredRecord::Writing::Whole);
    mark_writing(call, UnansweredRecord::Writing::Whole);
    std::lock_guard lock(calls_mutex);
    if (writing == call) writing.reset();
    if (call != 0) unanswered.erase(call);
    publish_unanswered();
}

std::optional<std::uint64_t> Conversation::take_request(const Json& message,
                                                        std::string_view line) {
    if (!handed()) return 0;
    const auto id = message.is_object() ? message.find("id") : message.end();
    if (id == message.end() || !(id->is_string() || id->is_number_integer()) ||
        !message.contains("method")) {
        pass_line();
        return 0;
    }
    // The id's bytes as the tool wrote them, as its bridge would answer under them.
    RequestIdScan scan;
    scan.feed(line);
    return take_id(*id, scan.id_text());
}

std::optional<std::uint64_t> Conversation::take_id(const Json& id,
                                                   std::optional<std::string> as_written,
                                                   bool must_take) {
    if (!handed()) return 0;
    std::string text = as_written ? std::move(*as_written) : compact_json(id);
    std::unique_lock lock(calls_mutex);
    if (!wait_for_id_room(lock, text.size() + 1) && !must_take) return std::nullopt;
    const auto call = ++calls_taken;
    unanswered.emplace(call, std::move(text));
    drop_judged();
    publish_unanswered();
    return call;
}

bool Conversation::wait_for_id_room(std::unique_lock<std::mutex>& lock, std::size_t bytes) {
    // A call the record cannot name would get no reply should the program die: the next line
    // waits, and the tool's further input with it, until answers have taken ids out.
    while (record && !unanswered.empty() && recorded_ids + bytes > UnansweredRecord::ids_budget()) {
        awaiting_room = true;
        lock.unlock();
        // What a slow tool has not taken goes to the bridge, so its ids leave without it.
        outbox.spill_now();
        pollfd ready[3] = {
            {control, POLLIN, 0}, {outbox.failed_fd(), POLLIN, 0}, {room_fd, POLLIN, 0}};
        const int woken = ::poll(ready, 3, -1);
        std::uint64_t count = 0;
        (void)::read(room_fd, &count, sizeof count);
        lock.lock();
        awaiting_room = false;
        if (woken < 0 && errno != EINTR) return false;
        if (ready[0].revents != 0) released.store(true);
        if (ready[0].revents != 0 || ready[1].revents != 0) return false;
    }
    return true;
}

void Conversation::pass_line() {
    if (!handed()) return;
    std::lock_guard lock(calls_mutex);
    drop_judged();
    publish_unanswered();
}

void Conversation::answered_nothing(std::uint64_t call) {
    if (call == 0) return;
    std::lock_guard lock(calls_mutex);
    unanswered.erase(call);
    publish_unanswered();
}

void Conversation::drop_judged() {
    const auto end = unjudged.find('\n');
    const std::size_t judged = end == std::string::npos ? unjudged.size() : end + 1;
    unjudged.erase(0, judged);
    if (!over) return;
    if (over_at >= judged) {
        over_at -= judged;
        return;
    }
    // The line over the limit was the one judged.
    over = false;
    over_ended = false;
    over_at = 0;
}

void Conversation::stand_in_for_over() {
    unjudged.resize(over_at);
    unjudged += over_scan.state();
}

std::size_t Conversation::room_to_read(std::size_t room) {
    std::lock_guard lock(calls_mutex);
    if (!record) return room;
    const std::size_t whole = UnansweredRecord::unjudged_room();
    if (!over && unjudged.size() >= whole) {
        // A whole room with no line's end is a line over the limit, passed over whatever it
        // holds but its id: the scan for that stands in for it, and goes on with what comes.
        const auto last = unjudged.rfind('\n');
        over_at = last == std::string::npos ? 0 : last + 1;
        over_scan.reset();
        over_scan.feed(std::string_view(unjudged).substr(over_at));
        over = true;
        stand_in_for_over();
        publish_unanswered();
    }
    return std::min(room, whole - unjudged.size());
}

void Conversation::read_from_tool(std::string_view bytes) {
    std::lock_guard lock(calls_mutex);
    if (!record) return;
    record->recording_read();
    record_read(bytes);
    record->read_recorded(bytes.size());
}

void Conversation::record_read(std::string_view bytes) {
    if (over && !over_ended) {
        const auto end = bytes.find('\n');
        over_scan.feed(bytes.substr(0, end));
        stand_in_for_over();
        if (end != std::string_view::npos) {
            over_ended = true;
            unjudged.append(bytes.substr(end));
        }
        publish_unanswered();
        return;
    }
    unjudged.append(bytes);
    if (!record->append_unjudged(bytes)) publish_unanswered();
}

void Conversation::publish_unanswered() {
    if (!record) return;
    std::string ids;
    std::string_view writing_id;
    for (const auto& [call, id] : unanswered) {
        if (call == writing) {
            writing_id = id;
            continue;
        }
        // Numbered: a frame's call is known by its number, as its id may come again.
        ids += std::to_string(call);
        ids.push_back(' ');
        ids += id;
        ids.push_back('\n');
    }
    const std::size_t before = recorded_ids;
    recorded_ids = ids.size() + (writing_id.empty() ? 0 : writing_id.size() + 1);
    if (awaiting_room && recorded_ids < before) {
        const std::uint64_t one = 1;
        (void)::write(room_fd, &one, sizeof one);
    }
    auto state = writing_state.load();
    record->publish(ids, writing ? state : UnansweredRecord::Mark{}, writing_id, unjudged,
                    over ? std::optional(over_at) : std::nullopt);
    // A mark the writer made while the new half was written may have gone only into the half
    // left behind: once the new one is named, either this load sees it, or the writer's check
    // of the half named comes after and marks the new one itself. It ends only on the mark it
    // last carried, so a stale one never stays.
    for (auto now = writing_state.load(); writing && now != state; now = writing_state.load()) {
        record->mark(now);
        state = now;
    }
}

McpService::McpService(std::shared_ptr<storage::ConnectionManager> manager,
                       std::optional<McpEventSender> events,
                       std::shared_ptr<proposals::ProposalStore> proposals,
                       proposals::HistorySink history)
    : manager_(std::move(manager)),
      events_(std::move(events)),
      proposals_(proposals ? std::move(proposals) : std::make_shared<proposals::ProposalStore>()),
      history_(std::move(history)),
      settings_now_(
          [manager = manager_](const std::string& id) { return manager->settings_generation(id); }),
      shelf_(std::make_shared<server::SessionShelf>(settings_now_)) {}

McpService::~McpService() {
    stop();
}

std::expected<void, std::string> McpService::start(const std::filesystem::path& path) {
    if (running_.load()) return {};
    auto fd = platform::listen_endpoint(path);
    if (!fd) return std::unexpected(fd.error());
    listener_ = *fd;
    path_ = path;
    watch_ = std::make_unique<SocketWatch>([this](const std::shared_ptr<Conversation>& talk,
                                                  std::uint64_t ticket) { hand_on(talk, ticket); });
    next_client_ = 0;  // each run numbers its clients from 1
    running_.store(true);
    proposals_->set_event_sender(events_);
    accept_thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "velmo-mcp");
        accept_loop();
    });
    sweep_thread_ = std::thread([this] { sweep_loop(); });
    lib::log::info("MCP service started");
    return {};
}

void McpService::stop() {
    if (!running_.exchange(false)) return;
    { std::lock_guard lock(sweep_mutex_); }
    sweep_wake_.notify_all();
    if (sweep_thread_.joinable()) sweep_thread_.join();
    proposals_->reject_pending("Velmo stopped the AI service.");
    ::shutdown(listener_, SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
    // A start makes the folder again.
    platform::release_endpoint_folder(path_.parent_path());
    std::list<Client> clients;
    {
        std::lock_guard lock(clients_mutex_);
        for (auto& c : clients_) ::shutdown(c.fd, c.handed.load() ? SHUT_RD : SHUT_RDWR);
        clients.swap(clients_);
    }
    for (auto& c : clients)
        if (c.thread.joinable()) c.thread.join();
    shelf_->take_all().clear();
    watch_.reset();
    proposals_->set_event_sender(std::nullopt);
    lib::log::info("MCP service stopped");
}

void McpService::sweep_loop() {
    constexpr auto kSweepEvery = std::chrono::seconds(30);
    std::unique_lock lock(sweep_mutex_);
    // The first sweep comes as soon as the endpoint serves, then one every period.
    while (running_.load()) {
        proposals_->sweep();
        close_idle_sessions();
        sweep_wake_.wait_for(lock, kSweepEvery, [this] { return !running_.load(); });
    }
}

void McpService::close_idle_sessions() {
    constexpr auto kIdleSession = std::chrono::seconds(60);
    std::vector<std::shared_ptr<server::AiSessionPool>> live;
    {
        std::lock_guard lock(pools_mutex_);
        for (auto it = pools_.begin(); it != pools_.end();) {
            if (auto pool = it->lock()) {
                live.push_back(std::move(pool));
                ++it;
            } else {
                it = pools_.erase(it);
            }
        }
    }
    // A slot whose statement still runs is skipped, never waited for; the closing, which may
    // wait on the network, holds up neither this sweep nor any slot.
    std::vector<std::unique_ptr<db::driver::QuerySession>> idle;
    for (const auto& pool : live)
        for (auto& session : pool->take_idle(kIdleSession, settings_now_))
            idle.push_back(std::move(session));
    for (auto& session : shelf_->take_idle(kIdleSession)) idle.push_back(std::move(session));
    server::close_sessions_in_background(std::move(idle));
}

void McpService::reap_finished() {
    std::list<Client> finished;
    {
        std::lock_guard lock(clients_mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            auto next = std::next(it);
            if (it->done.load()) finished.splice(finished.end(), clients_, it);
            it = next;
        }
    }
    for (auto& c : finished) c.thread.join();
}

void McpService::accept_loop() {
    while (running_.load()) {
        std::string error;
        const int fd = platform::accept_endpoint_client(listener_, &error);
        if (!running_.load()) {
            if (fd >= 0) ::close(fd);
            break;
        }
        if (fd < 0) {
            lib::log::write(lib::log::LogLevel::Warn, "MCP accept failed: " + error);
            // A lasting failure (out of descriptors) must not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        reap_finished();
        std::lock_guard lock(clients_mutex_);
        auto& client = clients_.emplace_back();
        client.fd = fd;
        const auto number = ++next_client_;
        client.thread = std::thread([this, &client, number] { serve_client(client, number); });
    }
}

namespace {

// Pipes refused after they came: the record stays untaken, so the bridge fails what came with
// them.
std::string close_handed(const HandedPipes& pipes) {
    for (const int fd : {pipes.input, pipes.output, pipes.record})
        if (fd >= 0) ::close(fd);
    return "Velmo was stopping";
}

}  // namespace

void McpService::serve_client(Client& client, std::uint64_t number) {
    const int fd = client.fd;
    // No time limit on the hello: a client that sends nothing holds only its own thread, as one
    // that went silent after it would, and the accept loop goes on taking others.
    const auto shook = accept_handshake(fd, can_hand_pipes());
    if (!shook) {
        lib::log::write(lib::log::LogLevel::Warn, "MCP handshake rejected: " + shook.error());
        ::close(fd);
        client.done.store(true);
        return;
    }
    // The tools name the client as initialize named it, so they ask the handler.
    auto handler_ref = std::make_shared<std::weak_ptr<server::McpHandler>>();
    const tools::AiHistory history{history_, [handler_ref] {
                                       auto handler = handler_ref->lock();
                                       return handler ? handler->client().label()
                                                      : std::string("AI");
                                   }};
    read_tools::ReadToolContext context{manager_.get(),
                                        std::make_shared<server::AiSessionPool>(shelf_), history};
    {
        std::lock_guard lock(pools_mutex_);
        pools_.push_back(context.pool);
    }
    auto bodies = read_tools::make_tool_bodies(context);
    const proposals::ChangeContext changes{manager_.get(), proposals_, context.pool, history_,
                                           history.client_label};
    proposals::add_change_tools(bodies, changes);
    commands::add_command_tool(bodies, {manager_.get(), context.pool,
                                        proposals::submit_change(changes), history, events_});
    auto handler = std::make_shared<server::McpHandler>(number, events_, std::move(bodies));
    *handler_ref = handler;

    std::shared_ptr<Conversation> talk;
    if (*shook) {
        // Before the pipes come only the bridge's replay: one initialize and its notification.
        bool initialize = false;
        bool initialized = false;
        auto pipes = receive_pipes(fd, [&](std::string_view line) -> BeforeHandover {
            const Json message = Json::parse(line, nullptr, false);
            const auto method = message.is_object() ? message.find("method") : message.end();
            const bool request = message.is_object() && message.contains("id");
            const bool replay =
                method != message.end() && method->is_string() &&
                (request
                     ? !std::exchange(initialize, true) && *method == "initialize"
                     : !std::exchange(initialized, true) && *method == "notifications/initialized");
            if (!replay) return std::unexpected("a line before the handover is not the replay");
            auto answer = handler->handle_message(message);
            if (!answer) return std::nullopt;
            return compact_json_line(*answer);
        });
        // Handed only once the pipes are here: until then a stop shuts the socket wholly, and
        // one that came meanwhile refuses them.
        if (pipes) {
            std::lock_guard lock(clients_mutex_);
            if (running_.load())
                client.handed.store(true);
            else
                pipes = std::unexpected(close_handed(*pipes));
        }
        if (!pipes) {
            lib::log::write(lib::log::LogLevel::Warn,
                            "MCP client's pipes were refused: " + pipes.error());
            ::close(fd);
            if (handler->client().announced() && events_) events_->send(ClientDisconnected{number});
            client.done.store(true);
            return;
        }
        talk = std::make_shared<Conversation>(*pipes, fd, number);
        talk->read_hook = read_hook;
        talk->unrecorded_read_hook = unrecorded_read_hook;
        talk->mark_hook = mark_hook;
    } else {
        talk = std::make_shared<Conversation>(fd, number);
    }
    talk->pool = context.pool;
    talk->handler = std::move(handler);

    converse(talk);
    // The reading may have gone on on a worker; the conversation ends where its reading ends.
    {
        std::unique_lock lock(talk->end_mutex);
        talk->ended_cv.wait(lock, [&] { return talk->ended; });
    }
    client.done.store(true);
}

void McpService::send_line(Conversation& talk, const Json& answer, std::uint64_t call) {
    // Written once into the line: an answer can be a whole result's size.
    talk.outbox.send(compact_json_line(answer), call);
}

void McpService::converse(const std::shared_ptr<Conversation>& talk) {
    auto& reader = talk->reader;
    std::string line;
    for (;;) {
        const auto status = reader.next(&line);
        if (status == LineReader::Status::TooLong) {
            lib::log::write(lib::log::LogLevel::Warn,
                            fmt::format("MCP client {} sent a line over the limit", talk->number));
            if (const auto id = reader.too_long_id())
                // A call that must be taken always is.
                send_line(*talk, too_long_reply(*id),
                          talk->take_id(*id, std::nullopt, true).value_or(0));
            else
                talk->pass_line();
            continue;
        }
        if (status != LineReader::Status::Line) break;
        // The tool's own line, judged as its bridge judged it before handing it on.
        if (talk->handed()) {
            auto kept = line_as_handed_on(std::move(line));
            if (!kept) {
                talk->pass_line();
                send_line(*talk, parse_error_answer());
                line.clear();
                continue;
            }
            line = std::move(*kept);
        }
        // Nesting past the limit is as unreadable as a syntax error: no value is built of it.
        Json message;
        bool readable = !nests_deeper_than(line);
        try {
            if (readable) message = Json::parse(line);
        } catch (const Json::exception&) {  // a syntax error, or a number out of range
            readable = false;
        }
        if (!readable) {
            talk->pass_line();
            send_line(*talk, parse_error_answer());
            continue;
        }
        const bool is_object = message.is_object();
        const auto method = is_object && message.contains("method") && message["method"].is_string()
                                ? message["method"].get<std::string>()
                                : std::string();
        if (talk->handed()) remember_initialize(*talk, message, method, line);
        // Kept where the bridge finds it until its answer's last byte is written.
        const auto taken = method == "notifications/cancelled"
                               ? (talk->pass_line(), std::optional<std::uint64_t>(0))
                               : talk->take_request(message, line);
        if (!taken) {
            // The pipes go back before the line was judged: it goes with the rest unread.
            reader.put_back(line + '\n');
            break;
        }
        const std::uint64_t call = *taken;
        if (method == "notifications/cancelled") {
            const auto& params = message.value("params", Json::object());
            if (params.is_object() && params.contains("requestId")) {
                std::lock_guard lock(talk->calls_mutex);
                if (auto it = talk->running_calls.find(id_key(params["requestId"]));
                    it != talk->running_calls.end()) {
                    it->second->store(true);
                    server::wake_cancelled(it->second);
                    talk->withdrawn.insert(it->first);
                    // The tool wants no answer: a program that dies now owes it none.
                    talk->unanswered.erase(talk->running_numbers[it->first]);
                    talk->publish_unanswered();
                }
            }
            continue;
        }
        if (method == "tools/call" && message.contains("id")) {
            // Calls run side by side; a cancelled call's answer is not sent.
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            const auto key = id_key(message["id"]);
            bool alone = false;
            {
                std::lock_guard lock(talk->calls_mutex);
                alone = talk->in_flight == 0;
                talk->running_calls[key] = cancel;
                talk->running_numbers[key] = call;
                ++talk->in_flight;
            }
            auto answered = [talk, cancel, key, call](std::optional<Json> answer) {
                bool send = answer && !cancel->load();
                if (answer && !send) {
                    // The end cancels what still runs; rows a call had already read still go,
                    // and only what the end itself stopped is left for the bridge to fail.
                    std::lock_guard lock(talk->calls_mutex);
                    send = talk->ending && !talk->withdrawn.contains(key) && made_whole(*answer);
                }
                if (send) send_line(*talk, *answer, call);
                std::lock_guard lock(talk->calls_mutex);
                talk->withdrawn.erase(key);
                talk->running_calls.erase(key);
                talk->running_numbers.erase(key);
                --talk->in_flight;
                talk->calls_done.notify_all();
            };
            // A read of a client with nothing else under way runs on this thread, with no
            // hand-off; the socket is watched meanwhile, and bytes that come hand the reading
            // on to a worker, so a cancel is still read at once.
            if (alone && is_sql_read(message) && !reader.has_line()) {
                const auto ticket = ++talk->tickets;
                talk->running.store(ticket);
                if (watch_->watch(talk, ticket)) {
                    // The reading is taken back before the answer goes, so the client's next
                    // line finds this thread reading rather than waking a worker; the watch is
                    // let go before the answer too, so that line never wakes the watch for
                    // nothing, nor holds its lock while this thread would let it go.
                    auto here = [this, talk, ticket, thread = std::this_thread::get_id(),
                                 answered = std::move(answered)](std::optional<Json> answer) {
                        const bool mine =
                            std::this_thread::get_id() == thread && take_back(*talk, ticket);
                        if (mine) {
                            talk->taken_back = ticket;
                            watch_->unwatch(talk->fd);
                        }
                        answered(std::move(answer));
                    };
                    server::run_here([&] {
                        talk->handler->handle_message_later(message, cancel, std::move(here));
                    });
                    if (talk->taken_back == ticket) continue;
                    if (take_back(*talk, ticket)) {
                        watch_->unwatch(talk->fd);
                        continue;
                    }
                    return;  // a worker reads on
                }
                talk->running.store(0);
            }
            // Answered by the worker that ran the call: one hand-off from this thread.
            talk->handler->handle_message_later(message, cancel, std::move(answered));
            continue;
        }
        if (auto answer = talk->handler->handle_message(message))
            send_line(*talk, *answer, call);
        else
            talk->answered_nothing(call);
    }
    end_conversation(*talk);
}

bool McpService::take_back(Conversation& talk, std::uint64_t ticket) {
    return talk.running.compare_exchange_strong(ticket, 0);
}

void McpService::hand_on(const std::shared_ptr<Conversation>& talk, std::uint64_t ticket) {
    // Only the run the watch was armed for: a later run keeps its reading and its own watch.
    if (!take_back(*talk, ticket)) return;
    // The client's next message is read even when tool calls fill the pool: its answer may be
    // the refusal, or a cancel that frees a worker.
    server::run_blocking_owed([this, talk] { converse(talk); });
}

void McpService::end_conversation(Conversation& talk) {
    {
        std::unique_lock lock(talk.calls_mutex);
        talk.ending = true;
        for (auto& [key, cancel] : talk.running_calls) {
            cancel->store(true);
            server::wake_cancelled(cancel);
        }
        talk.calls_done.wait(lock, [&] { return talk.in_flight == 0; });
    }
    talk.pool->close_all();
    if (talk.handed()) {
        // Never waits for the tool: what it has not taken goes back to the bridge to write.
        give_back(talk);
    } else {
        talk.outbox.finish();
        ::shutdown(talk.fd, SHUT_RDWR);
        ::close(talk.fd);
    }
    if (!talk.handler->client().announced())
        lib::log::write(lib::log::LogLevel::Warn,
                        "MCP session failed to start: the connection closed before initialize");
    else if (events_)
        events_->send(ClientDisconnected{talk.number});
    lib::log::info(fmt::format("MCP client {} disconnected", talk.number));
    {
        std::lock_guard lock(talk.end_mutex);
        talk.ended = true;
    }
    talk.ended_cv.notify_all();
}

void McpService::remember_initialize(Conversation& talk, const Json& message,
                                     const std::string& method, const std::string& line) {
    if (!message.is_object()) return;
    const auto id = message.find("id");
    if (method == "initialize" && id != message.end() &&
        (id->is_string() || id->is_number_integer()))
        talk.initialize = line;
    if (method == "notifications/initialized" && id == message.end()) talk.initialized = line;
}

void McpService::give_back(Conversation& talk) {
    PipesBack back;
    auto unwritten = talk.outbox.take_unwritten();
    back.output = std::move(unwritten.bytes);
    // Only a stop of the service gives the session back; any other end is the tool's.
    back.session_over = !talk.released.load() || running_.load();
    if (!back.session_over) {
        // The answers given back reach the tool from the bridge; the rest get its error.
        for (const auto call : unwritten.tags) talk.unanswered.erase(call);
        for (const auto& [call, id] : talk.unanswered) {
            back.lost += id;
            back.lost.push_back('\n');
        }
        back.unread = talk.reader.take_unread();
        back.initialize = talk.initialize;
        back.initialized = talk.initialized;
    }
    ::close(talk.fd);
    ::close(talk.output);
    // What the program wrote is the tool's before the bridge writes again.
    send_back_and_close(talk.control, std::move(unwritten.frame), back);
}

SocketWatch::SocketWatch(OnBytes on_bytes)
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      stop_(::eventfd(0, EFD_CLOEXEC)),
      on_bytes_(std::move(on_bytes)) {
    if (epoll_ < 0 || stop_ < 0) return;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.u64 = static_cast<std::uint32_t>(stop_);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop) != 0) return;
    thread_ = std::thread([this] { run(); });
}

SocketWatch::~SocketWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (epoll_ >= 0) ::close(epoll_);
    if (stop_ >= 0) ::close(stop_);
}

bool SocketWatch::watch(const std::shared_ptr<Conversation>& talk, std::uint64_t ticket) {
    if (!thread_.joinable()) return false;
    std::lock_guard lock(mutex_);
    epoll_event readable{};
    // Only bytes to read wake the watch; an event already due is reported at once. The event
    // carries its watch's number, so one reported before an unwatch is not taken for a later
    // watch of the same socket.
    readable.events = EPOLLIN | EPOLLONESHOT;
    const std::uint32_t number = ++watches_;
    readable.data.u64 = (std::uint64_t{number} << 32) | static_cast<std::uint32_t>(talk->fd);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, talk->fd, &readable) != 0) return false;
    // Handed pipes: the bridge's socket ending (a stop of the service) wakes the watch too.
    if (talk->control != talk->fd &&
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, talk->control, &readable) != 0) {
        (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, talk->fd, nullptr);
        return false;
    }
    watched_[talk->fd] = {talk, number, ticket};
    return true;
}

void SocketWatch::forget(std::map<int, Watched>::iterator found) {
    const auto& talk = *found->second.talk;
    (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, talk.fd, nullptr);
    if (talk.control != talk.fd) (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, talk.control, nullptr);
    watched_.erase(found);
}

void SocketWatch::unwatch(int fd) {
    std::lock_guard lock(mutex_);
    if (const auto found = watched_.find(fd); found != watched_.end()) forget(found);
}

void SocketWatch::run() {
    std::array<epoll_event, 16> events{};
    for (;;) {
        // Asleep until a watched client sends bytes or the service stops.
        const int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t data = events[static_cast<std::size_t>(i)].data.u64;
            const auto fd = static_cast<int>(static_cast<std::uint32_t>(data));
            if (fd == stop_) return;
            Watched woken;
            {
                std::lock_guard lock(mutex_);
                const auto found = watched_.find(fd);
                if (found == watched_.end() || found->second.number != data >> 32) continue;
                woken = found->second;
                forget(found);
            }
            if (woken_hook) woken_hook();
            on_bytes_(std::move(woken.talk), woken.ticket);
        }
    }
}

}  // namespace velmo::mcp::endpoint
