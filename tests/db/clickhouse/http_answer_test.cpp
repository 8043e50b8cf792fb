// Answers that did not come from the server itself, as a proxy in front of it gives them: a
// stand-in on a local port answers every request with one recorded HTTP answer.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "db/clickhouse/http_client.h"
#include "db/clickhouse/query_id.h"
#include "db/driver/query_session.h"
#include "support/loopback_listener.h"

namespace velmo::db::clickhouse {
namespace {

class StandIn {
  public:
    explicit StandIn(std::string answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~StandIn() {
        ::shutdown(listener_.fd(), SHUT_RDWR);  // wakes the accept
        thread_.join();
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    std::uint16_t port() const { return listener_.port(); }

  private:
    void serve() {
        while (true) {
            const int client = ::accept(listener_.fd(), nullptr, nullptr);
            if (client < 0) return;
            read_request(client);
            for (std::size_t sent = 0; sent < answer_.size();) {
                const ssize_t n =
                    ::send(client, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }
    // The headers, then as many body bytes as they announce.
    static void read_request(int client) {
        std::string request;
        char buffer[4096];
        std::size_t wanted = std::string::npos;
        while (wanted == std::string::npos || request.size() < wanted) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            const std::size_t end = request.find("\r\n\r\n");
            if (wanted != std::string::npos || end == std::string::npos) continue;
            const std::size_t length = request.find("Content-Length: ");
            wanted =
                end + 4 + (length < end ? std::stoul(request.substr(length + 16)) : std::size_t{0});
        }
    }

    test::LoopbackListener listener_;
    std::string answer_;
    std::thread thread_;
};

std::string answer(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

std::expected<driver::QueryResult, ClickHouseFailure> read_from(const StandIn& stand_in) {
    HttpClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = stand_in.port();
    settings.user = "default";
    ClickHouseRequest request;
    request.sql = "SELECT 1";
    request.query_id = new_query_id("velmo-query");
    return HttpClient::create(std::move(settings))->send(request, driver::RunOptions::kNoRowLimit);
}

const std::string kPage = "<html>\n<body>Sign in</body>\n</html>\n";
const std::string kTable = "a\tb\nUInt8\tString\n1\tx\n";

// A redirect, or a page of another content type with none of the server's headers, is no
// result; the server's own answers read as ever, even with its headers taken off on the way.
TEST(ClickHouseHttpAnswer, AnAnswerNotFromTheServerIsNoResult) {
    struct Case {
        std::string answer;
        std::string error;                // empty: read
        std::vector<std::string> column;  // the first column's name and cells
    };
    const Case cases[] = {
        {answer("302 Found", "Location: https://example.invalid/\r\nContent-Type: text/html\r\n",
                kPage),
         "Invalid data format: The server answered with a redirect (HTTP 302), not with a "
         "result: check the server's address and port",
         {}},
        {answer("307 Temporary Redirect", "Location: /login\r\n", ""),
         "Invalid data format: The server answered with a redirect (HTTP 307), not with a "
         "result: check the server's address and port",
         {}},
        {answer("200 OK", "Content-Type: text/html; charset=utf-8\r\n", kPage),
         "Invalid data format: The answer did not come from a ClickHouse server (content type "
         "text/html; charset=utf-8)",
         {}},
        {answer("200 OK",
                "Content-Type: application/json; charset=UTF-8\r\n"
                "X-ClickHouse-Server-Display-Name: vm\r\n",
                "{\n}\n"),
         "",
         {"result", "{", "}"}},
        {answer("200 OK", "Content-Type: text/tab-separated-values; charset=UTF-8\r\n", kTable),
         "",
         {"a", "1"}},
        {answer("200 OK", "", kTable), "", {"a", "1"}},
    };
    for (const auto& c : cases) {
        StandIn stand_in(c.answer);
        auto read = read_from(stand_in);
        if (!c.error.empty()) {
            ASSERT_FALSE(read) << c.answer;
            EXPECT_EQ(read.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(read) << c.answer << ": " << read.error().message;
        const auto* rows = read->first_rows();
        ASSERT_NE(rows, nullptr) << c.answer;
        std::vector<std::string> column{rows->columns()[0].name};
        for (std::size_t r = 0; r < rows->row_count(); ++r)
            column.push_back(driver::cell_display_text(rows->cell(r, 0)));
        EXPECT_EQ(column, c.column) << c.answer;
    }
    // A statement's empty answer in the server's plain content type, its headers taken off.
    StandIn done(answer("200 OK", "Content-Type: text/plain; charset=UTF-8\r\n", ""));
    auto read = read_from(done);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->first_rows(), nullptr);
}

// A server that goes down before or while it answers (a crash, a restart) leaves an error at
// once, never a hang, nor the rows it sent before as a whole result.
TEST(ClickHouseHttpAnswer, AConnectionLostMidAnswerIsAnError) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/tab-separated-values; charset=UTF-8\r\n"
        "X-ClickHouse-Server-Display-Name: vm\r\n";
    const std::string cases[] = {
        "",
        "HTTP/1.1 200 OK\r\nContent-Type: text/tab-",
        // Rows in a chunk, and no last chunk.
        head + "Transfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}", kTable.size()) + "\r\n" +
            kTable + "\r\n",
        // Fewer bytes than the answer announced.
        head + "Content-Length: 400\r\n\r\n" + kTable,
    };
    for (const std::string& c : cases) {
        StandIn stand_in(c);
        auto read = read_from(stand_in);
        ASSERT_FALSE(read) << c;
        EXPECT_NE(read.error().message.find(
                      "The server closed the connection before its answer was complete"),
                  std::string::npos)
            << c << ": " << read.error().message;
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
