// `velmo --mcp` as a real process: a lost connection with requests in flight, reconnecting with
// the tool's own initialize, the launch lock, and starting the real program.

#include "mcp/support/bridge_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "engine_wiring/engine_openers.h"
#include "lib/channel.h"
#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/mcp_service.h"
#include "mcp/endpoint/pipe_handover.h"
#include "mcp/server/events.h"
#include "mcp/support/deep_json.h"
#include "mcp/support/service_events.h"
#include "platform/credential_store.h"
#include "platform/local_endpoint.h"
#include "storage/temp_folder.h"
#include "support/ignored_sigpipe.h"

extern char** environ;

namespace velmo::mcp::bridge {
namespace {

namespace fs = std::filesystem;
using testing::BridgeProcess;

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bridge test","version":"1"}}})";
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
constexpr const char* kSlow =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000000) "
    "SELECT count(*) FROM n";

std::string tool_call(int id, const std::string& connection, const std::string& sql) {
    return compact_json(Json{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"method", "tools/call"},
        {"params",
         {{"name", "run_select"}, {"arguments", {{"connection_id", connection}, {"sql", sql}}}}}});
}

// A client of the program's own socket, as a bridge that relays is, to compare answers with.
struct DirectClient {
    explicit DirectClient(const fs::path& socket_path) {
        auto connected = platform::connect_endpoint(socket_path);
        EXPECT_TRUE(connected) << connected.error();
        if (!connected) return;
        fd = *connected;
        EXPECT_TRUE(endpoint::client_handshake(fd));
        reader = std::make_unique<endpoint::LineReader>(fd, endpoint::kNoLineLimit);
    }
    ~DirectClient() {
        if (fd >= 0) ::close(fd);
    }
    DirectClient(const DirectClient&) = delete;
    DirectClient& operator=(const DirectClient&) = delete;
    // The program's answer to `line`.
    std::string answer(const std::string& line) {
        EXPECT_TRUE(endpoint::write_all(fd, line + "\n"));
        std::string answer;
        return reader->next(&answer) == endpoint::LineReader::Status::Line ? answer : "<end>";
    }
    int fd = -1;
    std::unique_ptr<endpoint::LineReader> reader;
};

class BridgeProcessTest : public ::testing::Test {
  protected:
    BridgeProcessTest() {
        for (const char* name : {"data", "state", "config", "run"}) {
            fs::create_directories(folder / name);
            ::chmod((folder / name).c_str(), 0700);
        }
        data = folder / "data" / "Velmo";
        fs::create_directories(data);
        socket_path = folder / "run" / "velmo" / ("mcp-" + std::to_string(::getuid()) + ".sock");
        sqlite3* db = nullptr;
        sqlite3_open((folder / "lite.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (42)", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
        Json connections = Json::array();
        for (const char* id : {"lite", "lite2"})
            connections.push_back(Json{{"id", id},
                                       {"name", id},
                                       {"kind", "sqlite"},
                                       {"path", (folder / "lite.db").string()},
                                       {"host", ""},
                                       {"port", 0},
                                       {"user", ""},
                                       {"ai_access", "read_only"}});
        std::ofstream(data / "connections.json") << connections.dump();
        set_mcp(true);
        environment = {"XDG_DATA_HOME=" + (folder / "data").string(),
                       "XDG_STATE_HOME=" + (folder / "state").string(),
                       "XDG_CONFIG_HOME=" + (folder / "config").string(),
                       "XDG_RUNTIME_DIR=" + (folder / "run").string(), "QT_QPA_PLATFORM=offscreen"};
    }
    ~BridgeProcessTest() override {
        if (service) service->stop();
        stop_started_programs();
    }

    void set_mcp(bool enabled) {
        std::ofstream(data / "preferences.json")
            << Json{{"mcp", {{"enabled", enabled}, {"max_rows", 200}, {"timeout_secs", 30}}}}
                   .dump();
    }

    // The program's side inside the test: the endpoint over the same connection file.
    using MarkHook = std::function<void(std::uint64_t, endpoint::UnansweredRecord::Writing)>;
    using ReadHook = std::function<void(std::size_t)>;
    void start_service(ReadHook read_hook = {}, MarkHook mark_hook = {},
                       ReadHook unrecorded_read_hook = {}) {
        storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        auto manager = std::make_shared<storage::ConnectionManager>(data / "connections.json",
                                                                    std::move(services));
        auto [sender, receiver] = lib::make_channel<McpEvent>();
        events.emplace(std::move(receiver));
        service = std::make_unique<endpoint::McpService>(manager, std::move(sender));
        service->read_hook = std::move(read_hook);
        service->mark_hook = std::move(mark_hook);
        service->unrecorded_read_hook = std::move(unrecorded_read_hook);
        auto started = service->start(socket_path);
        ASSERT_TRUE(started) << started.error();
    }

    void write_lock(std::chrono::seconds age) {
        const fs::path lock = data / "mcp-launch.lock";
        std::ofstream{lock};
        fs::last_write_time(lock, fs::file_time_type::clock::now() - age);
    }

    // Programs the bridges started for this test: our executable without --mcp whose environment
    // names this test's folder.
    std::vector<pid_t> started_programs() {
        std::vector<pid_t> out;
        const std::string marker = "XDG_DATA_HOME=" + (folder / "data").string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream environ_file(entry.path() / "environ");
            const std::string env((std::istreambuf_iterator<char>(environ_file)), {});
            if (env.find(marker + '\0') == std::string::npos) continue;
            std::ifstream cmdline_file(entry.path() / "cmdline");
            const std::string cmdline((std::istreambuf_iterator<char>(cmdline_file)), {});
            if (cmdline.find("--mcp") != std::string::npos) continue;
            std::error_code unreadable;
            if (fs::read_symlink(entry.path() / "exe", unreadable) != fs::path(VELMO_EXECUTABLE))
                continue;
            out.push_back(static_cast<pid_t>(std::stoi(name)));
        }
        return out;
    }
    // Not our children: each is waited for through a descriptor of its process, readable once
    // it has ended.
    void stop_started_programs() {
        for (pid_t pid : started_programs()) {
            const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            ::kill(pid, SIGTERM);
            if (ended < 0) continue;  // already gone
            pollfd woken{ended, POLLIN, 0};
            (void)::poll(&woken, 1, 5000);
            ::close(ended);
        }
    }

    // The test's own program in place of Velmo's, listening where the bridge connects.
    std::expected<int, std::string> listen_as_program() {
        fs::create_directories(socket_path.parent_path());
        ::chmod(socket_path.parent_path().c_str(), 0700);
        return platform::listen_endpoint(socket_path);
    }
    // Takes the pipes of the first bridge that comes, does `with` with them, and ends without a
    // word.
    // A program's death, as the tool's pipes see it.
    static void close_pipes(const endpoint::HandedPipes& pipes) {
        ::close(pipes.input);
        ::close(pipes.output);
    }
    // `with` is given the pipes and the bridge's socket, which is closed after it.
    static std::thread take_pipes_once(int listener,
                                       std::function<void(endpoint::HandedPipes&, int)> with) {
        return std::thread([listener, with = std::move(with)] {
            std::string error;
            const int fd = platform::accept_endpoint_client(listener, &error);
            const auto shook = endpoint::accept_handshake(fd, true);
            ASSERT_TRUE(shook && *shook);
            auto pipes = endpoint::receive_pipes(fd, [](std::string_view) { return std::nullopt; });
            ASSERT_TRUE(pipes) << pipes.error();
            with(*pipes, fd);
            ::close(fd);
        });
    }
    // The stand-in program refuses the pipes `bridge` hands over with its first call, a ping of
    // id "r".
    static void refuse_first_handover(int listener, BridgeProcess& bridge) {
        std::thread program = take_pipes_once(listener, [](endpoint::HandedPipes& pipes, int) {
            for (const int handed : {pipes.input, pipes.output, pipes.record}) ::close(handed);
        });
        bridge.send(R"({"jsonrpc":"2.0","id":"r","method":"ping"})");
        program.join();
    }
    // With the program gone, the bridge answers a ping itself and ends with 0.
    void expect_offline_after(BridgeProcess& bridge) {
        ::unlink(socket_path.c_str());
        bridge.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
        EXPECT_EQ(Json::parse(bridge.next(), nullptr, false)["id"], "p");
        EXPECT_EQ(bridge.finish(), 0);
    }

    // The program as a process of its own, its service started with these hooks and listening
    // once this returns.
    pid_t fork_program(ReadHook read_hook, MarkHook mark_hook = {},
                       ReadHook unrecorded_read_hook = {}) {
        int started[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const pid_t program = ::fork();
        EXPECT_GE(program, 0);
        if (program != 0) {
            ::close(started[1]);
            char byte = 0;
            EXPECT_EQ(::read(started[0], &byte, 1), 1) << "the program did not start";
            ::close(started[0]);
            return program;
        }
        start_service(std::move(read_hook), std::move(mark_hook), std::move(unrecorded_read_hook));
        if (!service || !service->is_running()) ::_exit(1);
        (void)::write(started[1], "s", 1);
        for (;;) ::pause();
    }
    // The program stops itself once it has read `most` bytes of the tool's input, before it
    // judges them.
    pid_t fork_program_stopping_after(std::size_t most) {
        return fork_program([read = std::size_t{0}, most](std::size_t bytes) mutable {
            if ((read += bytes) >= most) ::raise(SIGSTOP);
        });
    }
    // Kills `program` once it has stopped itself.
    static void kill_once_stopped(pid_t program) {
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, WUNTRACED), program);
        ASSERT_TRUE(WIFSTOPPED(status));
        ASSERT_EQ(::kill(program, SIGKILL), 0);
        ASSERT_EQ(::waitpid(program, &status, 0), program);
    }
    // A stand-in program takes the pipes, does `dies` with them and its socket and dies; the tool
    // then gets `replies`, and the bridge goes on without the program.
    void expect_after_death(std::function<void(endpoint::HandedPipes&, int)> dies,
                            const std::vector<std::string>& replies) {
        const auto listener = listen_as_program();
        ASSERT_TRUE(listener) << listener.error();
        std::thread program =
            take_pipes_once(*listener, [&](endpoint::HandedPipes& pipes, int socket) {
                dies(pipes, socket);
                close_pipes(pipes);
            });
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        program.join();
        for (const auto& reply : replies) EXPECT_EQ(bridge.next(), reply);
        ::close(*listener);
        expect_offline_after(bridge);
    }
    // The program's answer `bytes` to its call numbered `call`, as it hands it to the bridge.
    static std::string frame(const std::string& bytes, std::uint64_t call) {
        return R"({"out":)" + std::to_string(bytes.size()) + R"(,"call":)" + std::to_string(call) +
               "}\n" + bytes;
    }
    static std::string lost_reply(const std::string& id) {
        return R"({"jsonrpc":"2.0","id":)" + id +
               R"(,"error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})";
    }

    storage::testing::TempFolder folder;
    fs::path data;
    fs::path socket_path;
    std::vector<std::string> environment;
    std::optional<lib::Receiver<McpEvent>> events;
    std::unique_ptr<endpoint::McpService> service;
};

