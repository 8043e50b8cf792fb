#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "engine_wiring/engine_openers.h"
#include "lib/channel.h"
#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/mcp_service.h"
#include "mcp/limits/limits.h"
#include "mcp/server/events.h"
#include "mcp/support/bridge_process.h"
#include "mcp/support/deep_json.h"
#include "mcp/support/service_events.h"
#include "platform/credential_store.h"
#include "platform/local_endpoint.h"
#include "storage/temp_folder.h"

namespace velmo::mcp::endpoint {
namespace {

class Endpoint : public ::testing::Test {
  protected:
    Endpoint() {
        runtime = folder / "run";
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
        socket_path = runtime / "velmo" / "mcp.sock";
        storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        manager = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                               std::move(services));
        storage::StoredConnectionConfig r;
        r.id = "lite";
        r.name = "Lite";
        r.kind = storage::DbKind::Sqlite;
        r.ai_access = storage::AiAccess::ReadOnly;
        r.path = folder / "lite.db";
        sqlite3* db = nullptr;
        sqlite3_open(r.path->c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (42)", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
        EXPECT_TRUE(manager->save_connection(r, std::nullopt));
        auto [sender, receiver] = lib::make_channel<McpEvent>();
        events.emplace(std::move(receiver));
        service = std::make_unique<McpService>(manager, std::move(sender));
        auto started = service->start(socket_path);
        EXPECT_TRUE(started) << started.error();
    }
    ~Endpoint() override { service->stop(); }

    int connect_raw() {
        auto fd = platform::connect_endpoint(socket_path);
        EXPECT_TRUE(fd) << fd.error();
        return fd ? *fd : -1;
    }

    // A client past the handshake.
    int shaken_client() {
        const int fd = connect_raw();
        EXPECT_EQ(answer_of(fd, R"({"velmo":"0.8.2"})"
                                "\n"),
                  R"({"ok":true})");
        return fd;
    }

    std::string answer_of(int fd, std::string_view hello) {
        write_all(fd, std::string(hello));
        auto line = read_handshake_line(fd);
        return line ? *line : "error: " + line.error();
    }

    // The connection still answers: a ping of `id` gets its answer.
    static void expect_ping_answered(int fd, LineReader& reader, int id) {
        std::string line;
        ASSERT_TRUE(write_all(fd, R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                      R"(,"method":"ping"})"
                                      "\n"));
        ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
        EXPECT_EQ(Json::parse(line)["id"], id) << line.substr(0, 200);
    }

    storage::testing::TempFolder folder;
    std::filesystem::path runtime;
    std::filesystem::path socket_path;
    std::shared_ptr<storage::ConnectionManager> manager;
    std::optional<lib::Receiver<McpEvent>> events;
    std::unique_ptr<McpService> service;
};

TEST_F(Endpoint, HandshakeAnswersEachKindOfHello) {
    struct Case {
        std::string_view hello;
        std::string_view answer;
    };
    const Case cases[] = {
        {"{\"velmo\":\"0.8.2\"}\n", "{\"ok\":true}"},
        {"{\"velmo\":\"0.8.2\",\"other\":1}\r\n", "{\"ok\":true}"},
        {"{\"velmo\":\"0.8.1\"}\n", R"({"error":"Velmo version mismatch; restart the client"})"},
        {"not json\n", "error: unexpected end of file"},
        {"{\"velmo\":1}\n", "error: unexpected end of file"},
    };
    for (const auto& c : cases) {
        const int fd = connect_raw();
        EXPECT_EQ(answer_of(fd, c.hello), c.answer) << c.hello;
        ::close(fd);
    }
    // A hello longer than 512 bytes is refused without an answer.
    const int fd = connect_raw();
    EXPECT_TRUE(answer_of(fd, std::string(600, ' ') + "\n").starts_with("error: "));
    ::close(fd);
}

// A client that connects and says nothing keeps its connection however long it waits, and keeps
// no one else out; its hello, when it comes, is answered.
TEST_F(Endpoint, ASilentClientKeepsItsConnectionAndKeepsNoOneOut) {
    const int silent = connect_raw();
    const int other = shaken_client();
    ::close(other);
    // Longer than any limit a hello was ever given.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    EXPECT_EQ(answer_of(silent, R"({"velmo":"0.8.2"})"
                                "\n"),
              R"({"ok":true})");
    ::close(silent);
}

