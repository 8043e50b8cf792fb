#include "mcp/endpoint/pipe_handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "mcp/endpoint/line_io.h"
#include "mcp/endpoint/request_id_scan.h"
#include "mcp/tools/compact_json.h"

namespace velmo::mcp::endpoint {
namespace {

constexpr std::string_view kHandoverStart = R"({"pipes":)";

// A header line, then the byte counts it names.
std::optional<Json> header_of(std::string_view message, std::size_t* body_at) {
    const auto newline = message.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    Json header = Json::parse(message.substr(0, newline), nullptr, false);
    if (!header.is_object()) return std::nullopt;
    *body_at = newline + 1;
    return header;
}

// All of `bytes` now, or false: the peer's socket has no room or is gone.
bool send_at_once(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::size_t> count_of(const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::size_t>();
}

// All a handover brings may wait unjudged.
constexpr std::size_t kUnjudgedRoom = kHandoverBytes;
// The record's size: its first word names the half last written, its second the read in the read
// room; each half holds, in words, how far the answer being written has gone, the size of its
// ids, in one double word the size of the unjudged input and the last read it holds, where a line
// of it over the limit has its stand-in, the size of the id of the call being written, and
// whether that line is there; then the ids' room, that id's, and the unjudged input's. The read
// room follows the halves. The file is sparse: only what is written takes memory.
// The service takes a request only while the ids fit in kIdsBudget, or alone: besides the budget
// the room holds one id as long as a line, which a stop may bring past it.
constexpr std::size_t kIdsBudget = (std::size_t{1} << 16) - 16;
constexpr std::size_t kIdsRoom = kIdsBudget + kMessageLineBytes + 64;
constexpr std::size_t kWritingIdRoom = kMessageLineBytes + 64;
// The most the program reads from the tool at once.
constexpr std::size_t kReadRoom = std::size_t{1} << 16;
constexpr std::size_t kMarkAt = 0;
constexpr std::size_t kIdsSizeAt = kMarkAt + sizeof(std::uint32_t);
constexpr std::size_t kUnjudgedSizeAt = kIdsSizeAt + sizeof(std::uint32_t);
constexpr std::size_t kOverStartAt = kUnjudgedSizeAt + sizeof(std::uint64_t);
constexpr std::size_t kWritingIdSizeAt = kOverStartAt + sizeof(std::uint32_t);
constexpr std::size_t kOverAt = kWritingIdSizeAt + sizeof(std::uint32_t);
constexpr std::size_t kHalfHead = kOverAt + 2 * sizeof(std::uint32_t);
constexpr std::size_t kHalfBytes = kHalfHead + kIdsRoom + kWritingIdRoom + kUnjudgedRoom;
static_assert(kHalfBytes % sizeof(std::uint64_t) == 0, "each half's words stay aligned");
constexpr std::size_t kFileHead = 2 * sizeof(std::uint32_t);
constexpr std::size_t kReadRoomAt = kFileHead + 2 * kHalfBytes;
constexpr std::size_t kRecordBytes = kReadRoomAt + kReadRoom;
constexpr std::size_t kWritingIdAt = kHalfHead + kIdsRoom;
constexpr std::size_t kUnjudgedAt = kWritingIdAt + kWritingIdRoom;
static_assert(sizeof(UnansweredRecord::Mark) == sizeof(std::uint32_t));
// The first word of a record the program has not taken.
constexpr std::uint32_t kNotTaken = 2;
// The header of a handover is `{"pipes":<count>}`.
constexpr std::size_t kHandoverHeaderBytes = 64;

// What the tool's standard input or output can be: what a process can be started with.
bool is_stdio_kind(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode) ||
           S_ISREG(info.st_mode);
}

char* half(char* map, std::uint32_t which) {
    return map + kFileHead + which * kHalfBytes;
}

std::uint32_t* read_number_in(char* map) {
    return reinterpret_cast<std::uint32_t*>(map + sizeof(std::uint32_t));
}

std::uint64_t* unjudged_word_in(char* half) {
    return reinterpret_cast<std::uint64_t*>(half + kUnjudgedSizeAt);
}

// The unjudged input's size and the number of the last read it holds, stored at once.
std::uint64_t unjudged_word(std::size_t size, std::uint32_t read) {
    return static_cast<std::uint64_t>(size) | (static_cast<std::uint64_t>(read) << 32);
}

std::uint32_t* mark_in(char* half) {
    return reinterpret_cast<std::uint32_t*>(half + kMarkAt);
}

std::uint32_t word_of(UnansweredRecord::Mark mark) {
    return std::bit_cast<std::uint32_t>(mark);
}

void close_all(const std::array<int, 3>& fds, int count) {
    for (int i = 0; i < count; ++i) ::close(fds[static_cast<std::size_t>(i)]);
}

}  // namespace

bool can_hand_pipes() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

UnansweredRecord::UnansweredRecord() {
#if defined(__linux__)
    const int fd = ::memfd_create("velmo-mcp-unanswered", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return;
    // Sealed at its size, so that the program can map it whole and no one can cut it under it.
    if (::ftruncate(fd, kRecordBytes) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return;
    }
    attach(fd);
    // Named neither half until the program has taken the pipes.
    if (map_ != nullptr)
        __atomic_store_n(reinterpret_cast<std::uint32_t*>(map_), kNotTaken, __ATOMIC_RELEASE);
#endif
}

UnansweredRecord::UnansweredRecord(int fd, std::string_view unjudged) {
    if (!fits(fd)) {
        ::close(fd);
        return;
    }
    attach(fd);
    if (map_ == nullptr) return;
    // Whatever the room held is no read of ours; the halves hold none of this one yet.
    std::memset(map_ + kReadRoomAt, 0, kReadRoom);
    __atomic_store_n(read_number_in(map_), read_number_, __ATOMIC_RELEASE);
    publish("", Writing::None, {}, unjudged);
}

std::size_t UnansweredRecord::unjudged_room() {
    return kUnjudgedRoom;
}

std::size_t UnansweredRecord::ids_budget() {
    return kIdsBudget;
}

bool UnansweredRecord::fits(int fd) {
#if defined(__linux__)
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != static_cast<off_t>(kRecordBytes))
        return false;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
#else
    (void)fd;
    return false;
#endif
}

void UnansweredRecord::attach(int fd) {
    void* map = ::mmap(nullptr, kRecordBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    map_ = static_cast<char*>(map);
}

UnansweredRecord::~UnansweredRecord() {
    if (map_ != nullptr) ::munmap(map_, kRecordBytes);
    if (fd_ >= 0) ::close(fd_);
}

void UnansweredRecord::publish(std::string_view ids, Mark writing, std::string_view writing_id,
                               std::string_view unjudged, std::optional<std::size_t> over_at) {
    if (map_ == nullptr) return;
    std::size_t fits = 0;
    for (std::size_t end;
         (end = ids.find('\n', fits)) != std::string_view::npos && end + 1 <= kIdsRoom;)
        fits = end + 1;
    unjudged = unjudged.substr(0, kUnjudgedRoom);
    if (writing_id.size() > kWritingIdRoom) writing_id = {};
    // The half not named is written whole before it is named, so a program that dies meanwhile
    // leaves the last whole one.
    auto* const active = reinterpret_cast<std::uint32_t*>(map_);
    const std::uint32_t next = 1 - (__atomic_load_n(active, __ATOMIC_RELAXED) & 1);
    char* const into = half(map_, next);
    const auto store = [into](std::size_t at, std::size_t value) {
        __atomic_store_n(reinterpret_cast<std::uint32_t*>(into + at),
                         static_cast<std::uint32_t>(value), __ATOMIC_RELAXED);
    };
    __atomic_store_n(mark_in(into), word_of(writing), __ATOMIC_SEQ_CST);
    store(kIdsSizeAt, fits);
    __atomic_store_n(unjudged_word_in(into), unjudged_word(unjudged.size(), read_held_),
                     __ATOMIC_RELAXED);
    store(kOverStartAt, over_at.value_or(0));
    store(kWritingIdSizeAt, writing_id.size());
    store(kOverAt, over_at && *over_at <= unjudged.size() ? 1 : 0);
    std::memcpy(into + kHalfHead, ids.data(), fits);
    std::memcpy(into + kWritingIdAt, writing_id.data(), writing_id.size());
    std::memcpy(into + kUnjudgedAt, unjudged.data(), unjudged.size());
    if (before_naming) before_naming();
    __atomic_store_n(active, next, __ATOMIC_SEQ_CST);
}

void UnansweredRecord::mark(Mark writing) {
    if (map_ == nullptr) return;
    auto* const active = reinterpret_cast<std::uint32_t*>(map_);
    // A publish that named the other half meanwhile gets the mark there as well.
    for (std::uint32_t which = __atomic_load_n(active, __ATOMIC_SEQ_CST) & 1;;) {
        __atomic_store_n(mark_in(half(map_, which)), word_of(writing), __ATOMIC_SEQ_CST);
        const std::uint32_t now = __atomic_load_n(active, __ATOMIC_SEQ_CST) & 1;
        if (now == which) return;
        which = now;
    }
}

bool UnansweredRecord::append_unjudged(std::string_view bytes) {
    if (map_ == nullptr) return true;
    const std::uint32_t which =
        __atomic_load_n(reinterpret_cast<std::uint32_t*>(map_), __ATOMIC_RELAXED) & 1;
    char* const into = half(map_, which);
    const auto size =
        static_cast<std::uint32_t>(__atomic_load_n(unjudged_word_in(into), __ATOMIC_RELAXED));
    if (size > kUnjudgedRoom || bytes.size() > kUnjudgedRoom - size) return false;
    // Past the size the half names the bytes are no one's: they count once the size does, and
    // the read they came in with it.
    std::memcpy(into + kUnjudgedAt + size, bytes.data(), bytes.size());
    __atomic_store_n(unjudged_word_in(into), unjudged_word(size + bytes.size(), read_held_),
                     __ATOMIC_RELEASE);
    return true;
}

long UnansweredRecord::read_input(int fd, char* to, std::size_t room) {
    if (map_ == nullptr) return ::read(fd, to, room);
    // Straight into the shared room, zeroed since the last read: what the kernel gave is there
    // the moment it gives it, even to a program killed before it stores the count.
    char* const into = map_ + kReadRoomAt;
    const auto got = ::read(fd, into, std::min(room, kReadRoom));
    if (got > 0) std::memcpy(to, into, static_cast<std::size_t>(got));
    return got;
}

void UnansweredRecord::recording_read() {
    read_held_ = read_number_;
}

void UnansweredRecord::read_recorded(std::size_t bytes) {
    if (map_ == nullptr || read_held_ != read_number_) return;
    // The half named holds the read by now, so the room is zeroed under a number no half holds.
    std::memset(map_ + kReadRoomAt, 0, std::min(bytes, kReadRoom));
    __atomic_store_n(read_number_in(map_), ++read_number_, __ATOMIC_RELEASE);
}

UnansweredRecord::Unanswered UnansweredRecord::read() const {
    if (map_ == nullptr) return {};
    const std::uint32_t which =
        __atomic_load_n(reinterpret_cast<std::uint32_t*>(map_), __ATOMIC_ACQUIRE);
    if (which > 1) {
        Unanswered none;
        none.taken = which != kNotTaken;
        return none;
    }
    char* const from = half(map_, which);
    const auto load = [from](std::size_t at) {
        return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(from + at), __ATOMIC_ACQUIRE);
    };
    const std::uint32_t size = load(kIdsSizeAt);
    const std::uint64_t unjudged_word = __atomic_load_n(unjudged_word_in(from), __ATOMIC_ACQUIRE);
    const auto unjudged_size = static_cast<std::uint32_t>(unjudged_word);
    const std::uint32_t over_start = load(kOverStartAt);
    const std::uint32_t writing_id_size = load(kWritingIdSizeAt);
    const std::uint32_t word = __atomic_load_n(mark_in(from), __ATOMIC_ACQUIRE);
    const auto mark = std::bit_cast<Mark>(word);
    if (size > kIdsRoom || unjudged_size > kUnjudgedRoom || over_start > unjudged_size ||
        writing_id_size > kWritingIdRoom || mark.writing < Writing::None ||
        mark.writing > Writing::Whole || mark.end_size > kEndBytes)
        return {};
    Unanswered out;
    out.ids = std::string(from + kHalfHead, size);
    out.writing = mark.writing;
    if (mark.writing == Writing::Ending) out.ending = mark.end_bytes();
    out.writing_id = std::string(from + kWritingIdAt, writing_id_size);
    out.taken = true;
    out.unjudged = std::string(from + kUnjudgedAt, unjudged_size);
    if (load(kOverAt) != 0) out.over_at = over_start;
    const std::uint32_t read = __atomic_load_n(read_number_in(map_), __ATOMIC_ACQUIRE);
    if (static_cast<std::uint32_t>(unjudged_word >> 32) != read) follow_with_read(out);
    return out;
}

void UnansweredRecord::follow_with_read(Unanswered& out) const {
    // The room was zeroed before the read: it ends at the last byte not zero. NULs the tool sent
    // at a read's very end are lost with it; JSON text holds none.
    const std::string_view room(map_ + kReadRoomAt, kReadRoom);
    const auto last = room.find_last_not_of('\0');
    if (last == std::string_view::npos) return;
    const auto read = room.substr(0, last + 1);
    const auto rest = out.over_at ? std::string_view(out.unjudged).substr(*out.over_at) : "";
    if (!out.over_at || rest.find('\n') != std::string_view::npos) {
        out.unjudged.append(read);
        return;
    }
    // The read goes on with the line over the limit: its scan takes what came up to the line's
    // end, as the program's would have.
    auto scan = RequestIdScan::from_state(rest);
    if (!scan) scan.emplace();
    const auto end = read.find('\n');
    scan->feed(read.substr(0, end));
    out.unjudged.resize(*out.over_at);
    out.unjudged += scan->state();
    if (end != std::string_view::npos) out.unjudged.append(read.substr(end));
}

bool send_pipes(int socket, int input, int output, int record, std::string_view unread) {
    std::string message = compact_json(Json{{"pipes", unread.size()}});
    message.push_back('\n');
    message.append(unread);
    // The descriptors travel with the message's first bytes; the rest follows as it is taken.
    const std::array<int, 3> fds{input, output, record};
    const std::size_t count = record >= 0 ? 3 : 2;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof fds)> control{};
    msghdr header{};
    header.msg_control = control.data();
    header.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(rights), fds.data(), count * sizeof(int));
    std::string_view rest(message);
    while (!rest.empty()) {
        iovec part{const_cast<char*>(rest.data()), rest.size()};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const auto sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{socket, POLLOUT, 0};
            if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (sent <= 0) return false;
        header.msg_control = nullptr;
        header.msg_controllen = 0;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::expected<HandedPipes, std::string> receive_pipes(
    int socket, const std::function<BeforeHandover(std::string_view line)>& before) {
    std::array<int, 3> fds{-1, -1, -1};
    int received = 0;
    std::string message;
    std::string why = "the connection ended before the handover";
    std::array<char, 65536> room{};
    for (;;) {
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
        iovec part{room.data(), room.size()};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        const auto got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (received < 3)
                    fds[static_cast<std::size_t>(received++)] = fd;
                else
                    ::close(fd);
            }
        }
        if ((header.msg_flags & MSG_CTRUNC) != 0) {
            why = "the descriptors came cut short";
            break;
        }
        if (got <= 0) break;
        message.append(room.data(), static_cast<std::size_t>(got));
        // Lines before the handover are the replay's, each answered as it comes; one read may
        // bring the last of them with the handover.
        bool failed = false;
        while (!message.starts_with(kHandoverStart) && !failed) {
            const auto newline = message.find('\n');
            if (newline == std::string::npos) break;
            auto answer = before(std::string_view(message).substr(0, newline));
            if (!answer) {
                why = std::move(answer.error());
                failed = true;
            } else if (const auto& line = *answer; line && !send_at_once(socket, *line)) {
                why = "the answer to a line before the handover could not be written at once";
                failed = true;
            }
            message.erase(0, newline + 1);
        }
        if (failed) break;
        if (received == 0 && message.size() > kMessageLineBytes) {
            why = "a line before the handover is over the limit";
            break;
        }
        if (received == 0) continue;
        std::size_t body_at = 0;
        const auto parsed = header_of(message, &body_at);
        if (!parsed) {
            why = "the handover's header is not readable";
            if (message.find('\n') != std::string::npos) break;
            if (message.size() > kHandoverHeaderBytes) break;
            continue;
        }
        const auto size = count_of(*parsed, "pipes");
        if (!size || body_at > kHandoverHeaderBytes || *size > kHandoverBytes) {
            why = "the handover's header is not readable";
            break;
        }
        if (received < 2) {
            why = "the handover lacks the tool's descriptors";
            break;
        }
        if (!is_stdio_kind(fds[0]) || !is_stdio_kind(fds[1])) {
            why = "a handed descriptor is not a pipe, socket, terminal or file";
            break;
        }
        if (fds[2] >= 0 && !UnansweredRecord::fits(fds[2])) {
            why = "the handed record is not a sealed memory file of its size";
            break;
        }
        why = "the handover came cut short";
        if (message.size() - body_at < *size) continue;
        if (message.size() - body_at > *size) break;  // the bridge sends nothing after it
        return HandedPipes{fds[0], fds[1], fds[2], message.substr(body_at)};
    }
    close_all(fds, received);
    return std::unexpected(why);
}