Json parsed(const std::string& line) {
    return Json::parse(line, nullptr, false);
}

TEST_F(BridgeProcessTest, ALostConnectionFailsWhatIsPendingAndTheNextCallReplaysInitialize) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["result"]["protocolVersion"], "2025-06-18");
    bridge.send(kInitialized);
    bridge.send(tool_call(2, "lite", kSlow));
    bridge.send(tool_call(3, "lite2", kSlow));
    testing::wait_until_running(*events, {"lite", "lite2"});
    auto stopped = std::async(std::launch::async, [&] { service->stop(); });
    for (int id : {2, 3}) {
        const Json error = parsed(bridge.next());
        EXPECT_EQ(error["id"], id);
        EXPECT_EQ(error["error"]["message"],
                  "Velmo closed the connection (MCP was turned off or Velmo quit). Try again.");
    }
    stopped.get();
    start_service();
    // The next call reconnects; the program sees the tool's initialize first, and its answer to
    // that replay never reaches the tool.
    bridge.send(tool_call(4, "lite", "SELECT v FROM t"));
    const Json answer = parsed(bridge.next());
    EXPECT_EQ(answer["id"], 4);
    EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
    EXPECT_EQ(bridge.finish(), 0);
}

TEST_F(BridgeProcessTest, ALostConnectionFailsOnlyWhatTheProgramTookAsRequestsUnderTheirIds) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["id"], 1);
    bridge.send(kInitialized);
    const auto slow_call = [](const std::string& id, const std::string& connection) {
        std::string line = tool_call(0, connection, kSlow);
        return line.replace(line.find(R"("id":0)"), 6, R"("id":)" + id);
    };
    // Still running when the connection goes: their errors carry the ids as written.
    const std::vector<std::pair<std::string, std::string>> waited = {
        {R"("\u0061b")", "lite"}, {"18446744073709551615", "lite2"}};
    for (const auto& [id, connection] : waited) bridge.send(slow_call(id, connection));
    // Refused by the program at once, with an id of null; nothing waits on them.
    const char* const refused[] = {
        "1.5", "1e2", "123456789012345678901234567890", "null", "true", "[1]", R"({"a":1})"};
    for (const std::string id : refused) bridge.send(slow_call(id, "lite"));
    for (const std::string id : refused) {
        const Json answer = parsed(bridge.next());
        EXPECT_TRUE(answer["id"].is_null()) << id;
        EXPECT_EQ(answer["error"]["code"], -32600) << id;
    }
    auto stopped = std::async(std::launch::async, [&] { service->stop(); });
    for (const auto& [id, connection] : waited)
        EXPECT_EQ(
            bridge.next(),
            R"({"jsonrpc":"2.0","id":)" + id +
                R"(,"error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})");
    stopped.get();
    // With no program the bridge answers a ping itself: no other error came before it.
    bridge.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    EXPECT_EQ(parsed(bridge.next())["id"], "p");
    // And refuses, as the program would, a call it cannot answer under its id.
    bridge.send(slow_call("1.5", "lite"));
    EXPECT_EQ(bridge.next(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
    EXPECT_EQ(bridge.finish(), 0);
}

TEST_F(BridgeProcessTest, ALineNestedPastTheLimitIsAnsweredAsUnreadableAndTheBridgeGoesOn) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["id"], 1);
    bridge.send(kInitialized);
    int call = 100;
    for (const auto& c : testing::deep_lines()) {
        SCOPED_TRACE(c.what);
        bridge.send(c.line);
        const std::string answer = bridge.next();
        if (c.refused)
            EXPECT_EQ(answer, testing::kParseErrorLine);
        else
            EXPECT_EQ(parsed(answer)["id"], 1) << answer.substr(0, 200);
        bridge.send(tool_call(++call, "lite", "SELECT v FROM t"));
        const Json next = parsed(bridge.next());
        EXPECT_EQ(next["id"], call);
        EXPECT_EQ(next["result"]["isError"], false) << next.dump().substr(0, 200);
    }
    EXPECT_EQ(bridge.finish(), 0);
}

