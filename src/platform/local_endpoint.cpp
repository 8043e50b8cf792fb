/*
 * Builds the Unix socket endpoint from both sides and returns plain descriptors that the caller
 * then owns and closes. A server goes through listen_endpoint, which prepares the folder, then
 * calls accept_endpoint_client for each client; a client calls connect_endpoint, which checks the
 * folder but never creates it. The two sides meet at the name from endpoint_path, provided both
 * see the same XDG_RUNTIME_DIR. Failures come back as text built from errno, so the order of calls
 * around an error matters.
 */
#include "platform/local_endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmo::platform {
namespace {

// Reads errno, so it has to run before another call, such as close, can change it.
std::string system_text(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto text = path.string();
    // The terminating null must fit too, hence >=: with Linux's 108-byte sun_path the longest
    // accepted path has 107 bytes.
    if (text.size() >= sizeof(address.sun_path))
        return std::unexpected("endpoint path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The user id of the process at the other end of a connected socket.
std::expected<uid_t, std::string> peer_uid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // For a connecting client the kernel reports the process that called listen, for an accepted
    // socket the one that called connect.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::unexpected(system_text("peer credentials"));
    return credentials.uid;
}

std::expected<void, std::string> check_owned_folder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    if (lstat(folder.c_str(), &info) != 0)
        return std::unexpected(system_text("endpoint folder " + folder.string()));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected("endpoint folder is not a folder: " + folder.string());
    if (info.st_uid != getuid())
        return std::unexpected("endpoint folder belongs to another user: " + folder.string());
    // The nine permission bits must be exactly 0700: 0750 is refused, and so is 0500.
    if ((info.st_mode & 0777) != 0700)
        return std::unexpected("endpoint folder is open to others: " + folder.string());
    return {};
}

}  // namespace

std::filesystem::path endpoint_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value fails the '/' test and gives the fallback, for example
    // /tmp/velmo-1000 for user id 1000.
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / "velmo";
    return std::filesystem::path("/tmp") / ("velmo-" + std::to_string(getuid()));
}

std::filesystem::path endpoint_path() {
    return endpoint_folder() / ("mcp-" + std::to_string(getuid()) + ".sock");
}

std::expected<void, std::string> prepare_endpoint_folder(const std::filesystem::path& folder) {
    // EEXIST is no failure here, because the check that follows decides whether what already has
    // the name is acceptable. mkdir makes one level only, so the parent must exist.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(system_text("cannot create " + folder.string()));
    return check_owned_folder(folder);
}

void release_endpoint_folder(const std::filesystem::path& folder) {
    struct stat parent {};
    // A /tmp with mode 1777 returns here; a runtime folder with mode 0700 goes on to rmdir, which
    // itself refuses a folder that still has entries.
    if (stat(folder.parent_path().c_str(), &parent) != 0 || (parent.st_mode & (S_IWGRP | S_IWOTH)))
        return;
    ::rmdir(folder.c_str());
}

std::expected<int, std::string> listen_endpoint(const std::filesystem::path& path) {
    if (auto ready = prepare_endpoint_folder(path.parent_path()); !ready)
        return std::unexpected(ready.error());
    auto address = address_of(path);
    if (!address) return std::unexpected(address.error());
    // A socket someone accepts on belongs to a running program: taking its name would leave that
    // program unreachable. One nobody accepts on is left over and is replaced.
    if (const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
        // A running server sees this probe as a client that connects and closes at once. A missing
        // socket file also makes connect fail and counts as not served.
        const bool served =
            connect(probe, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
        ::close(probe);
        if (served) {
            // connect succeeded, so errno holds no cause; it is set by hand for system_text to
            // report.
            errno = EADDRINUSE;
            return std::unexpected(system_text("cannot listen on " + path.string()));
        }
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(system_text("socket"));
    ::unlink(path.c_str());
    // bind creates the socket file and fails when the name exists, which is why the leftover is
    // unlinked first.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        listen(fd, 16) != 0) {
        auto error = system_text("cannot listen on " + path.string());
        ::close(fd);
        return std::unexpected(error);
    }
    return fd;
}

int accept_endpoint_client(int listener, std::string* error) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        *error = system_text("accept");
        return -1;
    }
    auto uid = peer_uid(fd);
    // uid is either the peer's id or the error of the lookup; a client that cannot be identified
    // is refused like a foreign one.
    if (!uid || *uid != getuid()) {
        *error = uid ? "refused a client of another user (uid " + std::to_string(*uid) + ")"
                     : uid.error();
        ::close(fd);
        return -1;
    }
    return fd;
}

std::expected<int, std::string> connect_endpoint(const std::filesystem::path& path) {
    if (auto owned = check_owned_folder(path.parent_path()); !owned)
        return std::unexpected(owned.error());
    auto address = address_of(path);
    if (!address) return std::unexpected(address.error());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(system_text("socket"));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        // The text is taken before close, which may overwrite errno.
        auto error = system_text("cannot connect to " + path.string());
        ::close(fd);
        return std::unexpected(error);
    }
    auto uid = peer_uid(fd);
    if (!uid || *uid != getuid()) {
        ::close(fd);
        return std::unexpected(uid ? "the endpoint is served by another user" : uid.error());
    }
    return fd;
}

}  // namespace velmo::platform
