#include "db/clickhouse/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/core.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "db/clickhouse/kill_query.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/native_types.h"
#include "db/clickhouse/query_id.h"
#include "db/clickhouse/result_reader.h"
#include "db/clickhouse/statement_format.h"
#include "db/clickhouse/statements.h"
#include "db/driver/clickhouse_sign_in.h"
#include "db/driver/exit_turns.h"
#include "db/driver/query_session.h"
#include "db/driver/sql_dialect.h"
#include "db/sql_split/classifier.h"
#include "lib/ascii_case.h"
#include "lib/percent_encoding.h"

namespace velmo::db::clickhouse {

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr std::size_t kIdleChannels = 8;
constexpr long kReceiveBufferBytes = 256L * 1024;

std::once_flag curl_ready;

std::string trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A host TLS can name: a DNS name (labels of letters, digits, "-" and "_", none starting or
// ending with "-") or an IPv4 or IPv6 address, brackets removed.
bool is_tls_server_name(std::string_view host) {
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    const std::string name(host);
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1)
        return true;
    if (host.empty() || host.size() > 253) return false;
    if (host.ends_with('.')) host.remove_suffix(1);
    while (!host.empty()) {
        const std::size_t dot = host.find('.');
        const std::string_view label = host.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) return false;
        }
        host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
    }
    return true;
}

std::optional<std::int64_t> leading_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 10; ++i)
        value = value * 10 + (text[i] - '0');
    if (i == 0) return std::nullopt;
    return value;
}

// One easy handle in its own multi handle: the multi handle keeps the connection cache, so a
// channel taken from the pool again reuses its open connection.
struct Channel {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // The exit wakes a transfer blocked on one of these sockets (exit_turns.h). libcurl opens and
    // closes the sockets through the callbacks below, so each wake goes before its socket closes,
    // those in the multi handle's connection cache too.
    std::map<curl_socket_t, std::unique_ptr<driver::SocketExitWake>> exit_wakes;
    // Opened since the transfer last ran: libcurl begins its connect before it returns.
    std::vector<curl_socket_t> opened;

    Channel() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Channel() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Set for every transfer: a reset of the handle clears them.
    void open_sockets_here() {
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Channel::open_socket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Channel::close_socket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    }
    static curl_socket_t open_socket(void* self, curlsocktype, curl_sockaddr* address) {
        const curl_socket_t socket =
            ::socket(address->family, address->socktype, address->protocol);
        if (socket == CURL_SOCKET_BAD) return socket;
        auto wake = driver::SocketExitWake::unless_exiting(socket);
        if (!wake) {
            ::close(socket);
            return CURL_SOCKET_BAD;
        }
        static_cast<Channel*>(self)->exit_wakes[socket] = std::move(wake);
        static_cast<Channel*>(self)->opened.push_back(socket);
        return socket;
    }
    static int close_socket(void* self, curl_socket_t socket) {
        auto* channel = static_cast<Channel*>(self);
        channel->exit_wakes.erase(socket);
        std::erase(channel->opened, socket);
        return ::close(socket);
    }
    // Runs the transfer once; a connect it began sees a wake that came just before it.
    void perform() {
        int running = 0;
        curl_multi_perform(multi, &running);
        for (const curl_socket_t socket : opened) driver::connect_under_way(socket);
        opened.clear();
    }
};

}  // namespace

struct HttpClient::Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<Channel>> idle;

    std::unique_ptr<Channel> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto channel = std::move(idle.back());
                idle.pop_back();
                return channel;
            }
        }
        return std::make_unique<Channel>();
    }
    void give_back(std::unique_ptr<Channel> channel) {
        std::lock_guard lock(mutex);
        if (idle.size() < kIdleChannels) idle.push_back(std::move(channel));
    }

    // The transfers that a stop flag ends, by the multi handle that waits for their bytes.
    std::mutex watched_mutex;
    std::vector<std::pair<const std::atomic<bool>*, CURLM*>> watched;

    void watch(const std::atomic<bool>* stop, CURLM* multi) {
        std::lock_guard lock(watched_mutex);
        watched.emplace_back(stop, multi);
    }
    void unwatch(CURLM* multi) {
        std::lock_guard lock(watched_mutex);
        std::erase_if(watched, [&](const auto& entry) { return entry.second == multi; });
    }
    // The transfer's wait ends, and it sees the flag set.
    void wake(const std::atomic<bool>* stop) {
        std::lock_guard lock(watched_mutex);
        for (const auto& [flag, multi] : watched)
            if (flag == stop) curl_multi_wakeup(multi);
    }
};

// The bytes the receiver hands over at a time while reading ahead: libcurl's receive buffer.
constexpr std::size_t kReceivedPieceBytes = static_cast<std::size_t>(kReceiveBufferBytes);