// A program's side that shakes hands and answers every line with `reply` of it, by default the
// line itself as it came.
class EchoPeer {
  public:
    using Reply = std::function<std::string(const std::string&)>;
    explicit EchoPeer(
        const fs::path& socket_path, Reply reply = [](const std::string& line) { return line; })
        : reply_(std::move(reply)) {
        fs::create_directories(socket_path.parent_path());
        ::chmod(socket_path.parent_path().c_str(), 0700);
        auto listener = platform::listen_endpoint(socket_path);
        EXPECT_TRUE(listener) << listener.error();
        listener_ = listener ? *listener : -1;
        thread_ = std::thread([this] {
            std::string error;
            const int fd = platform::accept_endpoint_client(listener_, &error);
            if (fd < 0 || !endpoint::accept_handshake(fd)) return;
            endpoint::LineReader reader(fd, endpoint::kNoLineLimit);
            std::string line;
            while (reader.next(&line) == endpoint::LineReader::Status::Line)
                if (!endpoint::write_all(fd, reply_(line) + "\n")) break;
            ::close(fd);
        });
    }
    ~EchoPeer() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that no bridge came to
        thread_.join();
        ::close(listener_);
    }

  private:
    Reply reply_;
    int listener_ = -1;
    std::thread thread_;
};

// The program's answers reach the tool as the bridge hands lines on, whether it writes them from
// its reading or from a copy: a carriage return before the line feed is dropped, and each answer
// takes its request off the pending list, so a line that is not UTF-8 fails only the request still
// waiting.
TEST_F(BridgeProcessTest, TheProgramsAnswersAreHandedOnAndTakeTheirRequestsOffThePendingList) {
    const auto answer = [](int id) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"v":"\"é\""}})";
    };
    EchoPeer peer(socket_path, [&](const std::string& line) {
        const int id = parsed(line)["id"].get<int>();
        if (id == 1) return answer(id) + "\r";
        if (id == 3) return std::string(R"({"jsonrpc":"2.0","id":3,"result":")") + "\xff\"}";
        return answer(id);
    });
    BridgeProcess bridge(environment);
    const auto request = [](int id) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
    };
    bridge.send(request(1));
    EXPECT_EQ(bridge.next(), answer(1));
    bridge.send(request(2));
    EXPECT_EQ(bridge.next(), answer(2));
    bridge.send(request(3));
    const Json lost = parsed(bridge.next());
    EXPECT_EQ(lost["id"], 3);
    EXPECT_NE(lost["error"]["message"].get<std::string>().find("closed the connection"),
              std::string::npos)
        << lost.dump();
    // Nothing else was waiting, so nothing else is failed.
    bridge.end_input();
    EXPECT_EQ(bridge.next(), "<end>");
    EXPECT_EQ(bridge.finish(), 0);
}

// Lines of any length go through the bridge byte for byte both ways: to the program and back.
TEST_F(BridgeProcessTest, LinesOfAnyLengthPassThroughByteForByteBothWays) {
    constexpr std::size_t KiB = 1024;
    std::optional<EchoPeer> peer(std::in_place, socket_path);
    std::optional<BridgeProcess> bridge(std::in_place, environment);
    std::size_t seed = 1;
    for (const std::size_t length : {64 * KiB, 128 * KiB - 40, 128 * KiB + 1, std::size_t{200'250},
                                     1024 * KiB, 16 * 1024 * KiB + 1, 64 * 1024 * KiB}) {
        // Two-byte characters among ASCII: a read that ends inside one must not harm it.
        std::string value;
        value.reserve(length);
        while (value.size() < length) {
            value +=
                (++seed % 5 == 0) ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + seed % 26));
        }
        const std::string line =
            R"({"jsonrpc":"2.0","method":"notifications/message","params":{"v":")" + value + "\"}}";
        bridge->send(line);
        const std::string back = bridge->next();
        ASSERT_EQ(back.size(), line.size()) << "length " << length;
        EXPECT_TRUE(back == line) << "length " << length << ": differs from byte "
                                  << (std::mismatch(back.begin(), back.end(), line.begin()).first -
                                      back.begin());
    }
    EXPECT_EQ(bridge->finish(), 0);
}