TEST_F(Endpoint, AFolderOpenToOthersIsNotTrusted) {
    ::chmod(socket_path.parent_path().c_str(), 0755);
    auto fd = platform::connect_endpoint(socket_path);
    ASSERT_FALSE(fd);
    EXPECT_NE(fd.error().find("open to others"), std::string::npos) << fd.error();
    ::chmod(socket_path.parent_path().c_str(), 0700);
    EXPECT_FALSE(platform::prepare_endpoint_folder(folder / "lite.db"));
}

// A stopped service leaves neither its socket nor its folder behind, and starts again there; a
// folder that holds something else is kept.
TEST_F(Endpoint, AStopLeavesNothingBehindAndTheServiceStartsAgain) {
    const auto endpoint_folder = socket_path.parent_path();
    service->stop();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    EXPECT_FALSE(std::filesystem::exists(endpoint_folder));
    ASSERT_TRUE(service->start(socket_path));
    const int fd = shaken_client();
    ::close(fd);
    storage::testing::write_file(endpoint_folder / "other.txt", "kept");
    service->stop();
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    EXPECT_EQ(storage::testing::read_file(endpoint_folder / "other.txt"), "kept");
    std::filesystem::remove(endpoint_folder / "other.txt");
    ASSERT_TRUE(service->start(socket_path));
}

// A folder where others may write, as /tmp without a runtime folder, keeps the endpoint's folder:
// another user could take the freed name and the next start would be refused.
TEST_F(Endpoint, AStopKeepsTheFolderWhereOthersMayWrite) {
    service->stop();
    for (const mode_t shared : {01777, 0770}) {
        SCOPED_TRACE(shared);
        const auto tmp = folder / ("shared-" + std::to_string(shared));
        std::filesystem::create_directory(tmp);
        ::chmod(tmp.c_str(), shared);
        const auto path = tmp / "velmo-me" / "mcp.sock";
        ASSERT_TRUE(service->start(path));
        service->stop();
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
        ASSERT_TRUE(service->start(path));
        service->stop();
    }
    ASSERT_TRUE(service->start(socket_path));
}

