#pragma once

// Handing the AI tool's standard input and output from the bridge to the program. After the
// hello the bridge sends both descriptors with what it had read of the input and not yet handled;
// the program then reads the tool's requests and writes its answers itself, with no relay between.
// When the program lets the pipes go it tells the bridge how, and gives back what the bridge needs
// to go on as it would have: the requests it leaves unanswered and the input it has not judged.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/endpoint/line_io.h"

namespace velmo::mcp::endpoint {

// Whether descriptors can be passed over the local endpoint here.
bool can_hand_pipes();

// The ids of the requests the program has taken and whose answers are not wholly written, and the
// input it has read and not judged yet, kept where the bridge reads them even when the program
// dies without a word: a memory file the bridge makes, sealed at its size, and the program writes,
// in two halves, the whole one last written named in its first word.
class UnansweredRecord {
  public:
    // The bridge's: a new memory file; none mapped when it cannot be made and sealed.
    UnansweredRecord();
    // The program's: the file the bridge handed over (the descriptor is taken), holding
    // `unjudged` from the first; none mapped unless it is a memory file of the record's size that
    // can no longer shrink.
    explicit UnansweredRecord(int fd, std::string_view unjudged = {});
    ~UnansweredRecord();
    UnansweredRecord(const UnansweredRecord&) = delete;
    UnansweredRecord& operator=(const UnansweredRecord&) = delete;
    int fd() const { return fd_; }  // -1 when none is mapped
    // Whether `fd` can be taken as the record: checked before the handover is accepted.
    static bool fits(int fd);
    // How far the answer being written to the tool has gone.
    enum class Writing : char {
        None,  // no answer is being written
        // It may be cut: the tool's last line may lack its end, and its call its answer. What went
        // lacks at least the end of the answer's text, so it is never a whole line.
        Cut,
        // It lacks at most its end, which goes whole or not at all: its call has its answer
        // either way.
        Ending,
        Whole,  // it is written: its call has its answer
    };
    // The bytes an Ending answer may lack.
    static constexpr std::size_t kEndBytes = 2;
    // A mark, in one word so that a single store makes it.
    struct Mark {
        Mark(Writing state = Writing::None, std::string_view end = {}) : writing(state) {
            end_size = static_cast<std::uint8_t>(std::min(end.size(), kEndBytes));
            std::copy_n(end.data(), end_size, this->end.data());
        }
        bool operator==(const Mark&) const = default;
        std::string_view end_bytes() const { return {end.data(), end_size}; }
        Writing writing;
        std::uint8_t end_size = 0;
        std::array<char, kEndBytes> end{};
    };
    struct Unanswered {
        // Each call's number, a space and its id's bytes as the tool sent them, with a "\n".
        std::string ids;
        Writing writing = Writing::None;
        std::string ending;      // Ending: the bytes the answer may lack
        std::string writing_id;  // the id of the call whose answer is being written, not in `ids`
        bool taken = false;      // the program took the pipes: false, it refused them
        std::string unjudged;    // read from the tool and not judged yet
        // Where a line of `unjudged` over the program's limit starts: there the state of the scan
        // for its id stands in for it, followed by its "\n" once its end was read.
        std::optional<std::size_t> over_at;
    };
    // The program's: `ids` (within ids_budget() and one id more), the answer being written, and
    // `unjudged` (within unjudged_room()).
    void publish(std::string_view ids, Mark writing = {}, std::string_view writing_id = {},
                 std::string_view unjudged = {}, std::optional<std::size_t> over_at = std::nullopt);
    // The program's: how far the answer being written has gone, in the half last written (and
    // in the one a publish names meanwhile), with no other change and no lock.
    void mark(Mark writing);
    // Tests only: runs in publish once the half is written, before it is named.
    std::function<void()> before_naming;
    // The program's: `bytes` after the unjudged input last written; false, with nothing written,
    // when they do not fit.
    bool append_unjudged(std::string_view bytes);
    // The most unjudged input a half holds: all a handover brings.
    static std::size_t unjudged_room();
    // The most bytes of ids (each with its "\n") the program records before it takes no more
    // requests; one request alone is taken whatever its id's length.
    static std::size_t ids_budget();
    // The program's: reads the tool's input `fd` into `to` through the record, so that a read
    // the program dies before recording is the bridge's to judge.
    long read_input(int fd, char* to, std::size_t room);
    // The program's, around the recording of the last read: the publish or append between the
    // two holds it.
    void recording_read();
    void read_recorded(std::size_t bytes);
    // The bridge's, once the program has gone: with a read the program did not record after
    // its unjudged input.
    Unanswered read() const;

  private:
    void attach(int fd);
    void follow_with_read(Unanswered& out) const;

    int fd_ = -1;
    char* map_ = nullptr;
    std::uint32_t read_number_ = 1;  // the program's: the read in the room
    std::uint32_t read_held_ = 0;    // the program's: the last read the halves hold
};

// The bridge's side: `input` and `output`, and `record` unless it is -1, go with `unread`, read
// from `input` and not yet handled.
bool send_pipes(int socket, int input, int output, int record, std::string_view unread);

// The most a handover carries after its header: the bridge hands over only a line within the
// program's limit, and what it read after that line in the same reads.
inline constexpr std::size_t kHandoverBytes = 2 * kMessageLineBytes + (std::size_t{1} << 16);

struct HandedPipes {
    int input = -1;
    int output = -1;
    int record = -1;  // -1 when the bridge gave none
    std::string unread;
};
// What `before` makes of a line before the handover: its answer (none for a notification), or
// why it is refused.
using BeforeHandover = std::expected<std::optional<std::string>, std::string>;
// The program's side, on a socket that blocks. Lines before the handover (the bridge's replay of
// the tool's initialize) get the answer `before` gives them, written back on the socket only if
// it goes at once: a peer that does not read holds up no one. Why not, when a line is refused or
// what comes is not a handover of the tool's two stdio descriptors and a record that fits
// (whatever came is closed).
std::expected<HandedPipes, std::string> receive_pipes(
    int socket, const std::function<BeforeHandover(std::string_view line)>& before);

// How the program let the pipes go.
struct PipesBack {
    // The tool's session is over (its input ended or its output failed): the bridge ends too.
    bool session_over = false;
    std::string output;  // answers not yet written to the tool, the first maybe a line's end
    std::string lost;    // ids of requests taken and not answered, each with its "\n"
    std::string unread;  // input read and not judged yet
    std::optional<std::string> initialize;  // the tool's latest, for the bridge's next replay
    std::optional<std::string> initialized;
};
bool send_back(int socket, const PipesBack& back);
// The same after `before` (the end of a frame being written), without waiting for the bridge;
// `socket` is closed once all is written.
void send_back_and_close(int socket, std::string before, const PipesBack& back);
// Waits until the program closes `socket`, giving each frame that comes first to `output` once it
// is whole, with the number of the call it answers (0 for none); one cut by the program's death is
// dropped. None when the program went without a word.
std::optional<PipesBack> receive_back(
    int socket, const std::function<void(std::string_view, std::uint64_t call)>& output);

}  // namespace velmo::mcp::endpoint