// The program's own answer of a read larger than 128 KiB reaches the tool whole.
TEST_F(BridgeProcessTest, ALargeAnswerOfTheProgramReachesTheToolWhole) {
    sqlite3* db = nullptr;
    sqlite3_open((folder / "lite.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE big (id INTEGER, v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                 "ALL SELECT i + 1 FROM n WHERE i < 60) INSERT INTO big SELECT i, "
                 "printf('%.*c', 4000, char(97 + i % 26)) FROM n",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["result"]["protocolVersion"], "2025-06-18");
    bridge.send(kInitialized);
    bridge.send(tool_call(2, "lite", "SELECT id, v FROM big ORDER BY id"));
    const std::string line = bridge.next();
    EXPECT_GT(line.size(), 200'000u);
    EXPECT_EQ(line.find('\0'), std::string::npos);
    const Json answer = parsed(line);
    ASSERT_FALSE(answer.is_discarded()) << line.substr(0, 200);
    EXPECT_EQ(answer["id"], 2);
    EXPECT_EQ(answer["result"]["isError"], false);
    const std::string text = answer["result"]["content"][0]["text"].get<std::string>();
    for (int id : {1, 30, 60})
        EXPECT_NE(text.find(std::string(4000, static_cast<char>('a' + id % 26))), std::string::npos)
            << id;
    EXPECT_EQ(bridge.finish(), 0);
}

// Ten thousand requests in one write, read back only once the write is done, or read slowly: the
// bridge and the program copy both ways at once and every request gets its answer.
TEST_F(BridgeProcessTest, ManyRequestsInOneWriteAreAllAnsweredWhateverPaceTheToolReadsAt) {
    constexpr int kRequests = 10'000;
    // A bridge ended for not answering fails the write that waits on it, not the whole test.
    const test::IgnoredSigpipe ignored;
    start_service();
    std::string requests;
    for (int id = 2; id < 2 + kRequests; ++id) {
        if (id % 2500 == 0)
            requests += tool_call(id, "lite", "SELECT v FROM t");
        else
            requests += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                        (id % 1000 == 0 ? "tools/list" : "ping") + "\"}";
        if (id + 1 < 2 + kRequests) requests += "\n";
    }
    for (const bool slow : {false, true}) {
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        ASSERT_EQ(parsed(bridge.next())["result"]["protocolVersion"], "2025-06-18");
        bridge.send(kInitialized);
        auto written = std::async(std::launch::async, [&] { bridge.send(requests); });
        if (!slow && written.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            bridge.kill();
            written.get();
            FAIL() << "the bridge stopped reading the tool's requests";
        }
        std::set<int> answered;
        for (int i = 0; i < kRequests; ++i) {
            const Json answer = parsed(bridge.next());
            if (!answer.contains("result")) {
                bridge.kill();
                written.get();
                FAIL() << "slow " << slow << ", after " << i << " answers: " << answer.dump();
            }
            answered.insert(answer["id"].get<int>());
            // A tool that takes its time over what it reads.
            if (slow && i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        written.get();
        EXPECT_EQ(answered.size(), std::size_t{kRequests}) << "slow " << slow;
        EXPECT_EQ(bridge.finish(), 0);
    }
}

// A request over the program's message limit gets the program's error for its own id, not the
// lost-connection message, and the tool's next call is answered.
TEST_F(BridgeProcessTest, ARequestOverTheMessageLimitIsAnsweredWithItsError) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    ASSERT_EQ(parsed(bridge.next())["result"]["protocolVersion"], "2025-06-18");
    bridge.send(kInitialized);
    bridge.send(tool_call(2, "lite", "SELECT '" + std::string(17 * 1024 * 1024, 'x') + "'"));
    const Json error = parsed(bridge.next());
    EXPECT_EQ(error["id"], 2);
    EXPECT_EQ(error["error"]["message"],
              "Request too large: Velmo reads messages of at most 16 MiB.");
    bridge.send(tool_call(3, "lite", "SELECT v FROM t"));
    const Json answer = parsed(bridge.next());
    EXPECT_EQ(answer["id"], 3);
    EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
    EXPECT_EQ(bridge.finish(), 0);
}

// A line over the message limit is judged by its size as read before anything else, nested past
// the depth limit, holding a byte that is not UTF-8 or over only by a CRLF's carriage return:
// the bridge answers it as the program itself does when it is sent straight to the program's
// socket, and both go on; so too a short line that is not UTF-8.
TEST_F(BridgeProcessTest, ALineOverTheMessageLimitGetsTheProgramsOwnAnswerThroughTheBridge) {
    start_service();
    DirectClient client(socket_path);
    ASSERT_GE(client.fd, 0);
    const int direct = client.fd;
    const auto direct_answer = [&](const std::string& line) { return client.answer(line); };
    ASSERT_EQ(parsed(direct_answer(kInitialize))["id"], 1);
    ASSERT_TRUE(endpoint::write_all(direct, std::string(kInitialized) + "\n"));
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    ASSERT_EQ(parsed(bridge.next())["result"]["protocolVersion"], "2025-06-18");
    bridge.send(kInitialized);

    const std::size_t over = endpoint::kMessageLineBytes + 1;
    const std::string deep = std::string(over, '[') + std::string(over, ']');
    const std::string filler = std::string(over, 'x');
    const auto call = [](const std::string& id, const std::string& extra) {
        return R"({"jsonrpc":"2.0","id":)" + id +
               R"(,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":"SELECT 1"},"x":)" +
               extra + "}}";
    };
    constexpr const char* kTooLarge = "Request too large: Velmo reads messages of at most 16 MiB.";
    struct Case {
        const char* what;
        std::string line;
        const char* id;  // the answer's id as compact JSON; none: no answer at all
        const char* message = kTooLarge;
    };
    // Exactly at the limit, and over it by the carriage return of a CRLF line end.
    const std::string at_limit = [&] {
        const std::string line = call("8", R"("")");
        return call("8", '"' + std::string(endpoint::kMessageLineBytes - line.size(), 'x') + '"');
    }();
    ASSERT_EQ(at_limit.size(), endpoint::kMessageLineBytes);
    const Case cases[] = {
        {"nested too deep, an integer id", call("5", deep), "5"},
        {"nested too deep, a text id", call(R"("big")", deep), R"("big")"},
        {"nested too deep in the id itself", call(deep, "1"), "null"},
        {"nested too deep, a notification",
         R"({"jsonrpc":"2.0","method":"notifications/message","params":)" + deep + "}", nullptr},
        {"nested too deep at the top", deep, nullptr},
        {"flat", call("6", '"' + filler + '"'), "6"},
        {"flat, a byte that is not UTF-8", call("7", '"' + filler + "\xff\""), "7"},
        {"the limit and a carriage return", at_limit + '\r', "8"},
        {"short, a byte that is not UTF-8",
         std::string(R"({"jsonrpc":"2.0","id":9,"method":"ping)") + "\xff\"}", "null",
         "Parse error"},
    };
    std::vector<std::string> program_answers;
    int ping = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.send(c.line);
        // A ping after each line: a line with no answer is passed over and the ping answered.
        const std::string ping_line =
            R"({"jsonrpc":"2.0","id":)" + std::to_string(++ping) + R"(,"method":"ping"})";
        bridge.send(ping_line);
        if (c.id) {
            const std::string through_bridge = bridge.next();
            const std::string from_program = direct_answer(c.line);
            EXPECT_EQ(through_bridge, from_program);
            program_answers.push_back(from_program);
            const Json answer = parsed(through_bridge);
            EXPECT_EQ(compact_json(answer["id"]), c.id) << through_bridge.substr(0, 200);
            EXPECT_EQ(answer["error"]["message"], c.message);
        } else {
            EXPECT_TRUE(endpoint::write_all(direct, c.line + "\n"));
        }
        EXPECT_EQ(parsed(bridge.next())["id"], ping);
        EXPECT_EQ(parsed(direct_answer(ping_line))["id"], ping);
    }
    EXPECT_EQ(bridge.finish(), 0);

    // With no program running the bridge gives the same answers itself, starting nothing.
    service->stop();
    BridgeProcess alone(environment);
    auto answer = program_answers.begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alone.send(c.line);
        if (c.id) {
            EXPECT_EQ(alone.next(), *answer++);
        }
    }
    alone.send(kInitialize);
    EXPECT_EQ(parsed(alone.next())["id"], 1);
    EXPECT_TRUE(started_programs().empty());
    EXPECT_EQ(alone.finish(), 0);
}