TEST_F(Endpoint, TheBridgeCarriesASessionToTheProgram) {
    // The bridge finds the socket by the user's id inside the runtime folder.
    service->stop();
    socket_path = runtime / "velmo" / ("mcp-" + std::to_string(::getuid()) + ".sock");
    ASSERT_EQ(socket_path, [&] {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        auto p = platform::endpoint_path();
        ::unsetenv("XDG_RUNTIME_DIR");
        return p;
    }());
    service = std::make_unique<McpService>(manager, std::nullopt);
    ASSERT_TRUE(service->start(socket_path));

    testing::BridgeProcess bridge({"XDG_RUNTIME_DIR=" + runtime.string()});
    bridge.send(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    bridge.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    bridge.send(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":"SELECT v FROM t"}}})");
    EXPECT_EQ(Json::parse(bridge.next())["result"]["protocolVersion"], "2025-06-18");
    const std::string line = bridge.next();
    const Json call = Json::parse(line);
    EXPECT_EQ(call["id"], 2);
    EXPECT_EQ(call["result"]["isError"], false) << line;
    EXPECT_EQ(Json::parse(call["result"]["content"][0]["text"].get<std::string>())["rows"],
              Json::parse("[[42]]"));
    EXPECT_EQ(bridge.finish(), 0);
}

// A peer that asks for the pipes, then sends lines and never reads their answers, holds up no
// stop: before the pipes come only the bridge's replay is taken.
TEST_F(Endpoint, APeerThatAsksForThePipesAndReadsNothingHoldsUpNoStop) {
    const int fd = connect_raw();
    const auto shook = client_handshake(fd, true);
    ASSERT_TRUE(shook && *shook);
    const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                             "\n";
    // Until the program reads no more or has gone.
    while (::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    service->stop();
    ::close(fd);
}

TEST_F(Endpoint, TheBridgeAnswersItselfWhenNoProgramServes) {
    testing::BridgeProcess bridge({"XDG_RUNTIME_DIR=" + (folder / "nowhere").string()});
    bridge.send(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
    EXPECT_EQ(bridge.next(), R"({"jsonrpc":"2.0","id":5,"result":{}})");
    EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
}  // namespace velmo::mcp::endpoint

namespace velmo::mcp::endpoint {
namespace {

// An answer written as the client goes away fails the write; SIGPIPE would end the program.
TEST(LineWrites, AWriteToAPeerThatHasGoneFailsWithoutASignal) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    EXPECT_FALSE(write_all(ends[0], "{\"jsonrpc\":\"2.0\"}\n"));
    ::close(ends[0]);
}

// A read that never ends holds up nothing: other requests are answered meanwhile, a cancellation
// ends it without an answer, and the client's leaving does not wait for the time limit.
TEST_F(Endpoint, AReadThatRunsOnHoldsUpNothingAndACancellationEndsItUnanswered) {
    limits::apply_limits(200, 120);
    const int fd = shaken_client();
    const auto started = std::chrono::steady_clock::now();
    write_all(
        fd,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_connections","arguments":{}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
        "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
        "\n");
    LineReader reader(fd, kMessageLineBytes);
    std::string line;
    std::set<int> answered;
    while (answered.size() < 2) {
        ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
        answered.insert(Json::parse(line)["id"].get<int>());
    }
    EXPECT_EQ(answered, (std::set<int>{2, 3}));
    ::close(fd);
    service->stop();
    // Stopping waits for the client's calls: the cancelled one ended long before its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    limits::apply_limits(200, 30);
}

// A read sent while nothing else is under way runs on the thread that read it; the client is
// still heard meanwhile: a ping is answered during the read, a cancellation ends it unanswered,
// and the conversation goes on, one call after another, as before.
TEST_F(Endpoint, AReadRunByTheReadingThreadStillHearsTheClient) {
    limits::apply_limits(200, 120);
    const int fd = shaken_client();
    const auto read = [](int id, std::string_view sql) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
               R"(,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":")" +
               std::string(sql) + "\"}}}\n";
    };
    LineReader reader(fd, kMessageLineBytes);
    std::string line;
    const auto next_id = [&] {
        EXPECT_EQ(reader.next(&line), LineReader::Status::Line);
        const Json answer = Json::parse(line);
        EXPECT_EQ(answer["result"]["isError"], false) << line;
        return answer["id"].get<int>();
    };
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(write_all(fd, read(id, "SELECT v FROM t")));
        EXPECT_EQ(next_id(), id);
    }
    const auto started = std::chrono::steady_clock::now();
    testing::forget_events(*events);
    ASSERT_TRUE(
        write_all(fd, read(4,
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT "
                           "count(*) FROM c")));
    testing::wait_until_running(*events, {"lite"});
    ASSERT_TRUE(write_all(fd, R"({"jsonrpc":"2.0","id":5,"method":"ping"})"
                              "\n"));
    EXPECT_EQ(reader.next(&line), LineReader::Status::Line);
    EXPECT_EQ(Json::parse(line)["id"], 5) << line;
    ASSERT_TRUE(write_all(
        fd, R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4}})"
            "\n"));
    // The connection stays busy until the statement has stopped on its side.
    int id = 6;
    for (;; ++id) {
        ASSERT_TRUE(write_all(fd, read(id, "SELECT v FROM t")));
        ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
        if (line.find("BUSY") == std::string::npos) break;
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Json::parse(line)["id"], id) << line;
    EXPECT_EQ(Json::parse(line)["result"]["isError"], false) << line;
    for (const int last : {id + 1, id + 2}) {
        ASSERT_TRUE(write_all(fd, read(last, "SELECT v FROM t")));
        EXPECT_EQ(next_id(), last);
    }
    ::close(fd);
    service->stop();
    // Stopping waits for the client's calls: the cancelled one ended long before its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    limits::apply_limits(200, 30);
}

