#include "mcp/bridge/bridge_loop.h"

#include <poll.h>

#include <random>
#include <string>
#include <thread>
#include <utility>

#include "mcp/bridge/line_kind.h"
#include "mcp/bridge/offline.h"
#include "mcp/bridge/pipe_connection.h"
#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/line_outbox.h"
#include "mcp/endpoint/pipe_handover.h"
#include "mcp/endpoint/request_id_scan.h"
#include "mcp/server/router.h"
#include "mcp/tools/json_depth.h"

namespace velmo::mcp::bridge {
namespace {

constexpr std::string_view kLostConnection =
    "Velmo closed the connection (MCP was turned off or Velmo quit). Try again.";

// The program's answer to a line it cannot take as a request: under an id of null.
std::string refusal(int code, std::string_view message) {
    return compact_json(Json{
        {"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", code}, {"message", message}}}});
}

class Bridge {
  public:
    Bridge(int input, int output, const BridgeOptions& options)
        : options_(options),
          input_(input, endpoint::kNoLineLimit, endpoint::LineReader::Wait::CallerPolled),
          output_(output),
          output_fd_(output) {}

    // Every way is copied at once: lines to the program and to the tool are queued and written
    // as each side takes them, so neither side's reading ever waits for the other's.
    int run() {
        converse();
        // What the tool was already given is written before the process ends.
        output_.finish();
        return 0;
    }

