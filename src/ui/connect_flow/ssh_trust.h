#pragma once

// The question before an SSH server's host key is trusted the first time: host, port and
// fingerprint, "Trust and Connect" or Cancel. Trusting appends the key to the known-hosts file in
// the background and then opens the connection again; a failed write shows an error toast.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::connect_flow {

// Appends the key's line for host and port to the known-hosts file; the error's display text.
// Blocking: runs on the background pool.
using KnownHostWriter = std::function<std::expected<void, std::string>(
    const std::string& host, std::uint16_t port, const std::string& key,
    const std::filesystem::path& known_hosts)>;

struct HostTrustRequest {
    std::string id;
    std::string host;
    std::string key;  // "<type> <base64>", as offered
    std::string fingerprint;
    std::filesystem::path known_hosts;
    QPointer<QWidget> origin_window;
    std::uint16_t port = 22;
    // known_hosts records the host with other key types only: the question says so.
    bool known_with_other_type = false;
    // Opens the connection again once the key is written (the caller's connect_by_id).
    std::function<void()> reconnect;
    KnownHostWriter writer;  // append_known_host when empty
};

// The known-hosts host field: "host" on port 22, else "[host]:port".
std::string known_hosts_host_field(std::string_view host, std::uint16_t port);
// The line for a key text "<type> <base64> [comment]"; an error for a key that is not in that form.
std::expected<std::string, std::string> known_hosts_line(std::string_view host, std::uint16_t port,
                                                         std::string_view key);
// Appends the line, making the file (and its folder, owner-only) when missing.
std::expected<void, std::string> append_known_host(const std::string& host, std::uint16_t port,
                                                   const std::string& key,
                                                   const std::filesystem::path& known_hosts);

// Opens the question in the request's origin window.
kit::Dialog* confirm_ssh_host(HostTrustRequest request);
// The trust step: the write in the background, then the reconnect or the error toast.
void write_known_host(HostTrustRequest request);

}  // namespace velmo::ui::connect_flow