TEST_F(Endpoint, StoppingTheServiceRejectsWhatWaitsAndTellsTheBusyConnections) {
    service->stop();
    auto store = std::make_shared<proposals::ProposalStore>();
    auto [sender, receiver] = lib::make_channel<McpEvent>();
    service = std::make_unique<McpService>(manager, sender, store);
    ASSERT_TRUE(service->start(socket_path));
    proposals::Proposal waiting;
    waiting.connection_id = "lite";
    waiting.change.texts = {"DELETE FROM t WHERE v = 42"};
    const auto id = store->insert(waiting);

    // A tool call marks its connection busy while it runs.
    const int fd = connect_raw();
    ASSERT_EQ(answer_of(fd, R"({"velmo":"0.8.2"})"
                            "\n"),
              R"({"ok":true})");
    write_all(
        fd,
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":"SELECT v FROM t"}}})"
        "\n");
    LineReader reader(fd, kMessageLineBytes);
    std::string line;
    ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
    std::vector<std::pair<std::string, bool>> busy;
    while (auto event = receiver.try_receive())
        if (const auto* activity = std::get_if<Activity>(&*event))
            busy.emplace_back(activity->connection_id, activity->started);
    EXPECT_EQ(busy, (std::vector<std::pair<std::string, bool>>{{"lite", true}, {"lite", false}}));
    ::close(fd);

    service->stop();
    const auto after = store->snapshot(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status.word, proposals::StatusWord::Rejected);
    EXPECT_EQ(after->status.note, "Velmo stopped the AI service.");
}

TEST_F(Endpoint, EachRunOfTheServiceNumbersItsClientsFromOne) {
    service->stop();
    auto [sender, receiver] = lib::make_channel<McpEvent>();
    service = std::make_unique<McpService>(manager, sender);
    const auto connected_number = [&] {
        const int fd = shaken_client();
        write_all(
            fd,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"n","version":"1"}}})"
            "\n");
        LineReader reader(fd, kMessageLineBytes);
        std::string line;
        EXPECT_EQ(reader.next(&line), LineReader::Status::Line);
        ::close(fd);
        // The announcement is sent before the answer.
        while (auto event = receiver.try_receive())
            if (const auto* c = std::get_if<ClientConnected>(&*event)) return c->client_number;
        return std::uint64_t{0};
    };
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(service->start(socket_path));
        EXPECT_EQ(connected_number(), 1U) << "run " << run;
        EXPECT_EQ(connected_number(), 2U) << "run " << run;
        service->stop();
    }
}

