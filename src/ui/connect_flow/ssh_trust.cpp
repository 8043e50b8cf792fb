#include "ui/connect_flow/ssh_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::connect_flow {
namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool key_type_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '@' || c == '.';
}

// A host the known-hosts file can hold on one line without it changing meaning.
bool plain_host(std::string_view host) {
    if (host.empty()) return false;
    for (const unsigned char c : host)
        if (c <= ' ' || c == 0x7f || c == ',' || c == '#' || c == '[' || c == ']' || c == '*' ||
            c == '?' || c == '!' || c == '|')
            return false;
    return true;
}

std::string system_message(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::generic_category().message(error);
}

}  // namespace

std::string known_hosts_host_field(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

std::expected<std::string, std::string> known_hosts_line(std::string_view host, std::uint16_t port,
                                                         std::string_view key) {
    if (!plain_host(host)) return std::unexpected("invalid SSH host name: " + std::string(host));
    const std::string_view text = trim(key);
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return std::unexpected(std::string("the host key is not in the form \"<type> <key>\""));
    const std::string_view type = text.substr(0, blank);
    std::string_view blob = trim(text.substr(blank + 1));
    blob = blob.substr(0, blob.find_first_of(" \t"));  // a comment after the key is not kept
    for (const char c : type)
        if (!key_type_char(c))
            return std::unexpected("invalid host key type: " + std::string(type));
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(blob.data(), static_cast<qsizetype>(blob.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    // The key blob starts with its own type name, length first.
    const QByteArray& bytes = decoded.decoded;
    bool matches = decoded && bytes.size() >= 4;
    if (matches) {
        const auto byte = [&](int i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
        };
        const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        matches = length == type.size() && bytes.size() >= static_cast<qsizetype>(4 + length) &&
                  std::string_view(bytes.constData() + 4, length) == type;
    }
    if (!matches) return std::unexpected(std::string("the host key could not be read"));
    return known_hosts_host_field(host, port) + " " + std::string(type) + " " + std::string(blob) +
           "\n";
}

std::expected<void, std::string> append_known_host(const std::string& host, std::uint16_t port,
                                                   const std::string& key,
                                                   const std::filesystem::path& known_hosts) {
    if (known_hosts.empty()) return std::unexpected(std::string("no known-hosts file is set"));
    auto line = known_hosts_line(host, port, key);
    if (!line) return std::unexpected(line.error());
    const auto folder = known_hosts.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) {
            std::filesystem::create_directories(folder, error);
            if (error) return std::unexpected(folder.string() + ": " + error.message());
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
        }
    }
    const int fd = ::open(known_hosts.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_message(known_hosts, errno));
    // A file whose last line has no line feed gets one first, so the new line stands alone.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        const int reader = ::open(known_hosts.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            if (::pread(reader, &last, 1, info.st_size - 1) != 1) last = '\n';
            ::close(reader);
        }
        if (last != '\n') line->insert(line->begin(), '\n');
    }
    const char* data = line->data();
    std::size_t left = line->size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(system_message(known_hosts, error));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return std::unexpected(system_message(known_hosts, errno));
    return {};
}

kit::Dialog* confirm_ssh_host(HostTrustRequest request) {
    QWidget* window = request.origin_window.data();
    if (!window) return nullptr;
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName(QStringLiteral("ssh-trust-dialog"));
    dialog->set_title(kit::tr("connection.connect_flow.trust_ssh_host"));
    dialog->set_description(kit::tr(
        request.known_with_other_type ? "connection.connect_flow.ssh_other_key_type_warning"
                                      : "connection.connect_flow.ssh_first_connect_warning",
        {{"host", request.host}, {"port", request.port}, {"fingerprint", request.fingerprint}}));
    dialog->set_show_cancel(true);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr("connection.connect_flow.trust_and_connect"));
    dialog->set_confirm_style(kit::ButtonStyle::Primary);
    dialog->set_confirm_handler([request = std::move(request)] {
        // The dialog closes at once; the write and the new attempt follow in the background.
        write_known_host(request);
        return true;
    });
    dialog->open();
    return dialog;
}

void write_known_host(HostTrustRequest request) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    KnownHostWriter writer = request.writer ? request.writer : KnownHostWriter(append_known_host);
    // Taken before the request moves into the completion (argument order is unspecified).
    auto job = [writer, host = request.host, port = request.port, key = request.key,
                path = request.known_hosts] { return writer(host, port, key, path); };
    kit::run_in_background(
        app, std::move(job),
        [request = std::move(request)](std::expected<void, std::string> written) {
            if (written) {
                if (request.reconnect) request.reconnect();
                return;
            }
            if (!request.origin_window) return;
            kit::push_notification(
                request.origin_window,
                kit::make_notification(kit::ToastKind::Error,
                                       kit::tr("connection.connect_flow.failed_write_known_hosts",
                                               {{"err", written.error()}})));
        });
}

}  // namespace velmo::ui::connect_flow
