#pragma once

// The program's local MCP endpoint: a Unix socket in a folder of the user's own (mode 0700),
// named by the user's id. Both ends check the other: the server refuses a peer of another user,
// the client refuses a socket whose folder or serving process is not the user's.

#include <expected>
#include <filesystem>
#include <string>

namespace velmo::platform {

// "$XDG_RUNTIME_DIR/velmo" when set, else "/tmp/velmo-<uid>".
std::filesystem::path endpoint_folder();
// "mcp-<uid>.sock" in the endpoint folder.
std::filesystem::path endpoint_path();

// Creates the folder with mode 0700, or checks an existing one is the user's with that mode.
std::expected<void, std::string> prepare_endpoint_folder(const std::filesystem::path& folder);

// Removes the endpoint's folder while nothing is in it, unless others may write where it lies
// (the /tmp fallback): there another user could take the freed name and refuse the next start.
void release_endpoint_folder(const std::filesystem::path& folder);

// A listening socket at `path`. A socket file nobody accepts on is replaced; one that a running
// program serves is left alone and refused as in use. Returns the descriptor.
std::expected<int, std::string> listen_endpoint(const std::filesystem::path& path);

// Waits for the next client and checks it runs as this user; -1 with `error` set on failure,
// and a refused peer is closed and reported in `error` with the descriptor -1.
int accept_endpoint_client(int listener, std::string* error);

// Connects to the endpoint after checking its folder, and the serving process's user.
std::expected<int, std::string> connect_endpoint(const std::filesystem::path& path);

}  // namespace velmo::platform