// Ten thousand requests in one write, read back only after the whole write went, or read
// slowly: the endpoint reads on while its answers wait for the client, and answers each one.
TEST_F(Endpoint, ManyRequestsInOneWriteAreAllAnsweredWhateverPaceTheClientReadsAt) {
    constexpr int kRequests = 10'000;
    std::string requests;
    for (int id = 1; id <= kRequests; ++id) {
        const char* method = id % 1000 == 0 ? "tools/list" : "ping";
        if (id % 2500 == 0)
            requests +=
                R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                R"(,"method":"tools/call","params":{"name":"list_connections","arguments":{}}})"
                "\n";
        else
            requests += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                        method + "\"}\n";
    }
    for (const bool slow : {false, true}) {
        const int fd = shaken_client();
        // A client whose write cannot finish fails it rather than hanging the test.
        timeval limit{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::thread reader_thread;
        std::set<int> answered;
        std::atomic<bool> wrong{false};
        const auto read_answers = [&] {
            LineReader reader(fd, kNoLineLimit);
            std::string line;
            while (answered.size() < kRequests && reader.next(&line) == LineReader::Status::Line) {
                const Json answer = Json::parse(line, nullptr, false);
                if (answer.is_discarded() || !answer.contains("result")) wrong = true;
                answered.insert(answer.value("id", 0));
                // A client that takes its time over what it reads.
                if (slow && answered.size() % 500 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        if (slow) reader_thread = std::thread(read_answers);
        EXPECT_TRUE(write_all(fd, requests)) << "the endpoint stopped reading; slow " << slow;
        if (!slow) read_answers();
        if (reader_thread.joinable()) reader_thread.join();
        EXPECT_EQ(answered.size(), std::size_t{kRequests}) << "slow " << slow;
        EXPECT_FALSE(wrong) << "slow " << slow;
        ::close(fd);
    }
}

// A request over the message limit is answered with an error naming its id, and the
// conversation goes on; one that names no id is passed over unanswered.
TEST_F(Endpoint, ALineNestedPastTheLimitIsAnsweredAsUnreadableAndTheConnectionStays) {
    const int fd = shaken_client();
    LineReader reader(fd, kNoLineLimit);
    std::string line;
    int ping = 100;
    for (const auto& c : testing::deep_lines()) {
        SCOPED_TRACE(c.what);
        std::thread writer([&] { EXPECT_TRUE(write_all(fd, c.line + "\n")); });
        ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
        writer.join();
        if (c.refused)
            EXPECT_EQ(line, testing::kParseErrorLine);
        else
            EXPECT_EQ(Json::parse(line)["id"], 1) << line.substr(0, 200);
        expect_ping_answered(fd, reader, ++ping);
    }
    ::close(fd);
}

TEST_F(Endpoint, ARequestOverTheLimitIsAnsweredAndTheConnectionStays) {
    const std::string big(kMessageLineBytes, 'x');
    struct Case {
        std::string line;
        Json id;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"run_select","arguments":{"connection_id":"lite","sql":"SELECT ')" +
             big + R"('"}}})",
         7},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"v":")" + big + R"("},"id":"late"})",
         "late"},
        {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"v":")" + big + "\"}}",
         nullptr},
    };
    const int fd = shaken_client();
    LineReader reader(fd, kNoLineLimit);
    std::string line;
    int ping = 100;
    for (const auto& c : cases) {
        std::thread writer([&] { EXPECT_TRUE(write_all(fd, c.line + "\n")); });
        if (!c.id.is_null()) {
            ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
            const Json answer = Json::parse(line);
            EXPECT_EQ(answer["id"], c.id) << line;
            EXPECT_EQ(answer["error"]["code"], -32600) << line;
            EXPECT_EQ(answer["error"]["message"],
                      "Request too large: Velmo reads messages of at most 16 MiB.");
        }
        writer.join();
        expect_ping_answered(fd, reader, ++ping);
    }
    // A request of exactly the limit is still read.
    const std::string head = R"({"jsonrpc":"2.0","id":9,"method":"ping","params":{"v":")";
    const std::string at_limit =
        head + std::string(kMessageLineBytes - head.size() - 3, 'y') + "\"}}";
    ASSERT_EQ(at_limit.size(), kMessageLineBytes);
    std::thread writer([&] { EXPECT_TRUE(write_all(fd, at_limit + "\n")); });
    ASSERT_EQ(reader.next(&line), LineReader::Status::Line);
    writer.join();
    EXPECT_EQ(Json::parse(line)["id"], 9) << line.substr(0, 200);
    EXPECT_TRUE(Json::parse(line).contains("result")) << line.substr(0, 200);
    ::close(fd);
}

}  // namespace
}  // namespace velmo::mcp::endpoint
