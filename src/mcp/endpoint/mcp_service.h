#pragma once

// The program's MCP service: listens on the local endpoint and serves each AI client that passes
// the handshake with its own router, session pool and threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/line_outbox.h"
#include "mcp/endpoint/pipe_handover.h"
#include "mcp/endpoint/request_id_scan.h"
#include "mcp/proposals/change_run.h"
#include "mcp/proposals/proposal_store.h"
#include "mcp/server/events.h"
#include "mcp/server/router.h"
#include "mcp/server/statement_runner.h"
#include "storage/connection_manager.h"

namespace velmo::mcp::endpoint {

// One client's conversation after the handshake, shared by whichever thread reads it now.
struct Conversation {
    Conversation(int socket, std::uint64_t client_number)
        : fd(socket),
          control(socket),
          number(client_number),
          reader(socket, kMessageLineBytes),
          outbox(socket) {}
    // The tool's own pipes, handed over by its bridge, whose socket is then read only for its end.
    Conversation(const HandedPipes& pipes, int socket, std::uint64_t client_number);
    int fd;           // where requests are read
    int control;      // the client's socket: `fd` itself unless the pipes were handed over
    int output = -1;  // handed over: the tool's output
    std::uint64_t number;
    std::shared_ptr<server::McpHandler> handler;
    std::shared_ptr<server::AiSessionPool> pool;
    LineReader reader;  // used by one thread at a time: the one that reads now
    LineOutbox outbox;
    std::mutex calls_mutex;
    std::map<std::string, CancelSignal> running_calls;
    std::map<std::string, std::uint64_t> running_numbers;  // each one's number in `unanswered`
    std::size_t in_flight = 0;  // calls in flight; the conversation ends only when none is left
    std::set<std::string> withdrawn;  // calls the tool cancelled, which get no answer
    bool ending = false;              // the conversation's end cancelled what runs
    std::condition_variable calls_done;
    // While the reading thread runs a read itself: that run's ticket, else 0. Whoever sets it
    // back to 0 reads on: the thread when the run ends, or a worker when bytes came first.
    std::atomic<std::uint64_t> running{0};
    // Atomic: a thread that has just lost the reading still looks at them.
    std::atomic<std::uint64_t> tickets{0};
    std::atomic<std::uint64_t> taken_back{0};  // the last run whose own thread took it back
    std::mutex end_mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    // Handed pipes only. The bridge's socket ended, or the service let the pipes go.
    std::atomic<bool> released{false};
    // Under calls_mutex: the ids of the requests whose answers are not wholly written, in the
    // order they came, for the bridge to fail when the pipes go back, as it failed what it had
    // relayed.
    std::map<std::uint64_t, std::string> unanswered;
    std::uint64_t calls_taken = 0;
    // Under calls_mutex: what was read from the tool and not judged yet, the line being judged
    // first; and whether a line is over the record's room, from `over_at` on the state of the
    // scan for its id standing in for it, followed by its "\n" once its end was read.
    std::string unjudged;
    bool over = false;
    bool over_ended = false;
    std::size_t over_at = 0;
    RequestIdScan over_scan;
    void stand_in_for_over();
    // The same where the bridge finds them should the program die; none when not given.
    std::unique_ptr<UnansweredRecord> record;
    // Handed pipes: the line being judged leaves `unjudged`, a request answered by id going into
    // `unanswered` at once; the number its answer is sent with, 0 when none. A request waits
    // until the record has room for its id; none when the pipes go meanwhile, the line then left
    // unjudged (unless `must_take`: a line over the limit, whose bytes are gone).
    std::optional<std::uint64_t> take_request(const Json& message, std::string_view line);
    std::optional<std::uint64_t> take_id(const Json& id,
                                         std::optional<std::string> as_written = std::nullopt,
                                         bool must_take = false);
    void pass_line();
    // A request taken as `call` that the program answers with nothing is owed nothing.
    void answered_nothing(std::uint64_t call);
    // Handed pipes: how much may be read from the tool now, so that all of it is recorded before
    // it is judged; and the recording of what was read.
    std::size_t room_to_read(std::size_t room);
    void read_from_tool(std::string_view bytes);
    void record_read(std::string_view bytes);  // under calls_mutex: what read_from_tool records
    std::function<void(std::size_t bytes)> read_hook;             // the service's, for tests
    std::function<void(std::size_t bytes)> unrecorded_read_hook;  // the same, for tests
    // The service's, for tests: runs on the writing thread before each mark past an answer's start.
    std::function<void(std::uint64_t call, UnansweredRecord::Writing)> mark_hook;
    // Under calls_mutex: writes `unanswered` and `unjudged` to the record.
    void publish_unanswered();
    // Under calls_mutex, held by `lock`: until `bytes` more of ids fit in the record, or the
    // pipes go (false).
    bool wait_for_id_room(std::unique_lock<std::mutex>& lock, std::size_t bytes);
    std::size_t recorded_ids = 0;  // under calls_mutex: bytes of ids last recorded
    bool awaiting_room = false;    // under calls_mutex: the reading waits on `room_fd`
    int room_fd = -1;              // readable once ids left the record while it waited
    ~Conversation();
    // Under calls_mutex: the line judged leaves `unjudged`.
    void drop_judged();
    // The outbox's word: `call`'s answer may start now (or did not after all), lacks only its
    // last byte, written next, or is written.
    void starting_answer(std::uint64_t call, bool may_start);
    void ending_answer(std::uint64_t call, std::string_view end);
    void answer_written(std::uint64_t call);
    // The call whose answer is being written, kept out of the record's ids, and how far it has
    // gone: changed by the writer alone, `writing` under calls_mutex.
    std::optional<std::uint64_t> writing;
    // Its marks past Cut are made without calls_mutex.
    std::atomic<UnansweredRecord::Mark> writing_state{UnansweredRecord::Mark{}};
    bool mark_writing(std::uint64_t call, UnansweredRecord::Mark state);
    // The tool's latest initialize and initialized, for the bridge's replay when it reconnects.
    std::optional<std::string> initialize;
    std::optional<std::string> initialized;
    bool handed() const { return control != fd; }
};

// Wakes when a client whose reading thread runs a read sends bytes; asleep in epoll otherwise.
// A wake-up names the run its watch was armed for, so one left from an earlier run is known.
class SocketWatch {
  public:
    using OnBytes = std::function<void(std::shared_ptr<Conversation>, std::uint64_t ticket)>;
    explicit SocketWatch(OnBytes on_bytes);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;
    // Watches for the run `ticket`; false when the socket cannot be watched.
    bool watch(const std::shared_ptr<Conversation>& talk, std::uint64_t ticket);
    void unwatch(int fd);
    // Tests only: runs on the watch thread once a wake-up has taken its watch, before it acts.
    std::function<void()> woken_hook;