TEST_F(BridgeProcessTest, AFreshLockLeavesTheStartToAnotherBridge) {
    write_lock(std::chrono::seconds(10));
    BridgeProcess bridge(environment);
    bridge.send(tool_call(1, "lite", "SELECT v FROM t"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(started_programs().empty()) << "a fresh lock starts nothing";
    start_service();
    const Json answer = parsed(bridge.next());
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
    EXPECT_FALSE(fs::exists(data / "mcp-launch.lock")) << "the bridge that connects removes it";
}

TEST_F(BridgeProcessTest, AStaleLockIsReplacedAndTheProgramStarted) {
    write_lock(std::chrono::seconds(45));
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["result"]["protocolVersion"], "2025-06-18") << "offline";
    bridge.send(kInitialized);
    bridge.send(tool_call(2, "lite", "SELECT v FROM t"));
    const Json answer = parsed(bridge.next());
    EXPECT_EQ(answer["id"], 2);
    EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
    EXPECT_EQ(started_programs().size(), 1u);
    EXPECT_FALSE(fs::exists(data / "mcp-launch.lock"));
}

TEST_F(BridgeProcessTest, TwoBridgesAtOnceStartOneProgram) {
    BridgeProcess first(environment);
    BridgeProcess second(environment);
    first.send(tool_call(1, "lite", "SELECT v FROM t"));
    second.send(tool_call(1, "lite2", "SELECT v FROM t"));
    for (BridgeProcess* bridge : {&first, &second}) {
        const Json answer = parsed(bridge->next());
        EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
    }
    EXPECT_EQ(started_programs().size(), 1u);
}

TEST_F(BridgeProcessTest, WithAiToolsOffNothingStarts) {
    set_mcp(false);
    BridgeProcess bridge(environment);
    bridge.send(tool_call(9, "lite", "SELECT v FROM t"));
    EXPECT_EQ(bridge.next(),
              R"({"jsonrpc":"2.0","id":9,"error":{"code":-32000,"message":"MCP is turned off in )"
              R"(Velmo. Turn it on in Settings → MCP and try again."}})");
    EXPECT_TRUE(started_programs().empty());
    EXPECT_EQ(bridge.finish(), 0);
}

// A client disconnection the service tells of, within a minute.
bool told_disconnected(lib::Receiver<McpEvent>& events) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        auto event = events.receive_for(left);
        if (!event) return false;
        if (std::holds_alternative<ClientDisconnected>(*event)) return true;
    }
}

// Each tool's own pipes are read and answered by the program: with every bridge stopped, each
// tool still gets its answers, each the very bytes the program gives a client of its socket.
TEST_F(BridgeProcessTest, EachToolIsAnsweredOnItsOwnPipesWhileItsBridgeWaits) {
    start_service();
    DirectClient client(socket_path);
    ASSERT_GE(client.fd, 0);
    const auto direct_answer = [&](const std::string& line) { return client.answer(line); };
    const std::string initialize_answer = direct_answer(kInitialize);
    const std::vector<std::string> requests = {
        tool_call(2, "lite", "SELECT v, 'é\"\\' AS t FROM t"),
        R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})", "{\"jsonrpc\":\"2.0\",\"id\":3}\r",
        tool_call(4, "lite2", "SELECT v FROM t WHERE v < 0")};
    std::vector<std::string> expected;
    for (const auto& request : requests) expected.push_back(direct_answer(request));

    std::vector<std::unique_ptr<BridgeProcess>> bridges;
    for (int tool = 0; tool < 2; ++tool) {
        auto& bridge = *bridges.emplace_back(std::make_unique<BridgeProcess>(environment));
        bridge.send(kInitialize);
        ASSERT_EQ(bridge.next(), initialize_answer);
        bridge.send(kInitialized);
    }
    for (auto& bridge : bridges) ASSERT_EQ(::kill(bridge->pid(), SIGSTOP), 0);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        for (auto& bridge : bridges) bridge->send(requests[i]);
        for (auto& bridge : bridges) EXPECT_EQ(bridge->next(), expected[i]) << requests[i];
    }
    for (auto& bridge : bridges) {
        ::kill(bridge->pid(), SIGCONT);
        EXPECT_EQ(bridge->finish(), 0);
    }
}

// Whether a program started now, as the desktop program starts its helpers, ignores SIGPIPE.
bool sigpipe_ignored_in_child() {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string exe = "/bin/cat";
    std::string status = "/proc/self/status";
    char* argv[] = {exe.data(), status.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char room[4096];
    for (ssize_t got; (got = ::read(out[0], room, sizeof room)) > 0;)
        text.append(room, static_cast<std::size_t>(got));
    ::close(out[0]);
    int exit_status = 0;
    ::waitpid(pid, &exit_status, 0);
    const auto at = text.find("SigIgn:");
    EXPECT_NE(at, std::string::npos);
    const auto ignored = std::stoull(text.substr(at + 7), nullptr, 16);
    return (ignored & (1ULL << (SIGPIPE - 1))) != 0;
}

// The tool's session ends as it did when the bridge read and wrote for it: when the tool closes
// its input, a call still running gets no answer, or when it stops reading, the program fails
// the write (it is not ended by a signal); either way the bridge ends with 0.
TEST_F(BridgeProcessTest, TheSessionEndsWhenTheToolClosesEitherPipe) {
    start_service();
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input closed" : "output closed");
        testing::forget_events(*events);
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        ASSERT_EQ(parsed(bridge.next())["id"], 1);
        bridge.send(kInitialized);
        if (input) {
            bridge.send(tool_call(2, "lite", kSlow));
            testing::wait_until_running(*events, {"lite"});
            bridge.end_input();
            EXPECT_EQ(bridge.next(), "<end>");
        } else {
            bridge.close_output();
            bridge.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
        }
        EXPECT_EQ(bridge.finish(), 0);
        EXPECT_TRUE(told_disconnected(*events));
    }
    // The failed write left SIGPIPE's handling as it was: a program started now has it too.
    EXPECT_FALSE(sigpipe_ignored_in_child());
    // The service goes on serving.
    BridgeProcess next(environment);
    next.send(tool_call(3, "lite", "SELECT v FROM t"));
    EXPECT_EQ(parsed(next.next())["result"]["isError"], false);
    EXPECT_EQ(next.finish(), 0);
}

// A call's big answer: more than the tool's pipe holds.
std::string big_call(int id, const std::string& connection) {
    return tool_call(
        id, connection,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
        "SELECT i, printf('%0*d', 1000, i) AS v FROM n");
}

// The replies of `ids` read from `bridge`: each must come once, on a whole line; the one line an
// ended program may have cut is let by, ended, as a line of its own.
void expect_one_whole_reply_each(BridgeProcess& bridge, std::set<int> ids, int* answers) {
    int cut = 0;
    while (!ids.empty()) {
        const std::string line = bridge.next();
        ASSERT_NE(line.front(), '<') << line << ": still waiting for " << *ids.begin();
        const Json reply = parsed(line);
        if (reply.is_discarded()) {
            EXPECT_EQ(++cut, 1) << line.substr(0, 80);
            continue;
        }
        ASSERT_TRUE(reply["id"].is_number_integer()) << line.substr(0, 200);
        EXPECT_EQ(ids.erase(reply["id"].get<int>()), 1u) << "a second reply: " << line;
        if (reply.contains("result")) {
            ++*answers;
        } else {
            EXPECT_EQ(reply["error"]["message"],
                      "Velmo closed the connection (MCP was turned off or Velmo quit). Try again.");
        }
    }
}