  private:
    void converse() {
        std::minstd_rand coin(std::random_device{}());
        for (;;) {
            if (output_.failed()) return;
            // Whole lines already read go first, so that waiting never loses them; when both
            // sides have one neither has priority.
            const bool input_line = input_.has_line();
            // The program's reader has no limit, so every whole line it holds is one to hand on.
            const auto program_line =
                connection_ ? connection_->reader().buffered_line() : std::nullopt;
            if (input_line || program_line) {
                if (program_line && (!input_line || (coin() & 1))) {
                    if (!relay_program_line(*program_line)) return;
                } else {
                    std::string line;
                    input_.take_buffered(&line);
                    if (!(over_scan_ ? finish_over(line) : handle_raw_input(std::move(line))))
                        return;
                }
                continue;
            }
            pollfd sources[3] = {
                {input_.fd(), POLLIN, 0}, {output_.failed_fd(), POLLIN, 0}, {-1, POLLIN, 0}};
            if (connection_) {
                sources[2].fd = connection_->fd();
                if (connection_->has_unsent()) sources[2].events |= POLLOUT;
            }
            if (::poll(sources, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (sources[0].revents != 0 && input_.read_some() != endpoint::LineReader::Status::Line)
                return;
            if (connection_ && sources[2].revents != 0) {
                const bool lost =
                    ((sources[2].revents & POLLOUT) != 0 && !connection_->flush()) ||
                    ((sources[2].revents & ~POLLOUT) != 0 &&
                     connection_->reader().read_some() != endpoint::LineReader::Status::Line);
                if (lost && !fail_in_flight()) return;
            }
        }
    }

    // Takes the line over: an answer of the program can be a whole result's size.
    bool write_out(std::string line) {
        line.push_back('\n');
        output_.send(std::move(line));
        return !output_.failed();
    }

    // A whole line from the program, `whole` as it lies in the reader ("\n" and all), goes to the
    // tool from there before the pending list is looked at: only what the tool does not take at
    // once is copied. One that ends in "\r\n" is handed on without its "\r", so it alone is
    // copied first.
    bool relay_program_line(std::string_view whole) {
        auto& reader = connection_->reader();
        const auto line = line_as_handed_on(whole.substr(0, whole.size() - 1));
        if (!line) {
            reader.drop_buffered_line(whole.size());
            return fail_in_flight();
        }
        if (line->size() + 1 == whole.size())
            output_.send_view(whole);
        else
            write_out(std::string(*line));
        answered(*line);
        reader.drop_buffered_line(whole.size());
        return !output_.failed();
    }

    // A line from the program: the request it answers leaves the pending list.
    void answered(std::string_view line) {
        if (const auto id = response_id(line)) {
            std::erase_if(connection_->pending, [&](const PipeConnection::Pending& waiting) {
                return same_id(waiting.id, *id);
            });
        }
    }

    // A line from the tool, judged in the program's order: over its limit by its size as read
    // ('\r' and all) before anything else, so its bytes do not matter; then one that is not
    // UTF-8 is unreadable, as is one nested too deep (answered here as the program answers them).
    bool handle_raw_input(std::string raw) {
        if (raw.size() > endpoint::kMessageLineBytes) return handle_too_long(raw);
        auto kept = line_as_handed_on(std::move(raw));
        if (!kept) return write_out(refusal(server::kParseError, "Parse error"));
        return handle_input(*kept);
    }

    bool handle_input(const std::string& line) {
        if (nests_deeper_than(line)) return write_out(refusal(server::kParseError, "Parse error"));
        const LineKind kind = classify_line(line);
        const bool request = kind.answered_by_id;
        if (request && kind.method == "initialize") saved_initialize_ = line;
        if (kind.kind == LineKind::Kind::Notification && kind.method == "notifications/initialized")
            saved_initialized_ = line;
        if (connection_) return forward(line, kind);
        // Refused as the program refuses it, with nothing to connect for.
        if (kind.kind == LineKind::Kind::Request && !request)
            return write_out(refusal(server::kInvalidRequest, "Invalid Request"));

        std::optional<BridgeFailure> failure;
        if (kind.kind == LineKind::Kind::Notification && kind.method == "notifications/initialized")
            return true;
        if (request && kind.method == "initialize") {
            failure = connect(false);
        } else {
            failure = connect(true);
            if (failure == BridgeFailure::NotRunning && request && kind.method == "tools/call")
                failure = start_and_connect();
        }
        if (!failure) return forward(line, kind);
        if (!request) return true;
        if (*failure == BridgeFailure::NotRunning) {
            if (auto offline = offline_answer(line, protocol_version_))
                return write_out(std::move(*offline));
        }
        return write_out(error_reply(kind.id_text, failure_message(*failure)));
    }

    // The program reads nothing of such a line but its id, and answers under that id.
    bool handle_too_long(const std::string& line) {
        endpoint::RequestIdScan scan;
        scan.feed(line);
        const auto id = scan.id();
        // With no program to hand it to, its answer is the program's, given here.
        if (!connection_ && connect(true))
            return !id || write_out(compact_json(endpoint::too_long_reply(*id)));
        LineKind kind;
        if (id) {
            kind.answered_by_id = true;
            kind.id = *id;
            kind.id_text = compact_json(*id);
        }
        return forward(line, kind);
    }

    std::optional<BridgeFailure> connect(bool replay) {
        auto result = connect_pipe(options_.endpoint, replay ? saved_initialize_ : std::nullopt,
                                   replay ? saved_initialized_ : std::nullopt, offer_pipes_);
        if (auto* failure = std::get_if<BridgeFailure>(&result)) return *failure;
        connection_ = std::move(std::get<std::unique_ptr<PipeConnection>>(result));
        return std::nullopt;
    }

    std::optional<BridgeFailure> start_and_connect() {
        if (!options_.mcp_enabled || !options_.mcp_enabled()) return BridgeFailure::McpOff;
        if (!launch_app(options_.launch)) return BridgeFailure::StartFailed;
        for (int attempt = 0; attempt < options_.start_attempts; ++attempt) {
            std::this_thread::sleep_for(options_.start_pause);
            const auto failure = connect(true);
            if (!failure) {
                if (options_.launch.lock_path) {
                    std::error_code ignored;
                    std::filesystem::remove(*options_.launch.lock_path, ignored);
                }
                return std::nullopt;
            }
            if (*failure == BridgeFailure::Updated) return failure;
        }
        return BridgeFailure::StartFailed;
    }

    bool forward(const std::string& line, const LineKind& kind) {
        // Answers of the bridge's own still on their way go first: the pipes are then relayed,
        // as they are for a first line over the program's limit.
        if (connection_->takes_pipes && output_.idle() &&
            line.size() <= endpoint::kMessageLineBytes) {
            std::string unread = line + '\n' + input_.take_unread();
            if (unread.size() <= endpoint::kHandoverBytes)
                return hand_over(unread, line.size(), kind);
            input_.put_back(std::string_view(unread).substr(line.size() + 1));
        }
        connection_->takes_pipes = false;
        if (kind.answered_by_id) connection_->pending.push_back({kind.id, kind.id_text});
        if (connection_->queue_line(line)) return true;
        return fail_in_flight();
    }

    // The program reads and answers the tool itself from here, `unread` (the line, of
    // `line_size`, and what was read after it) first; the bridge waits for the pipes to come back,
    // or for the session's end.
    bool hand_over(const std::string& unread, std::size_t line_size, const LineKind& kind) {
        const endpoint::UnansweredRecord record;
        if (!endpoint::send_pipes(connection_->fd(), input_.fd(), output_fd_, record.fd(),
                                  unread)) {
            input_.put_back(std::string_view(unread).substr(line_size + 1));
            if (kind.answered_by_id) connection_->pending.push_back({kind.id, kind.id_text});
            return fail_in_flight();
        }
        // What a slow tool has not taken comes here to wait, as when the bridge relayed.
        bool spilled = false;
        bool line_ended = true;
        // The program takes a frame's call out of the record only once the frame is sent: the
        // last one's may still be there.
        std::uint64_t last_frame_call = 0;
        auto back = endpoint::receive_back(connection_->fd(),
                                           [&](std::string_view bytes, std::uint64_t call) {
                                               spilled = true;
                                               line_ended = bytes.back() == '\n';
                                               last_frame_call = call;
                                               output_.send(std::string(bytes));
                                           });
        connection_.reset();
        // Gone without a word, the program leaves the ids it had not answered in the record; an
        // answer it was writing is ended first, so that the errors come on lines of their own.
        if (!back) {
            const auto left = record.read();
            // A program that refused the pipes never judged what came with them.
            if (!left.taken && record.fd() >= 0) {
                offer_pipes_ = false;
                return fail_unjudged(unread);
            }
            // Once frames came, the answer that was being written went whole among them. One cut
            // lacks at least the end of its text, so ending it leaves a line no tool takes for an
            // answer; one ending gets the end it may lack, which makes at most a line of its own.
            using Writing = endpoint::UnansweredRecord::Writing;
            const bool cut = !spilled && left.writing == Writing::Cut;
            if (spilled ? !line_ended : cut) output_.send("\n");
            if (!spilled && left.writing == Writing::Ending) output_.send(left.ending);
            if (cut && !left.writing_id.empty() &&
                !write_out(error_reply(left.writing_id, kLostConnection)))
                return false;
            // Then what it had read and not judged, as the bridge would have had it relayed.
            if (!fail_each_id(ids_owed(left.ids, last_frame_call))) return false;
            if (!left.over_at) return fail_unjudged(left.unjudged);
            return fail_over(left.unjudged, *left.over_at);
        }
        // What the program wrote and the tool had not taken yet goes before anything else.
        if (!back->output.empty()) output_.send(std::move(back->output));
        if (back->session_over) return false;
        if (back->initialize) saved_initialize_ = std::move(back->initialize);
        if (back->initialized) saved_initialized_ = std::move(back->initialized);
        // What the program took and left unanswered, then what it read and did not judge, gets
        // what it would have got when relayed: the lost connection's error.
        return fail_each_id(back->lost) && fail_unjudged(back->unread);
    }

    // Unjudged input with a line over the limit at `over_at`, where the state of the program's
    // scan for its id stands in for it. Ended, it gets the error its bridge gave a line lost on
    // its way; not, the rest of it is read on from the tool and answered as the program answers
    // a line over the limit.
    bool fail_over(std::string_view unjudged, std::size_t over_at) {
        if (!fail_each_lost(unjudged.substr(0, over_at))) return false;
        const auto rest = unjudged.substr(over_at);
        const auto end = rest.find('\n');
        auto scan = endpoint::RequestIdScan::from_state(rest.substr(0, end));
        if (!scan) scan.emplace();
        if (end == std::string_view::npos) {
            over_scan_ = std::move(scan);
            return !output_.failed();
        }
        const auto id = scan->id();
        if (id && !write_out(error_reply(compact_json(*id), kLostConnection))) return false;
        return fail_unjudged(rest.substr(end + 1));
    }

    // The end of a line over the limit begun while the program held the pipes.
    bool finish_over(std::string_view end) {
        auto taken = std::exchange(over_scan_, std::nullopt);
        if (!taken) return true;  // called only while a line over the limit is being read
        auto& scan = *taken;
        scan.feed(end);
        const auto id = scan.id();
        return !id || write_out(compact_json(endpoint::too_long_reply(*id)));
    }

    // Lines the program did not judge get the lost connection's error; a line begun after them
    // is read on from the tool.
    bool fail_unjudged(std::string_view unread) {
        if (!fail_each_lost(unread)) return false;
        const auto last = unread.rfind('\n');
        input_.put_back(unread.substr(last == std::string_view::npos ? 0 : last + 1));
        return !output_.failed();
    }

    // Each whole line of `lines` through fail_lost; what follows the last line feed is left.
    bool fail_each_lost(std::string_view lines) {
        for (std::size_t end; (end = lines.find('\n')) != std::string_view::npos;) {
            if (!fail_lost(lines.substr(0, end))) return false;
            lines.remove_prefix(end + 1);
        }
        return !output_.failed();
    }

    // The ids of the record's numbered calls (each "<number> <id>\n") but the one numbered
    // `answered` (0 for none), each with its "\n".
    static std::string ids_owed(std::string_view numbered, std::uint64_t answered) {
        std::string ids;
        for (std::size_t end; (end = numbered.find('\n')) != std::string_view::npos;) {
            const auto entry = numbered.substr(0, end);
            numbered.remove_prefix(end + 1);
            const auto space = entry.find(' ');
            if (space == std::string_view::npos) continue;
            if (answered != 0 && entry.substr(0, space) == std::to_string(answered)) continue;
            ids += entry.substr(space + 1);
            ids.push_back('\n');
        }
        return ids;
    }

    // The lost connection's error for each id (its bytes and "\n") of `ids`.
    bool fail_each_id(std::string_view ids) {
        for (std::size_t end; (end = ids.find('\n')) != std::string_view::npos;) {
            if (!write_out(error_reply(ids.substr(0, end), kLostConnection))) return false;
            ids.remove_prefix(end + 1);
        }
        return !output_.failed();
    }

    // A line the tool sent while the program held its pipes, answered as it would have been had
    // the bridge relayed it and lost the connection before its answer.
    bool fail_lost(std::string_view raw) {
        if (raw.size() > endpoint::kMessageLineBytes) {
            endpoint::RequestIdScan scan;
            scan.feed(raw);
            const auto id = scan.id();
            return !id || write_out(error_reply(compact_json(*id), kLostConnection));
        }
        const auto kept = line_as_handed_on(raw);
        if (!kept || nests_deeper_than(*kept))
            return write_out(refusal(server::kParseError, "Parse error"));
        const LineKind kind = classify_line(*kept);
        if (kind.answered_by_id && kind.method == "initialize")
            saved_initialize_ = std::string(*kept);
        if (kind.kind == LineKind::Kind::Notification && kind.method == "notifications/initialized")
            saved_initialized_ = std::string(*kept);
        return !kind.answered_by_id || write_out(error_reply(kind.id_text, kLostConnection));
    }

    // The connection is gone: every request still waiting gets the lost-connection error.
    bool fail_in_flight() {
        auto lost = std::move(connection_);
        for (const auto& waiting : lost->pending)
            if (!write_out(error_reply(waiting.id_text, kLostConnection))) return false;
        return true;
    }

    const BridgeOptions& options_;
    endpoint::LineReader input_;
    endpoint::LineOutbox output_;
    int output_fd_;
    // The program's scan for the id of a line over the limit whose end is still to come.
    std::optional<endpoint::RequestIdScan> over_scan_;
    std::unique_ptr<PipeConnection> connection_;
    std::optional<std::string> saved_initialize_;
    std::optional<std::string> saved_initialized_;
    // Once refused, the pipes are not offered again this session: whatever made the program
    // refuse them would fail every later call too.
    bool offer_pipes_ = endpoint::can_hand_pipes();
    std::optional<std::string> protocol_version_;
};

}  // namespace

int run_bridge(int input, int output, const BridgeOptions& options) {
    return Bridge(input, output, options).run();
}

}  // namespace velmo::mcp::bridge
