#pragma once

// Finds the id of a JSON-RPC message as its bytes pass by, without keeping the message: a line
// too long to be read still gets its answer.

#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::endpoint {

class RequestIdScan {
  public:
    void feed(std::string_view bytes);
    // The top-level "id" member's value once it has passed: none when the message has none, or
    // when it is not an object. An id that is not readable JSON is null.
    std::optional<Json> id() const;
    // The same id's bytes as they were written, when it is readable.
    std::optional<std::string> id_text() const;
    void reset() { *this = RequestIdScan(); }
    // Its state as one line of text, and a scan in the state such a line names: another process
    // scans on where this one stopped. None when the text names no state this scan can be in.
    std::string state() const;
    static std::optional<RequestIdScan> from_state(std::string_view text);

  private:
    void finish_capture();

    int depth_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    bool object_ = false;      // the message opened with "{"
    bool expect_key_ = false;  // at the top level, the next string is a member's name
    bool in_key_ = false;
    std::string key_;
    bool key_is_id_ = false;
    bool capturing_ = false;
    bool found_ = false;
    bool unreadable_ = false;
    std::string value_;
};

}  // namespace velmo::mcp::endpoint