// A stop (Velmo quitting, or MCP turned off) while the tool reads nothing returns without
// waiting for the tool: the answers the program had not written reach the tool from its bridge,
// whole and each once, before the errors of the calls left unanswered, and the bridge goes on.
TEST_F(BridgeProcessTest, AStopNeverWaitsForAToolThatStoppedReading) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    ASSERT_EQ(parsed(bridge.next())["id"], 1);
    bridge.send(kInitialized);
    testing::forget_events(*events);
    std::set<int> ids;
    // Each answered before the next is sent, while the tool reads none: past what the program
    // keeps for a slow tool, the rest waits in the bridge.
    for (int id = 2; id < 16; ++id) {
        bridge.send(big_call(id, "lite"));
        ids.insert(id);
        testing::wait_until_finished(*events, 1);
    }
    bridge.send(tool_call(16, "lite", kSlow));
    ids.insert(16);
    testing::wait_until_running(*events, {"lite"});
    service->stop();
    int answers = 0;
    expect_one_whole_reply_each(bridge, ids, &answers);
    EXPECT_EQ(answers, 14);
    bridge.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    EXPECT_EQ(parsed(bridge.next())["id"], "p");
    EXPECT_EQ(bridge.finish(), 0);
}

// A program killed while it holds the tool's pipes, with answers queued for a tool that stopped
// reading and one of them cut in the pipe: the tool still gets one whole line for every id, the
// answer or the lost connection's error, as when the bridge relayed.
TEST_F(BridgeProcessTest, AProgramKilledWithAnswersQueuedLeavesOneWholeReplyForEachCall) {
    BridgeProcess bridge(environment);
    std::set<int> ids;
    for (int id = 2; id < 8; ++id) {
        bridge.send(big_call(id, id % 2 == 0 ? "lite" : "lite2"));
        ids.insert(id);
    }
    // The program the bridge started is writing the first answer, which the pipe cannot hold.
    ASSERT_TRUE(bridge.wait_for_output());
    const auto programs = started_programs();
    ASSERT_EQ(programs.size(), 1u);
    ASSERT_EQ(::kill(programs.front(), SIGKILL), 0);
    int answers = 0;
    expect_one_whole_reply_each(bridge, ids, &answers);
    bridge.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    EXPECT_EQ(parsed(bridge.next())["id"], "p");
    EXPECT_EQ(bridge.finish(), 0);
}

// A program that refuses the pipes it is handed (a stop meanwhile, or a handover it cannot take)
// never judged the line that came with them: the tool gets the lost connection's error for it, as
// when the bridge relayed, and the bridge goes on.
TEST_F(BridgeProcessTest, AProgramThatRefusesThePipesLeavesTheirLineToBeFailed) {
    const auto listener = listen_as_program();
    ASSERT_TRUE(listener) << listener.error();
    BridgeProcess bridge(environment);
    refuse_first_handover(*listener, bridge);
    EXPECT_EQ(
        bridge.next(),
        R"({"jsonrpc":"2.0","id":"r","error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})");
    ::close(*listener);
    expect_offline_after(bridge);
}

// A call the tool cancelled is owed no answer: when the program lets the pipes go, the bridge
// fails only what is still awaited.
TEST_F(BridgeProcessTest, ACancelledCallGetsNoErrorWhenTheProgramLetsThePipesGo) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    ASSERT_EQ(parsed(bridge.next())["id"], 1);
    bridge.send(kInitialized);
    bridge.send(tool_call(2, "lite", kSlow));
    testing::wait_until_running(*events, {"lite"});
    bridge.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
    testing::wait_until_finished(*events, 1);
    service->stop();
    expect_offline_after(bridge);
}

// A request the program answers with nothing (a reply-shaped line with a method that is not a
// name) is owed nothing either: it does not wait in the record for the rest of the session.
TEST_F(BridgeProcessTest, ARequestAnsweredWithNothingGetsNoErrorWhenTheProgramLetsThePipesGo) {
    start_service();
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    ASSERT_EQ(parsed(bridge.next())["id"], 1);
    bridge.send(kInitialized);
    bridge.send(R"({"jsonrpc":"2.0","id":3,"method":7,"result":{}})");
    bridge.send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    EXPECT_EQ(parsed(bridge.next())["id"], 4);
    service->stop();
    expect_offline_after(bridge);
}

// After one refusal the bridge relays for the rest of its session: what made the program refuse
// the pipes would fail every later call too.
TEST_F(BridgeProcessTest, AfterTheProgramRefusesThePipesOnceTheBridgeRelays) {
    const auto listener = listen_as_program();
    ASSERT_TRUE(listener) << listener.error();
    BridgeProcess bridge(environment);
    refuse_first_handover(*listener, bridge);
    EXPECT_EQ(parsed(bridge.next())["id"], "r");
    constexpr std::string_view kPong = R"({"jsonrpc":"2.0","id":"s","result":{}})";
    std::thread relaying([&] {
        std::string error;
        const int fd = platform::accept_endpoint_client(*listener, &error);
        const auto shook = endpoint::accept_handshake(fd, true);
        EXPECT_TRUE(shook && !*shook) << "the pipes were offered again";
        endpoint::LineReader lines(fd, endpoint::kNoLineLimit);
        std::string line;
        EXPECT_EQ(lines.next(&line), endpoint::LineReader::Status::Line);
        EXPECT_EQ(parsed(line)["id"], "s") << line;
        EXPECT_TRUE(endpoint::write_all(fd, std::string(kPong) + "\n"));
        ::close(fd);
    });
    bridge.send(R"({"jsonrpc":"2.0","id":"s","method":"ping"})");
    EXPECT_EQ(bridge.next(), kPong);
    relaying.join();
    ::close(*listener);
    expect_offline_after(bridge);
}

// A program that dies while it hands a slow tool's answers to the bridge in frames leaves only
// whole lines, one reply for each call: the frames that came whole reach the tool, the last one's
// call gets no error though the program died before it took it out of the record, and the call
// whose frame was cut gets the lost connection's error instead of a cut line.
TEST_F(BridgeProcessTest, AProgramThatDiesMidFrameLeavesTheToolOnlyWholeLines) {
    const std::string whole = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    const std::string cut = R"({"jsonrpc":"2.0","id":2,"result":{"content":)";
    expect_after_death(
        [&](endpoint::HandedPipes& pipes, int socket) {
            endpoint::UnansweredRecord record(pipes.record);
            // The program died before it took the first frame's call out of the record.
            record.publish("1 1\n2 2\n");
            // The second frame's last 40 bytes never come.
            const std::string cut_frame = frame(cut + std::string(40, ' '), 2);
            EXPECT_TRUE(endpoint::write_all(
                socket, frame(whole + "\n", 1) + cut_frame.substr(0, cut_frame.size() - 40)));
        },
        {whole, lost_reply("2")});
}

