#pragma once

// Stopping the command another connection runs. A killed connection ends an ordinary command, but
// a script or function keeps the whole server answering BUSY until SCRIPT KILL or FUNCTION KILL
// stops it: those go first for a command that can run one.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "db/redis/driver/endpoint_config.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

// What a command may run on the server: a script (EVAL family), a function (FCALL family), either
// (EXEC of a transaction that may hold both), or neither.
enum class ScriptKind : std::uint8_t { None, Eval, Function, Either };

// By the command's name, in any letter case.
ScriptKind script_kind_of(std::string_view name);

// A server holds back every other client's command, a sign-in included, until a script has run
// for its busy threshold (5 s unless configured): the stop waits that long for its answers.
inline constexpr std::chrono::milliseconds kStopTimeout{15000};

// Stops the command of client `client_id` on the server `settings` names, from a connection of its
// own: SCRIPT KILL or FUNCTION KILL as `kind` says, then CLIENT KILL ID. A script that has written
// data cannot be stopped (UNKILLABLE): that is an error, as is a server still busy with a script
// it did not stop. The connection of the stopped command is closed or closes with its next reply.
enum class ClientStop : std::uint8_t {
    NotCompleted,  // the server's answer shows the command did not complete: blocked, or a killed
                   // script
    MayHaveRun,    // it had reached the server: it may have run, only its reply lost
    Gone,          // no such client: its connection had already closed
};
KvResult<ClientStop> stop_client_command(const EndpointConfig& settings, std::uint64_t client_id,
                                         ScriptKind kind);

}  // namespace velmo::db::redis::driver
