#pragma once
// Just enough of the Redis wire protocol (RESP2) to prove a test server answers: one blocking
// loopback connection, commands as arrays of bulk strings, replies read whole.

#include <string>
#include <vector>

namespace velmo::test_servers {

struct RespReply {
    enum class Kind { Status, Error, Integer, Bulk, Nil, Array };
    Kind kind = Kind::Nil;
    std::string text;  // status, error, integer or bulk text
    std::vector<RespReply> items;

    [[nodiscard]] bool is(Kind k, std::string_view t) const { return kind == k && text == t; }
};

class RespConnection {
  public:
    RespConnection(const std::string& host, int port);
    ~RespConnection();
    RespConnection(const RespConnection&) = delete;
    RespConnection& operator=(const RespConnection&) = delete;

    // Empty when connected; otherwise what went wrong.
    [[nodiscard]] const std::string& problem() const { return problem_; }

    // A dropped connection or a malformed reply comes back as an Error reply starting "client:".
    RespReply command(const std::vector<std::string>& words);

  private:
    bool read_line(std::string& line);
    bool read_exact(std::size_t count, std::string& out);
    RespReply read_reply(int depth);

    int fd_ = -1;
    std::string buffer_;
    std::string problem_;
};

}  // namespace velmo::test_servers