// A piece of received bytes of the receiver's size, in pages of its own: a result may hold on to
// pieces after its answer ended and let go of them one by one as it is read, and each one's
// pages then go back to the system at once, whatever the allocator would keep.
class Piece {
  public:
    Piece() {
        void* mapped = mmap(nullptr, kReceivedPieceBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(mapped);
    }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    ~Piece() { munmap(data_, kReceivedPieceBytes); }

    std::size_t size() const { return size_; }
    std::string_view bytes() const { return {data_, size_}; }
    // Appends at most the room left; the bytes already there stay where they are.
    void append(const char* data, std::size_t count) {
        std::memcpy(data_ + size_, data, count);
        size_ += count;
    }
    void clear() { size_ = 0; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The received pieces kept for filling again: a few more than the receiver keeps ahead.
constexpr std::size_t kMostSparePieces = 8;

// Received pieces read and let go of, for the receiver to fill again rather than take new pages.
// A piece handed out held may be let go of on another thread, after its transfer ended.
struct SparePieces {
    std::mutex mutex;
    std::vector<std::unique_ptr<Piece>> pieces;

    void give(std::unique_ptr<Piece> piece) {
        piece->clear();
        std::lock_guard lock(mutex);
        if (pieces.size() < kMostSparePieces) pieces.push_back(std::move(piece));
    }
    std::unique_ptr<Piece> take() {
        {
            std::lock_guard lock(mutex);
            if (!pieces.empty()) {
                std::unique_ptr<Piece> piece = std::move(pieces.back());
                pieces.pop_back();
                return piece;
            }
        }
        return std::make_unique<Piece>();
    }

    struct Giver {
        std::shared_ptr<SparePieces> spares;
        void operator()(Piece* piece) const { spares->give(std::unique_ptr<Piece>(piece)); }
    };
};

// One request in flight. Its body is pulled from the transfer as the reader asks for it, or, once
// the reader asks to read ahead, received on a thread of its own into pieces the reader takes in
// turn, so the next bytes arrive while the last are decoded.
class Transfer final : public ResponseBody {
  public:
    Transfer(HttpClient::Pool& pool, std::unique_ptr<Channel> channel)
        : pool_(pool), channel_(std::move(channel)) {}
    ~Transfer() override {
        close();
        if (headers) curl_slist_free_all(headers);
    }

    // Pulls the request body from the upload source; its failure aborts the transfer.
    static std::size_t on_upload(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        auto got = transfer->upload(std::span<char>(data, size * count));
        if (!got) {
            transfer->upload_failure = std::move(got.error());
            return CURL_READFUNC_ABORT;
        }
        return *got;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t bytes = size * count;
        if (!transfer->ahead_) {
            // One perform takes all the socket holds: past a piece's worth the transfer waits
            // (libcurl keeps these bytes) until the reader has taken what came, or the whole
            // answer of a fast server would sit here at once.
            if (transfer->pending_.size() - transfer->pos_ >= kPieceBytes) {
                transfer->paused_ = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            transfer->pending_.append(data, bytes);
            return bytes;
        }
        // Nothing taken stops the transfer: the reader has let go of it.
        return transfer->receive(data, bytes) ? bytes : 0;
    }
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::string_view line(data, size * count);
        // The blank line ends the headers; a status line begins another answer's.
        if (line.starts_with("HTTP/")) transfer->headers_ended_ = false;
        if (line == "\r\n" || line == "\n") transfer->headers_ended_ = true;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string name = lib::ascii_lower(line.substr(0, colon));
            std::string value = trim(line.substr(colon + 1));
            if (name == "x-clickhouse-summary") transfer->summary = value;
            if (name == "x-clickhouse-format") transfer->format = value;
            if (name == "content-type") transfer->content_type = value;
            if (name == "x-clickhouse-exception-code") transfer->exception_code = value;
            if (name == "x-clickhouse-timezone") transfer->timezone = value;
            if (name.starts_with("x-clickhouse-")) transfer->from_clickhouse = true;
        }
        return size * count;
    }

    // Once this flag is set the transfer ends where it waits, its connection dropped.
    void stop_with(const std::atomic<bool>* stop) { stop_flag_ = stop; }

    void start() {
        if (stop_flag_) pool_.watch(stop_flag_, channel_->multi);
        curl_easy_setopt(channel_->easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(channel_->easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(channel_->easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(channel_->easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(channel_->easy, CURLOPT_ERRORBUFFER, error_buffer_);
        curl_multi_add_handle(channel_->multi, channel_->easy);
        added_ = true;
    }

    // Runs the transfer until body bytes wait or it ended.
    void pump() {
        while (pending_.size() == pos_ && !done_) {
            if (end_if_stopped()) break;
            resume();
            if (pending_.size() != pos_) break;  // the bytes held back came with the resume
            channel_->perform();
            take_end();
            if (pending_.size() == pos_ && !done_)
                curl_multi_poll(channel_->multi, nullptr, 0, 200, nullptr);
        }
    }

    // Waits for the status line and headers (the first body bytes, or the end).
    void wait_for_answer() { pump(); }

    // From here on the rest of the body is received on a thread of its own, at most
    // kAheadPieces pieces ahead of the reader. Nothing changes for a body already whole.
    void read_ahead() {
        if (ahead_ || done_ || closed_) return;
        pending_.erase(0, pos_);
        pos_ = 0;
        if (!pending_.empty()) {
            auto piece = std::make_shared<const std::string>(std::move(pending_));
            ready_.push_back(HeldBytes{piece, *piece});
        }
        pending_ = std::string();
        ahead_ = true;
        try {
            receiver_ = std::thread([this] { receive_all(); });
        } catch (const std::system_error&) {
            // No thread to be had: the reader pulls the body itself.
            ahead_ = false;
            if (!ready_.empty()) pending_ = std::string(ready_.front().bytes);
            ready_.clear();
        }
    }

    CURL* easy() const { return channel_->easy; }
    Channel& channel() const { return *channel_; }

    long status() const {
        long code = 0;
        curl_easy_getinfo(channel_->easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    bool failed_while_reading() const { return done_ && result_ != CURLE_OK; }
    bool failed_without_answer() const { return done_ && result_ != CURLE_OK && status() == 0; }
    std::string failure_text() const {
        if (upload_failure) return *upload_failure;
        if (result_ == CURLE_URL_MALFORMAT) return "invalid server address";
        std::string detail =
            error_buffer_[0] != '\0' ? std::string(error_buffer_) : curl_easy_strerror(result_);
        if (result_ == CURLE_GOT_NOTHING || result_ == CURLE_PARTIAL_FILE ||
            result_ == CURLE_RECV_ERROR || result_ == CURLE_SEND_ERROR)
            return "The server closed the connection before its answer was complete (it may "
                   "have stopped or restarted): " +
                   detail;
        return detail;
    }

    std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
        auto chunk = next_bytes(buffer.size());
        if (!chunk) return std::unexpected(std::move(chunk.error()));
        std::memcpy(buffer.data(), chunk->data(), chunk->size());
        return chunk->size();
    }

    // The received bytes themselves, without a copy; the view lasts until the next read.
    std::expected<std::string_view, std::string> next_chunk(std::span<char>) override {
        return next_bytes(std::string::npos);
    }

    // While reading ahead, the received bytes themselves: their piece goes back to the
    // receiver once the last holder lets go of it.
    std::expected<HeldBytes, std::string> next_held_chunk(std::span<char> scratch) override {
        if (!ahead_ || closed_) return ResponseBody::next_held_chunk(scratch);
        if (pos_ == taken_.bytes.size()) {
            auto taken = take_piece();
            if (!taken) return std::unexpected(std::move(taken.error()));
            if (!*taken) return HeldBytes{};
        }
        HeldBytes held{taken_.keep, taken_.bytes.substr(pos_)};
        pos_ = taken_.bytes.size();
        return held;
    }

    std::string read_all() {
        std::string all;
        while (true) {
            auto got = next_bytes(std::string::npos);
            if (!got || got->empty()) break;
            all.append(*got);
        }
        return all;
    }

    // A transfer read to its end keeps its connection for the next request; one stopped early
    // drops it, since the rest of the answer would still be on the wire.
    void close() override {
        if (closed_ || !channel_) return;
        closed_ = true;
        if (receiver_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            room_.notify_one();
            curl_multi_wakeup(channel_->multi);
            receiver_.join();
        }
        if (stop_flag_) pool_.unwatch(channel_->multi);
        if (added_) curl_multi_remove_handle(channel_->multi, channel_->easy);
        if (done_ && result_ == CURLE_OK) {
            curl_easy_reset(channel_->easy);
            pool_.give_back(std::move(channel_));
        } else {
            channel_.reset();
        }
    }

    std::optional<std::string> summary;
    std::optional<std::string> format;
    std::optional<std::string> content_type;
    std::optional<std::string> exception_code;
    std::optional<std::string> timezone;
    // What the request needs for as long as it runs.
    std::string url;
    std::string request_body;
    curl_slist* headers = nullptr;
    UploadSource upload;
    std::optional<std::string> upload_failure;
    bool plain_body = false;       // the answer is not TabSeparatedWithNamesAndTypes
    bool binary_body = false;      // the answer is Native
    bool format_unnamed = false;   // a text answer whose format the server did not name
    bool from_clickhouse = false;  // the answer carries a header only ClickHouse sends

  private:
    static constexpr std::size_t kPieceBytes = kReceivedPieceBytes;
    static constexpr std::size_t kAheadPieces = 4;

    // A stopped transfer ends as failed, whatever its server does; its connection is dropped.
    bool end_if_stopped() {
        if (done_ || !stop_flag_ || !stop_flag_->load()) return false;
        done_ = true;
        result_ = CURLE_ABORTED_BY_CALLBACK;
        std::snprintf(error_buffer_, sizeof error_buffer_, "%s", "the statement was stopped");
        return true;
    }

    // Notes the end of the transfer once libcurl reports it.
    void take_end() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(channel_->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = msg->data.result;
                // libcurl takes an answer whose connection closed within its headers as whole.
                if (result_ == CURLE_OK && !headers_ended_) {
                    result_ = CURLE_PARTIAL_FILE;
                    std::snprintf(error_buffer_, sizeof error_buffer_, "%s",
                                  "the answer ended within its headers");
                }
            }
        }
    }

    // Up to `most` of the next bytes, where they lie; empty at the end of the body.
    std::expected<std::string_view, std::string> next_bytes(std::size_t most) {
        if (closed_) return std::string_view();
        if (!ahead_) {
            if (pos_ == pending_.size()) {
                pending_.clear();
                pos_ = 0;
            }
            pump();
            if (pending_.size() == pos_) {
                if (result_ != CURLE_OK) return std::unexpected(failure_text());
                return std::string_view();
            }
            const std::size_t n = std::min(most, pending_.size() - pos_);
            const std::string_view bytes(pending_.data() + pos_, n);
            pos_ += n;
            return bytes;
        }
        if (pos_ == taken_.bytes.size()) {
            auto taken = take_piece();
            if (!taken) return std::unexpected(std::move(taken.error()));
            if (!*taken) return std::string_view();
        }
        const std::string_view bytes = taken_.bytes.substr(pos_, most);
        pos_ += bytes.size();
        return bytes;
    }

    // Reading ahead, the next received piece in place of the one read; false at the end.
    std::expected<bool, std::string> take_piece() {
        taken_ = HeldBytes{};
        pos_ = 0;
        std::unique_lock lock(mutex_);
        // The receiver holds back a part-filled piece while the reader is busy: wake it.
        if (ready_.empty() && !receiver_done_) curl_multi_wakeup(channel_->multi);
        arrived_.wait(lock, [&] { return !ready_.empty() || receiver_done_; });
        if (ready_.empty()) {
            if (result_ != CURLE_OK) return std::unexpected(failure_text());
            return false;
        }
        taken_ = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        room_.notify_one();
        return true;
    }

    // A transfer paused while the reader pulled its body goes on.
    void resume() {
        if (!paused_) return;
        paused_ = false;
        curl_easy_pause(channel_->easy, CURLPAUSE_CONT);
    }

    // The receiving thread: runs the transfer to its end or until the reader closes it.
    void receive_all() {
        resume();
        bool stopped = false;
        while (!done_ && !stopped) {
            if (end_if_stopped()) break;
            channel_->perform();
            take_end();
            // While the reader waits, what arrived goes to it now rather than when a piece is
            // full.
            if (filling_ && filling_->size() > handed_ && (done_ || reader_waits()) && !publish())
                break;
            {
                std::lock_guard lock(mutex_);
                stopped = stop_;
            }
            if (!done_ && !stopped) curl_multi_poll(channel_->multi, nullptr, 0, 1000, nullptr);
        }
        {
            std::lock_guard lock(mutex_);
            receiver_done_ = true;
        }
        arrived_.notify_one();
    }

    bool reader_waits() {
        std::lock_guard lock(mutex_);
        return ready_.empty();
    }

    // Copies received bytes into the piece being filled; false once the reader let go.
    bool receive(const char* data, std::size_t bytes) {
        while (bytes > 0) {
            if (!filling_) {
                filling_ =
                    std::shared_ptr<Piece>(spares_->take().release(), SparePieces::Giver{spares_});
            }
            // Never past the piece's room: the bytes handed over stay where they are.
            const std::size_t take = std::min(bytes, kPieceBytes - filling_->size());
            filling_->append(data, take);
            data += take;
            bytes -= take;
            if (filling_->size() == kPieceBytes && !publish()) return false;
        }
        return true;
    }

    // Hands the bytes of the piece being filled that the reader has not had, waiting while it
    // is kAheadPieces behind. As the reader waits, a piece goes over in parts, and it is filled
    // on: a block's bytes lie in few pieces, whatever their pace.
    bool publish() {
        HeldBytes part{filling_, filling_->bytes().substr(handed_)};
        handed_ = filling_->size();
        if (handed_ == kPieceBytes) {
            filling_.reset();
            handed_ = 0;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return ready_.size() < kAheadPieces || stop_; });
        if (stop_) return false;
        ready_.push_back(std::move(part));
        lock.unlock();
        arrived_.notify_one();
        return true;
    }

    HttpClient::Pool& pool_;
    std::unique_ptr<Channel> channel_;
    // The bytes being read: pulled here, or (reading ahead) last taken from the receiver.
    std::string pending_;
    HeldBytes taken_;
    std::size_t pos_ = 0;
    bool done_ = false;
    bool added_ = false;
    bool closed_ = false;
    CURLcode result_ = CURLE_OK;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    bool headers_ended_ = false;
    // Reading ahead: the receiver alone runs the transfer until it has joined.
    bool ahead_ = false;
    bool paused_ = false;  // by on_body, while the reader pulls the body
    std::thread receiver_;
    // The receiver's, the first `handed_` bytes of which the reader has had.
    std::shared_ptr<Piece> filling_;
    std::size_t handed_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable room_;
    std::deque<HeldBytes> ready_;
    std::shared_ptr<SparePieces> spares_ = std::make_shared<SparePieces>();
    bool receiver_done_ = false;
    bool stop_ = false;
    const std::atomic<bool>* stop_flag_ = nullptr;
};

namespace {

// A session that chose a zone of its own shows its times there, not in the server's zone the
// binary columns were planned for: such an answer is read as text.
bool times_in_another_zone(const Transfer& transfer,
                           const std::vector<native::NativeColumn>& columns) {
    const bool zone_changed = transfer.timezone && !native::is_utc_zone(*transfer.timezone);
    return zone_changed && std::ranges::any_of(columns, [](const native::NativeColumn& column) {
               return column.plan.server_zone;
           });
}

}  // namespace

bool rows_may_come_binary(std::string_view sql) {
    return sql_split::classify_statement(driver::kDialectClickHouse, sql) ==
           sql_split::StatementClass::Read;
}

std::optional<std::uint64_t> written_rows(const std::optional<std::string>& summary) {
    if (!summary) return std::nullopt;
    const std::size_t key = summary->find("\"written_rows\"");
    if (key == std::string::npos) return std::nullopt;
    std::size_t i = summary->find(':', key);
    if (i == std::string::npos) return std::nullopt;
    ++i;
    while (i < summary->size() && ((*summary)[i] == ' ' || (*summary)[i] == '"')) ++i;
    std::string_view rest = std::string_view(*summary).substr(i);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    // Up to 64 bits: a count past that is no count.
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data() || rest.front() == '-') return std::nullopt;
    return value;
}

namespace {

// A server older than the format header tells the answer's format by its content type alone:
// one other than the asked format's is a format the statement chose.
std::string media_type(const std::string& content_type) {
    return lib::ascii_lower(trim(std::string_view(content_type).substr(0, content_type.find(';'))));
}

bool other_content_type(const std::optional<std::string>& content_type, bool binary_rows) {
    if (!content_type) return false;
    return media_type(*content_type) !=
           (binary_rows ? "application/octet-stream" : "text/tab-separated-values");
}

}  // namespace

std::string base_url(const HttpClientSettings& settings) {
    std::string host = settings.host;
    if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
    return fmt::format("{}://{}:{}/", settings.tls ? "https" : "http", host, settings.port);
}

std::string request_query_string(const ClickHouseRequest& request) {
    std::string out = std::string("default_format=") +
                      (request.binary_rows ? "Native" : "TabSeparatedWithNamesAndTypes") +
                      "&query_id=" + lib::percent_encode(request.query_id);
    if (request.database && !request.database->empty())
        out += "&database=" + lib::percent_encode(*request.database);
    if (request.session_id) {
        out += "&session_id=" + lib::percent_encode(*request.session_id);
        out += fmt::format("&session_timeout={}", kSessionTimeoutSeconds);
        if (request.session_check) out += "&session_check=1";
    }
    // Reads only, and no setting can be changed by the statement (a SETTINGS clause included).
    if (request.read_only) out += "&readonly=1";
    for (const auto& [name, value] : request.params)
        out += "&param_" + lib::percent_encode(name) + "=" +
               lib::percent_encode(value.value_or("\\N"));
    if (request.allow_errors) out += "&input_format_allow_errors_ratio=1";
    if (request.defaults_for_omitted_fields) out += "&input_format_defaults_for_omitted_fields=1";
    return out;
}

ClickHouseFailure server_failure(long status, std::optional<std::string> code_header,
                                 std::string_view body) {
    ClickHouseFailure failure;
    failure.kind = ClickHouseFailure::Kind::Server;
    if (code_header) {
        const std::string trimmed = trim(*code_header);
        auto code = leading_number(trimmed);
        if (code && std::ranges::all_of(std::string_view(trimmed).substr(trimmed.starts_with('+')),
                                        [](char c) { return c >= '0' && c <= '9'; }))
            failure.code = code;
    }
    std::string line;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        line = trim(body.substr(0, end));
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (!line.empty()) break;
    }
    if (line.empty()) {
        failure.message = fmt::format("Server returned an error (HTTP {})", status);
        return failure;
    }
    if (!failure.code && line.starts_with("Code: "))
        failure.code = leading_number(std::string_view(line).substr(6));
    const std::size_t version = line.find(" (version ");
    failure.message = line.substr(0, version);
    return failure;
}

std::string basic_credentials(const HttpClientSettings& settings) {
    const std::string pair = settings.user + ":" + settings.password.value_or("");
    std::string out(4 * ((pair.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(pair.data()),
                                  static_cast<int>(pair.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

namespace {

// Why the server would not read `value` back from a header as it was sent: it ends a header at a
// line end, strips blanks at both ends and decodes "=?charset?...?=" words; libcurl stops at NUL.
std::optional<std::string_view> header_loss(std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    if (value.find_first_of("\r\n") != std::string_view::npos) return "a line break";
    if (value.find('\0') != std::string_view::npos) return "a NUL character";
    if (!value.empty() && (blank(value.front()) || blank(value.back())))
        return "a blank at its start or end";
    if (value.contains("=?")) return "the characters \"=?\"";
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> sign_in_headers(
    const HttpClientSettings& settings) {
    if (!settings.user.contains(':'))
        return std::vector<std::string>{"Authorization: Basic " + basic_credentials(settings)};
    if (auto loss = header_loss(settings.user))
        return std::unexpected(fmt::format(
            "The user name {}: it holds a colon, where Basic sign-in ends a name, and {}, which "
            "the X-ClickHouse-User header cannot carry. Change the connection's User setting",
            driver::kClickHouseSignInRefused, *loss));
    std::vector<std::string> headers{"X-ClickHouse-User: " + settings.user};
    const std::string password = settings.password.value_or("");
    if (auto loss = header_loss(password))
        return std::unexpected(fmt::format(
            "The password {}: a user name with a colon signs in through the X-ClickHouse-Key "
            "header, which cannot carry {}. Change the connection's User or Password setting",
            driver::kClickHouseSignInRefused, *loss));
    // No header is an empty password to the server; libcurl would send no empty one anyway.
    if (!password.empty()) headers.push_back("X-ClickHouse-Key: " + password);
    return headers;
}

std::string redact(std::string message, const HttpClientSettings& settings) {
    const auto hide = [&](const std::string& secret) {
        for (std::size_t at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + 8))
            message.replace(at, secret.size(), "********");
    };
    hide(basic_credentials(settings));
    if (settings.password && !settings.password->empty()) hide(*settings.password);
    return message;
}

namespace {

ClickHouseFailure answer_failure(driver::DbError error, const HttpClientSettings& settings) {
    ClickHouseFailure failure;
    failure.kind = ClickHouseFailure::Kind::Answer;
    failure.message = redact(error.display(), settings);
    failure.answer_error = std::move(error);
    return failure;
}

}  // namespace

std::shared_ptr<HttpClient> HttpClient::create(HttpClientSettings settings) {
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings)));
}

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(std::move(settings)),
      base_url_(base_url(settings_)),
      sign_in_(sign_in_headers(settings_)),
      pool_(std::make_unique<Pool>()) {
    if (settings_.tls) tls_connector_.emplace(settings_.tls, settings_.host);
}

HttpClient::~HttpClient() = default;

std::expected<driver::QueryResult, ClickHouseFailure> HttpClient::send(
    const ClickHouseRequest& request, std::uint64_t row_limit) {
    return perform(request, {}, {}, row_limit);
}

std::expected<driver::QueryResult, ClickHouseFailure> HttpClient::send_with_data(
    const ClickHouseRequest& request, std::string_view data) {
    return perform(request, data, {}, driver::RunOptions::kNoRowLimit);
}

std::expected<std::optional<std::uint64_t>, ClickHouseFailure> HttpClient::send_streamed(
    const ClickHouseRequest& request, UploadSource body) {
    auto started = start(request, {}, std::move(body));
    if (!started) return std::unexpected(std::move(started.error()));
    const std::string rest = (*started)->read_all();
    if ((*started)->failed_while_reading()) {
        ClickHouseFailure failure;
        failure.kind = ClickHouseFailure::Kind::Transport;
        failure.message = redact((*started)->failure_text(), settings_);
        return std::unexpected(std::move(failure));
    }
    // An INSERT answers with an empty body; a failure after the status line comes as text.
    if (rest.find("Code: ") != std::string::npos &&
        rest.find("DB::Exception") != std::string::npos) {
        ClickHouseFailure failure = server_failure(500, std::nullopt, rest);
        failure.message = redact(std::move(failure.message), settings_);
        return std::unexpected(std::move(failure));
    }
    return written_rows((*started)->summary);
}

std::expected<std::unique_ptr<ResponseBody>, ClickHouseFailure> HttpClient::open_stream(
    const ClickHouseRequest& request) {
    auto transfer = start(request, {}, {});
    if (!transfer) return std::unexpected(std::move(transfer.error()));
    if ((*transfer)->plain_body) {
        ClickHouseFailure failure;
        failure.kind = ClickHouseFailure::Kind::Answer;
        failure.answer_error = driver::DbError::invalid_data("Query result is not in TSV format");
        failure.message = failure.answer_error->display();
        return std::unexpected(std::move(failure));
    }
    return std::unique_ptr<ResponseBody>(std::move(*transfer));
}

std::expected<void, ClickHouseFailure> HttpClient::kill_query(const std::string& query_id) {
    return clickhouse::kill_query(*this, query_id);
}

void HttpClient::interrupt(const std::atomic<bool>* stop) {
    pool_->wake(stop);
}

std::expected<std::unique_ptr<Transfer>, ClickHouseFailure> HttpClient::start(
    const ClickHouseRequest& request, std::string_view data, UploadSource upload) {
    if (!sign_in_) {
        ClickHouseFailure failure;
        failure.kind = ClickHouseFailure::Kind::Transport;
        failure.message = sign_in_.error();
        return std::unexpected(std::move(failure));
    }
    if (settings_.tls && !is_tls_server_name(settings_.host)) {
        ClickHouseFailure failure;
        failure.kind = ClickHouseFailure::Kind::Transport;
        failure.message = "invalid server name for TLS";
        return std::unexpected(std::move(failure));
    }
    auto transfer = std::make_unique<Transfer>(*pool_, pool_->take());
    CURL* easy = transfer->easy();
    transfer->url = base_url_ + "?" + request_query_string(request);
    transfer->request_body = request.sql;
    if (!data.empty()) transfer->request_body += '\n';
    transfer->request_body.append(data);
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_slist* headers = nullptr;
    if (upload) {
        // The source hands out the whole body, statement included, sent chunked as it comes.
        transfer->upload = std::move(upload);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::on_upload);
        curl_easy_setopt(easy, CURLOPT_READDATA, transfer.get());
        headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    } else {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->request_body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(transfer->request_body.size()));
    }
    transfer->channel().open_sockets_here();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy from the environment
    // Large answers arrive in fewer, larger pieces.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // Credentials travel in headers, never in the URL that errors and logs may show.
    for (const std::string& line : *sign_in_) headers = curl_slist_append(headers, line.c_str());
    headers = curl_slist_append(headers, "Expect:");
    transfer->headers = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (tls_connector_) tls_connector_->attach(easy);
    transfer->stop_with(request.stop);
    transfer->start();
    transfer->wait_for_answer();

    if (transfer->failed_without_answer()) {
        ClickHouseFailure failure;
        failure.kind = ClickHouseFailure::Kind::Transport;
        failure.message = redact(transfer->failure_text(), settings_);
        return std::unexpected(std::move(failure));
    }
    const long status = transfer->status();
    if (status >= 400 && status <= 599) {
        const std::string text = transfer->read_all();
        ClickHouseFailure failure = server_failure(status, transfer->exception_code, text);
        failure.message = redact(std::move(failure.message), settings_);
        return std::unexpected(std::move(failure));
    }
    // Something between the program and the server answered (a proxy's redirect or sign-in
    // page): its page is no result.
    if (status >= 300 && status <= 399) {
        transfer->close();
        return std::unexpected(answer_failure(
            driver::DbError::invalid_data(fmt::format(
                "The server answered with a redirect (HTTP {}), not with a result: check "
                "the server's address and port",
                status)),
            settings_));
    }
    const std::string_view expected_format =
        request.binary_rows ? "Native" : "TabSeparatedWithNamesAndTypes";
    const bool other_format = other_content_type(transfer->content_type, request.binary_rows);
    if (const auto& format = transfer->format; format && *format != expected_format) {
        transfer->plain_body = *format != "TabSeparatedWithNamesAndTypes";
        transfer->binary_body = false;
    } else if (!format && other_format && !transfer->from_clickhouse &&
               media_type(transfer->content_type.value_or("")) == "text/html") {
        // A page, not a format of the server's: a proxy's sign-in or error page.
        const std::string content_type = transfer->content_type.value_or("");
        transfer->close();
        return std::unexpected(
            answer_failure(driver::DbError::invalid_data(fmt::format(
                               "The answer did not come from a ClickHouse server (content type {})",
                               content_type)),
                           settings_));
    } else if (!format && other_format) {
        transfer->plain_body = true;
        transfer->binary_body = false;
    } else if (!format && !request.binary_rows) {
        // TabSeparated of every kind comes with this content type: the statement's own FORMAT
        // clause tells which; one it cannot read with certainty leaves it to the answer's lines.
        const StatementFormat own = statement_format(request.sql);
        switch (own.kind) {
            case StatementFormat::Kind::None:
                break;
            case StatementFormat::Kind::Named:
                transfer->plain_body = !is_names_and_types_format(own.name);
                break;
            case StatementFormat::Kind::Unsure:
                transfer->format_unnamed = true;
                break;
        }
    } else {
        transfer->binary_body = request.binary_rows;
    }
    return transfer;
}

namespace {

// What tells how the server shows times: its zone and the texts of its calendar's edges.
constexpr std::string_view kCalendarColumns =
    "timezone(), toString(CAST(toUInt16(0) AS Date)), "
    "toString(CAST(toUInt16(49711) AS Date)), toString(toDateTime(toUInt32(0), 'UTC')), "
    "toString(toDateTime(toUInt32(4294944000), 'UTC'))";

// The calendar of the answer's first row from column `first` on; what the server does not tell
// is not assumed: its times then come as text.
native::ServerCalendar calendar_of(const driver::ResultSet* rows, std::size_t first) {
    native::ServerCalendar calendar;
    if (!rows || rows->row_count() != 1 || rows->column_count() != first + 5) return calendar;
    const auto text = [&](std::size_t c) { return rows->cell(0, first + c).payload(); };
    calendar.zone_is_utc = native::is_utc_zone(text(0));
    const bool today = text(1) == "1970-01-01" && text(2) == "2106-02-08" &&
                       text(3) == "1970-01-01 00:00:00" && text(4) == "2106-02-07 00:00:00";
    const bool old = text(1) == "0000-00-00" && text(2) == "1970-01-01" &&
                     text(3) == "0000-00-00 00:00:00" && text(4) == "1970-01-01 00:00:00";
    calendar.dates = today || old;
    calendar.old_calendar = old;
    return calendar;
}

}  // namespace

native::ServerCalendar HttpClient::server_calendar() {
    {
        std::lock_guard lock(calendar_mutex_);
        if (calendar_) return *calendar_;
    }
    ClickHouseRequest ask;
    ask.sql = "SELECT " + std::string(kCalendarColumns);
    ask.query_id = new_query_id("velmo-query");
    auto answer = perform(ask, {}, {}, 1);
    const native::ServerCalendar calendar = calendar_of(answer ? answer->first_rows() : nullptr, 0);
    if (answer) {
        std::lock_guard lock(calendar_mutex_);
        calendar_ = calendar;
    }
    return calendar;
}

std::expected<driver::QueryResult, ClickHouseFailure> HttpClient::ask_version() {
    ClickHouseRequest ask;
    ask.sql = "SELECT version(), " + std::string(kCalendarColumns);
    ask.query_id = new_query_id("velmo-query");
    auto answer = perform(ask, {}, {}, 1);
    if (!answer && answer.error().kind == ClickHouseFailure::Kind::Server &&
        !is_login_refused(answer.error())) {
        // A server that cannot tell its calendar this way still tells its version; the calendar
        // is asked on its own when a read needs it. A refused login is not asked again.
        ask.sql = "SELECT version()";
        ask.query_id = new_query_id("velmo-query");
        return perform(ask, {}, {}, 1);
    }
    if (answer) {
        std::lock_guard lock(calendar_mutex_);
        if (!calendar_) calendar_ = calendar_of(answer->first_rows(), 1);
    }
    return answer;
}

namespace {

// A statement DESCRIBE TABLE (...) can describe: a SELECT or WITH, after blanks and brackets.
bool describable(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size() &&
           (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '('))
        ++i;
    const auto word_is = [&](std::string_view word) {
        if (sql.size() - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if ((sql[i + k] & ~0x20) != word[k]) return false;
        const std::size_t after = i + word.size();
        return after == sql.size() ||
               !(std::isalnum(static_cast<unsigned char>(sql[after])) || sql[after] == '_');
    };
    return word_is("SELECT") || word_is("WITH");
}

bool stop_asked(const ClickHouseRequest& request) {
    return request.stop && request.stop->load();
}

ClickHouseFailure stopped_failure() {
    ClickHouseFailure failure;
    failure.message = "the statement was stopped";
    return failure;
}

}  // namespace

std::optional<std::vector<native::NativeColumn>> HttpClient::described_columns(
    const ClickHouseRequest& request) {
    if (!describable(request.sql)) return std::nullopt;
    // The line break ends a trailing line comment; a text that does not fit the brackets fails
    // to describe and is read as text.
    ClickHouseRequest describe = request;
    describe.binary_rows = false;
    describe.sql = "DESCRIBE TABLE (" + request.sql + "\n)";
    describe.query_id = new_query_id("velmo-query");
    auto answer = perform(describe, {}, {}, driver::RunOptions::kNoRowLimit);
    if (!answer || !answer->first_rows()) return std::nullopt;
    return native::plan_columns(*answer->first_rows(), server_calendar());
}

std::expected<driver::QueryResult, ClickHouseFailure> HttpClient::read_described(
    const ClickHouseRequest& request, std::uint64_t row_limit) {
    ClickHouseRequest text = request;
    text.binary_rows = false;
    auto columns = described_columns(request);
    // A cancel that came during the description killed nothing: the read must not start.
    if (stop_asked(request)) return std::unexpected(stopped_failure());
    if (!columns) return perform(text, {}, {}, row_limit);
    auto started = start(request, {}, {});
    if (!started) return std::unexpected(std::move(started.error()));
    Transfer& transfer = **started;
    if (!transfer.binary_body) return read_text(request, transfer, row_limit);
    if (times_in_another_zone(transfer, *columns)) {
        transfer.close();
        (void)kill_query(request.query_id);  // best effort: the answer is abandoned either way
        if (stop_asked(request)) return std::unexpected(stopped_failure());
        return perform(text, {}, {}, row_limit);
    }
    transfer.read_ahead();
    auto rows = native::read_native_result(transfer, row_limit, *columns);
    if (!rows && rows.error().display().ends_with(native::kNotDescribed)) {
        // The answer's columns are not the description's (a setting of the statement changed a
        // type): read as text once this answer has ended, so a session is free again.
        (void)kill_query(request.query_id);  // best effort: the answer is abandoned either way
        (void)transfer.read_all();
        transfer.close();
        if (stop_asked(request)) return std::unexpected(stopped_failure());
        return perform(text, {}, {}, row_limit);
    }
    if (!rows) {
        transfer.close();
        (void)kill_query(request.query_id);  // best effort: the answer is abandoned either way
        return std::unexpected(answer_failure(std::move(rows.error()), settings_));
    }
    if (rows->truncated) {
        transfer.close();
        (void)kill_query(request.query_id);  // best effort: the answer is abandoned either way
    } else {
        (void)transfer.read_all();  // drained, the connection goes back to the pool
    }
    return driver::QueryResult::of_rows(std::move(*rows));
}

std::expected<std::optional<HttpClient::NativeAnswer>, ClickHouseFailure> HttpClient::open_native(
    const ClickHouseRequest& request) {
    ClickHouseRequest binary = request;
    binary.binary_rows = true;
    auto columns = described_columns(binary);
    if (stop_asked(request)) return std::unexpected(stopped_failure());
    if (!columns) return std::nullopt;
    auto started = start(binary, {}, {});
    if (!started) return std::unexpected(std::move(started.error()));
    Transfer& transfer = **started;
    if (!transfer.binary_body || times_in_another_zone(transfer, *columns)) {
        transfer.close();
        (void)kill_query(request.query_id);  // best effort: the answer is abandoned either way
        return std::nullopt;
    }
    transfer.read_ahead();
    return NativeAnswer{std::move(*started), std::move(*columns)};
}

std::expected<driver::QueryResult, ClickHouseFailure> HttpClient::read_text(
    const ClickHouseRequest& request, Transfer& transfer, std::uint64_t row_limit) {
    ClickHouseResponse response;
    response.body = &transfer;
    response.has_header = !transfer.plain_body;
    response.format_unnamed = transfer.format_unnamed;
    response.affected_rows = written_rows(transfer.summary);
    KillContext kill{request.query_id, [this](const std::string& id) { (void)kill_query(id); }};
    auto read = read_clickhouse_result(response, row_limit, kill);
    if (!read) return std::unexpected(answer_failure(std::move(read.error()), settings_));
    (void)transfer.read_all();  // drained, the connection goes back to the pool
    return std::move(*read);
}

std::expected<driver::QueryResult, ClickHouseFailure> HttpClient::perform(
    const ClickHouseRequest& request, std::string_view data, UploadSource upload,
    std::uint64_t row_limit) {
    if (request.binary_rows && data.empty() && !upload) return read_described(request, row_limit);
    auto started = start(request, data, std::move(upload));
    if (!started) return std::unexpected(std::move(started.error()));
    return read_text(request, **started, row_limit);
}

}  // namespace velmo::db::clickhouse