  private:
    void run();

    int epoll_;
    int stop_;
    OnBytes on_bytes_;
    struct Watched {
        std::shared_ptr<Conversation> talk;
        std::uint32_t number = 0;
        std::uint64_t ticket = 0;
    };
    // Under mutex_: stops watching the descriptors of `found` and lets it go.
    void forget(std::map<int, Watched>::iterator found);
    std::mutex mutex_;
    std::map<int, Watched> watched_;
    std::uint32_t watches_ = 0;  // the number of the last watch
    std::thread thread_;
};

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
    // Tests only: runs once bytes read from a handed-over input are recorded, before they are
    // judged, with their count. Set before start.
    std::function<void(std::size_t bytes)> read_hook;
    // Tests only: the same, run once the bytes are read, before they are recorded.
    std::function<void(std::size_t bytes)> unrecorded_read_hook;
    // Tests only: runs on the thread that writes an answer to a handed-over output before each
    // mark of how far it has gone past its start. Set before start.
    std::function<void(std::uint64_t call, UnansweredRecord::Writing)> mark_hook;

  private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        // Its pipes were handed over: only the socket's reading is shut on stop, so that what
        // the bridge needs can still be given back.
        std::atomic<bool> handed{false};
    };
    void accept_loop();
    void serve_client(Client& client, std::uint64_t number);
    // Reads and answers the client's lines until it goes, or until a worker reads on.
    void converse(const std::shared_ptr<Conversation>& talk);
    // Bytes came while the reading thread ran the read `ticket`: a worker reads on, unless that
    // run has already ended.
    void hand_on(const std::shared_ptr<Conversation>& talk, std::uint64_t ticket);
    // Ends the run `ticket` for whoever reads on next: its own thread (which then unwatches the
    // socket) or a worker; false when the run has already ended.
    bool take_back(Conversation& talk, std::uint64_t ticket);
    void end_conversation(Conversation& talk);
    // Handed pipes: lets them go and tells the bridge how the session ended.
    void give_back(Conversation& talk);
    static void remember_initialize(Conversation& talk, const Json& message,
                                    const std::string& method, const std::string& line);
    static void send_line(Conversation& talk, const Json& answer, std::uint64_t call = 0);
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
    std::unique_ptr<SocketWatch> watch_;
    // A session kept under older settings of its connection is closed by the next sweep.
    server::SettingsNow settings_now_;
    // The sessions clients left for the next ones, closed by the idle sweep and by a stop.
    std::shared_ptr<server::SessionShelf> shelf_;
};

}  // namespace velmo::mcp::endpoint
