/*
 * Starts a private dbus-daemon and connects a peer that answers incoming method calls with one
 * chosen D-Bus error. The daemon reports its address through a pipe on its standard output, and
 * the failing service connects to the address it is given, so the bus comes first. A step that
 * fails in either constructor leaves its reason in failure_ and returns, and the destructors
 * release only what was started.
 */
#include "session_bus.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>

extern char** environ;

namespace velmo::ui::connect_flow::testing {

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    const auto config = folder / "bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the daemon reads it.
    std::ofstream{config} << "<busconfig><type>session</type><listen>unix:path="
                          << (folder / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    std::array<int, 2> out{};
    if (::pipe(out.data()) != 0) {
        failure_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string config_arg = "--config-file=" + config.string();
    // --nofork keeps the daemon in the spawned process, so pid is the one to signal and reap
    // later. The address goes to descriptor 1, which the file actions made the pipe.
    std::array<const char*, 5> argv{"dbus-daemon", config_arg.c_str(), "--nofork",
                                    "--print-address=1", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr,
                                     const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        failure_ = "dbus-daemon did not start";
        return;
    }
    // Set before the address is read, so the destructor also stops a daemon that started but
    // printed nothing.
    pid_ = pid;
    // The daemon prints its address once it listens; the deadline only guards a hung daemon.
    std::string line;
    pollfd readable{out[0], POLLIN, 0};
    // The address may come in pieces, so chunks gather until a newline; each poll waits up to
    // 15000 ms afresh.
    while (line.find('\n') == std::string::npos && ::poll(&readable, 1, 15000) > 0) {
        std::array<char, 256> chunk{};
        const auto got = ::read(out[0], chunk.data(), chunk.size());
        // The parent's write end is closed by now, so a daemon that exits early gives end of file,
        // 0, and the loop ends without waiting out the timeout.
        if (got <= 0) break;
        line.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (const auto end = line.find('\n'); end != std::string::npos)
        address_ = line.substr(0, end);
    else
        failure_ = "dbus-daemon printed no address: " + line;
}

PrivateBus::~PrivateBus() {
    if (pid_ <= 0) return;
    // The process's session bus is on this daemon: its end must not end the test process.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

namespace {

GDBusMessage* answer_with_error(GDBusConnection* connection, GDBusMessage* message,
                                gboolean incoming, gpointer error_name) {
    // Replies and signals pass through, among them the bus's answer to RequestName. So does the
    // error sent below, which meets this filter again as outgoing.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    GDBusMessage* reply = g_dbus_message_new_method_error(
        message, static_cast<const char*>(error_name), "the keyring refused");
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(reply);
    // The filter owns the message it is given, and returning null tells GIO it was consumed, so it
    // is released here.
    g_object_unref(message);
    return nullptr;
}

}  // namespace

FailingSecretService::FailingSecretService(const std::string& address, std::string error_name)
    : error_name_(std::move(error_name)) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        failure_ = error->message;
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // Added before the name is requested, so no call to the name can arrive ahead of it. The
    // filter keeps a raw pointer into error_name_, which must not change while the connection is
    // open.
    g_dbus_connection_add_filter(connection_, answer_with_error, error_name_.data(), nullptr);
    // The reply comes once the bus has settled who owns the name, so no wait follows.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4U /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 15000, nullptr, &error);
    if (!reply) {
        failure_ = error->message;
        g_error_free(error);
        return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1 /* primary owner */) failure_ = "the name went to another owner";
}

FailingSecretService::~FailingSecretService() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

}  // namespace velmo::ui::connect_flow::testing