// A tool may send an id again once its call is answered: the call a frame answered, which the
// program had taken out of the record, is no reason to leave unanswered a later call under the
// same id that the program died owing.
TEST_F(BridgeProcessTest, AnIdUsedAgainAfterItsFrameGetsTheErrorWhenTheProgramDiesOwingIt) {
    const std::string whole = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    expect_after_death(
        [&](endpoint::HandedPipes& pipes, int socket) {
            EXPECT_TRUE(endpoint::write_all(socket, frame(whole + "\n", 1)));
            // Call 1 left the record once its frame went; call 2, under id 1 again, is owed.
            endpoint::UnansweredRecord record(pipes.record);
            record.publish("2 1\n");
        },
        {whole, lost_reply("1")});
}

// An answer cut in the tool's pipe whose end went to the bridge as the first frame is whole
// once that frame reaches the tool: a program that dies before it took the call out of the record
// leaves it that one reply, no error after it.
TEST_F(BridgeProcessTest, AnAnswerEndedByAFrameGetsNoErrorWhenTheProgramDiesBeforeItsMark) {
    const auto listener = listen_as_program();
    ASSERT_TRUE(listener) << listener.error();
    const std::string start = R"({"jsonrpc":"2.0","id":9,)";
    const std::string end = R"("result":{}})"
                            "\n";
    std::thread program = take_pipes_once(*listener, [&](endpoint::HandedPipes& pipes, int socket) {
        endpoint::UnansweredRecord record(pipes.record);
        record.publish("", endpoint::UnansweredRecord::Writing::Cut, "9");
        EXPECT_TRUE(endpoint::write_all(pipes.output, start));
        EXPECT_TRUE(
            endpoint::write_all(socket, R"({"out":)" + std::to_string(end.size()) + "}\n" + end));
        close_pipes(pipes);
    });
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    program.join();
    EXPECT_EQ(bridge.next(), start + end.substr(0, end.size() - 1));
    ::close(*listener);
    expect_offline_after(bridge);
}

// A program that takes the tool's pipes and dies without a word: the calls it had taken and not
// answered get the lost connection's error, as when the bridge relayed them, and the bridge goes
// on without the program.
TEST_F(BridgeProcessTest, AProgramThatDiesHoldingThePipesLeavesItsCallsToBeFailed) {
    const auto listener = listen_as_program();
    ASSERT_TRUE(listener) << listener.error();
    const std::string running = R"({"jsonrpc":"2.0","id":"\u0061b","method":"tools/call"})";
    std::thread program = take_pipes_once(*listener, [](endpoint::HandedPipes& pipes, int) {
        // It answers the first request on the tool's own pipe, takes the second and dies.
        EXPECT_TRUE(endpoint::write_all(
            pipes.output,
            compact_json(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {}}}) + "\n"));
        endpoint::UnansweredRecord record(pipes.record);
        // The record holds ids alone; an answer cut short by the death is ended by the bridge.
        record.publish("", endpoint::UnansweredRecord::Writing::Cut, R"("\u0061b")");
        EXPECT_TRUE(endpoint::write_all(pipes.output, R"({"jsonrpc":"2.0","id":"a)"));
        ::close(pipes.input);
        ::close(pipes.output);
    });
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["id"], 1);
    program.join();
    EXPECT_EQ(bridge.next(), R"({"jsonrpc":"2.0","id":"a)");
    EXPECT_EQ(
        bridge.next(),
        R"({"jsonrpc":"2.0","id":"\u0061b","error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})");
    ::close(*listener);
    expect_offline_after(bridge);
}

// A program that dies while an answer lacks at most its end: the bridge writes what of the end it
// may lack, and the call, answered either way, gets no error besides.
TEST_F(BridgeProcessTest, AProgramThatDiesEndingAnAnswerLeavesItsCallAnsweredOnce) {
    const std::string answer = compact_json(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {}}});
    for (const std::string end : {"}\n", "\n"}) {
        SCOPED_TRACE(end.size());
        const auto listener = listen_as_program();
        ASSERT_TRUE(listener) << listener.error();
        std::thread program = take_pipes_once(*listener, [&](endpoint::HandedPipes& pipes, int) {
            endpoint::UnansweredRecord record(pipes.record);
            record.publish("", {endpoint::UnansweredRecord::Writing::Ending, end});
            EXPECT_TRUE(endpoint::write_all(pipes.output,
                                            answer.substr(0, answer.size() + 1 - end.size())));
            close_pipes(pipes);
        });
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        program.join();
        EXPECT_EQ(bridge.next(), answer);
        ::close(*listener);
        expect_offline_after(bridge);
    }
}

// A program killed with lines it has read from the tool and not judged yet: each request among
// them gets the lost connection's error, as when the bridge relayed them, and a notification gets
// nothing.
TEST_F(BridgeProcessTest, AProgramKilledWithInputNotYetJudgedLeavesItsRequestsToBeFailed) {
    // The program stops itself once it has read the tool's lines, before it judges them.
    const pid_t program = fork_program_stopping_after(1);
    ASSERT_GT(program, 0);
    BridgeProcess bridge(environment);
    bridge.send(kInitialize);
    EXPECT_EQ(parsed(bridge.next())["id"], 1);
    // One write: the program reads all three lines at once.
    bridge.send(R"({"jsonrpc":"2.0","id":"a","method":"ping"})"
                "\n"
                R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})"
                "\n"
                R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})");
    kill_once_stopped(program);
    const std::string lost =
        R"(,"error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})";
    EXPECT_EQ(bridge.next(), R"({"jsonrpc":"2.0","id":"a")" + lost);
    EXPECT_EQ(bridge.next(), R"({"jsonrpc":"2.0","id":7)" + lost);
    expect_offline_after(bridge);
}