namespace {

std::string back_message(const PipesBack& back) {
    const auto line = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    std::string message = compact_json(Json{{"back",
                                             {{"over", back.session_over},
                                              {"output", back.output.size()},
                                              {"lost", back.lost.size()},
                                              {"unread", back.unread.size()},
                                              {"initialize", line(back.initialize)},
                                              {"initialized", line(back.initialized)}}}});
    message.push_back('\n');
    message += back.output;
    message += back.lost;
    message += back.unread;
    return message;
}

constexpr std::string_view kFrameStart = R"({"out":)";

}  // namespace

bool send_back(int socket, const PipesBack& back) {
    return write_all(socket, back_message(back));
}

void send_back_and_close(int socket, std::string before, const PipesBack& back) {
    std::string message = std::move(before) + back_message(back);
    std::size_t done = 0;
    while (done < message.size()) {
        const auto sent = ::send(socket, message.data() + done, message.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;
        done += static_cast<std::size_t>(sent);
    }
    const auto close_it = [socket] {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    };
    if (done == message.size() || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        close_it();
        return;
    }
    // A bridge stopped with its tool takes the rest when it goes on; no one waits for that. A
    // program that ends first leaves the bridge the record instead.
    std::thread([socket, rest = message.substr(done), close_it] {
        (void)write_all(socket, rest);
        close_it();
    }).detach();
}

std::optional<PipesBack> receive_back(
    int socket, const std::function<void(std::string_view, std::uint64_t call)>& to_tool) {
    std::string message;  // the give-back, once it has started
    std::string header;   // a frame's header being read
    std::string frame;    // a frame's bytes: the tool gets them once the frame is whole
    bool in_back = false;
    std::size_t frame_left = 0;
    std::uint64_t frame_call = 0;
    std::array<char, 65536> room{};
    for (;;) {
        const auto got = ::read(socket, room.data(), room.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{socket, POLLIN, 0};
            if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return std::nullopt;
            continue;
        }
        if (got <= 0) break;
        std::string_view bytes(room.data(), static_cast<std::size_t>(got));
        while (!bytes.empty()) {
            if (in_back) {
                message.append(bytes);
                break;
            }
            if (frame_left > 0) {
                const auto take = std::min(frame_left, bytes.size());
                frame.append(bytes.substr(0, take));
                frame_left -= take;
                bytes.remove_prefix(take);
                // A program that dies mid-frame leaves the tool no part of it: its call is still
                // in the record.
                if (frame_left == 0) {
                    to_tool(frame, frame_call);
                    frame.clear();
                }
                continue;
            }
            const auto newline = bytes.find('\n');
            header.append(
                bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1));
            bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
            const std::size_t known = std::min(header.size(), kFrameStart.size());
            if (header.compare(0, known, kFrameStart, 0, known) != 0) {
                // Not a frame: the give-back itself, to the end.
                in_back = true;
                message = std::exchange(header, std::string());
                message.append(bytes);
                break;
            }
            if (header.back() != '\n') {
                if (header.size() > kHandoverHeaderBytes) return std::nullopt;
                continue;
            }
            const Json frame = Json::parse(header, nullptr, false);
            header.clear();
            const auto size = frame.is_object() ? count_of(frame, "out") : std::nullopt;
            if (!size) return std::nullopt;
            frame_left = *size;
            frame_call = count_of(frame, "call").value_or(0);
        }
    }
    std::size_t body_at = 0;
    const auto parsed = header_of(message, &body_at);
    if (!parsed || !parsed->contains("back") || !(*parsed)["back"].is_object()) return std::nullopt;
    const Json& back = (*parsed)["back"];
    const auto output = count_of(back, "output");
    const auto lost = count_of(back, "lost");
    const auto unread = count_of(back, "unread");
    // Each count is checked against what is left, never summed: a peer's counts may wrap.
    const std::size_t rest = message.size() - body_at;
    if (!output || !lost || !unread || *output > rest || *lost > rest - *output ||
        *unread != rest - *output - *lost)
        return std::nullopt;
    PipesBack out;
    out.session_over = back.contains("over") && back["over"] == true;
    out.output = message.substr(body_at, *output);
    out.lost = message.substr(body_at + *output, *lost);
    out.unread = message.substr(body_at + *output + *lost);
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const auto found = back.find(name);
        if (found == back.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    out.initialize = text("initialize");
    out.initialized = text("initialized");
    return out;
}

}  // namespace velmo::mcp::endpoint