// A program killed once it has read the tool's input and before it has recorded it: each request
// in the whole lines it read gets one error, and a line it had read only the start of is read on
// whole, one over the limit too, whose id the read cut.
TEST_F(BridgeProcessTest, AProgramKilledBeforeItRecordsWhatItReadLeavesEachRequestOneReply) {
    constexpr std::size_t MiB = 1 << 20;
    const std::string lost =
        R"(,"error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})";
    const std::string too_long =
        R"(,"error":{"code":-32600,"message":"Request too large: Velmo reads messages of at most 16 MiB."}})";
    struct Case {
        const char* what;
        std::string read;  // the tool's input up to the death, the last read not recorded
        std::string rest;  // its input after
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"whole lines and the start of one",
         R"({"jsonrpc":"2.0","id":"a","method":"ping"})"
         "\n"
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
         "\n"
         R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"
         "\n"
         R"({"jsonrpc":"2.0","id":"q","meth)",
         R"(od":"ping"})"
         "\n",
         {R"({"jsonrpc":"2.0","id":"a")" + lost, R"({"jsonrpc":"2.0","id":7)" + lost,
          R"({"jsonrpc":"2.0","id":"q","result":{}})"}},
        {"a line over the limit, cut inside its id",
         R"({"jsonrpc":"2.0","method":"tools/call","params":{"pad":")" +
             std::string(40 * MiB, 'x') + R"("},"id":"lon)",
         R"(g"})"
         "\n",
         {R"({"jsonrpc":"2.0","id":"long")" + too_long}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t program = fork_program(
            {}, {}, [read = std::size_t{0}, most = c.read.size()](std::size_t bytes) mutable {
                if ((read += bytes) >= most) ::raise(SIGSTOP);
            });
        ASSERT_GT(program, 0);
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        ASSERT_EQ(parsed(bridge.next())["id"], 1);
        bridge.send_bytes(c.read);
        kill_once_stopped(program);
        ::unlink(socket_path.c_str());
        bridge.send_bytes(c.rest);
        for (const auto& reply : c.replies) EXPECT_EQ(bridge.next(), reply);
        expect_offline_after(bridge);
    }
}

// A program killed between the writes of an answer and their marks leaves the call one reply,
// whichever write it died after: what went of an answer whose end was not written yet is never a
// whole line the bridge could end into a second reply, and an end that went whole gets no error.
TEST_F(BridgeProcessTest, AProgramKilledBetweenAnAnswersWriteAndItsMarkLeavesTheCallOneReply) {
    using Writing = endpoint::UnansweredRecord::Writing;
    struct Case {
        const char* what;
        Writing stop_before;
    };
    const Case cases[] = {
        {"all but its end written, not yet marked so", Writing::Ending},
        {"its end written, not yet marked so", Writing::Whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The initialize is call 1, the ping call 2; the notification takes no call.
        const pid_t program =
            fork_program({}, [stop = c.stop_before](std::uint64_t call, Writing mark) {
                if (call == 2 && mark == stop) ::raise(SIGSTOP);
            });
        ASSERT_GT(program, 0);
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        ASSERT_EQ(parsed(bridge.next())["id"], 1);
        bridge.send(kInitialized);
        bridge.send(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
        kill_once_stopped(program);
        ::unlink(socket_path.c_str());
        bridge.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
        int replies = 0;
        int unreadable = 0;
        for (std::string line; (line = bridge.next()).front() != '<';) {
            const Json reply = parsed(line);
            if (reply.is_discarded()) {
                ++unreadable;
                continue;
            }
            if (reply["id"] == "p") break;
            EXPECT_EQ(reply["id"], 5) << line;
            ++replies;
        }
        EXPECT_EQ(replies, 1);
        EXPECT_LE(unreadable, 1);
        EXPECT_EQ(bridge.finish(), 0);
    }
}

// A line over the limit the program was reading when it died gets the answer it would have got
// through a bridge that relayed: the program's own for a line over the limit when its end was
// still to come, under its id wherever the id stands; the lost connection's once it was all read.
TEST_F(BridgeProcessTest, AProgramKilledReadingALineOverTheLimitLeavesItAnsweredUnderItsId) {
    constexpr std::size_t MiB = 1 << 20;
    const std::string pad(40 * MiB, 'x');
    const std::string tail_id = R"({"jsonrpc":"2.0","method":"tools/call","params":{"pad":")" +
                                pad + R"("},"id":"t"})" + "\n";
    const std::string head_id =
        R"({"jsonrpc":"2.0","id":"\u0068","method":"tools/call","params":{"pad":")" + pad +
        R"("}})" + "\n";
    const std::string too_long =
        R"(,"error":{"code":-32600,"message":"Request too large: Velmo reads messages of at most 16 MiB."}})";
    const std::string lost =
        R"(,"error":{"code":-32000,"message":"Velmo closed the connection (MCP was turned off or Velmo quit). Try again."}})";
    struct Case {
        const std::string& line;
        std::size_t read_before_death;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {tail_id, 36 * MiB, R"({"jsonrpc":"2.0","id":"t")" + too_long},
        {head_id, 36 * MiB, R"({"jsonrpc":"2.0","id":"h")" + too_long},
        {tail_id, tail_id.size(), R"({"jsonrpc":"2.0","id":"t")" + lost},
    };
    for (const auto& c : cases) {
        const pid_t program = fork_program_stopping_after(c.read_before_death);
        ASSERT_GT(program, 0);
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        EXPECT_EQ(parsed(bridge.next())["id"], 1);
        bridge.send_bytes(std::string_view(c.line).substr(0, c.read_before_death));
        kill_once_stopped(program);
        bridge.send_bytes(std::string_view(c.line).substr(c.read_before_death));
        EXPECT_EQ(bridge.next(), c.reply) << c.read_before_death;
        expect_offline_after(bridge);
    }
}

// A program killed while the ids it owes answers fill the record: more pings than the record's
// room names, queued for a tool that reads nothing, or one whose id alone is longer than that
// room. Every ping still gets exactly one reply, the answer or the lost connection's error.
TEST_F(BridgeProcessTest, AProgramKilledOwingMoreIdsThanTheRecordsRoomLeavesOneReplyForEach) {
    const auto ping = [](const std::string& id) {
        return compact_json(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}) + "\n";
    };
    struct Case {
        int pings;            // each with an id of 40 characters
        std::size_t long_id;  // the length of one more id among them, 0 for none
    };
    for (const Case c : {Case{5000, 0}, Case{3000, 70000}}) {
        std::map<std::string, int> replies;
        std::string lines = std::string(kInitialized) + "\n";
        for (int i = 0; i < c.pings; ++i) {
            if (c.long_id > 0 && i == c.pings / 3) {
                const std::string id(c.long_id, 'L');
                replies[id] = 0;
                lines += ping(id);
            }
            std::string id = "p" + std::to_string(i);
            id.resize(40, '.');
            replies[id] = 0;
            lines += ping(id);
        }
        // The program stops itself once it has read all the tool sent.
        const pid_t program = fork_program_stopping_after(lines.size());
        ASSERT_GT(program, 0);
        BridgeProcess bridge(environment);
        bridge.send(kInitialize);
        EXPECT_EQ(parsed(bridge.next())["id"], 1);
        // The tool reads nothing until the program has died.
        bridge.send_bytes(lines);
        kill_once_stopped(program);
        for (std::size_t left = replies.size(); left > 0;) {
            const std::string line = bridge.next();
            ASSERT_NE(line.front(), '<') << line << " with " << left << " ids still owed";
            const Json reply = parsed(line);
            if (reply.is_discarded() || !reply["id"].is_string()) continue;
            const auto found = replies.find(reply["id"].get<std::string>());
            ASSERT_NE(found, replies.end()) << line.substr(0, 200);
            EXPECT_EQ(++found->second, 1) << "a second reply: " << line.substr(0, 200);
            if (found->second == 1) --left;
        }
        expect_offline_after(bridge);
    }
}

}  // namespace
}  // namespace velmo::mcp::bridge
