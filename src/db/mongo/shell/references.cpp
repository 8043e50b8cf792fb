/*
 * Renders a collection name as the shell expression that reaches it, and rewrites typed document
 * text in compact form. The name goes through an identifier test and a search of the fixed member
 * list, and the outcome picks dot access or a quoted getCollection call. Document text goes
 * through the value parser and the writer, with the trimmed input as the fallback. No state is
 * kept between calls.
 */
#include "db/mongo/shell/references.h"

#include <algorithm>
#include <array>

#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::shell {

namespace {

// The members of the shell's database object: "db.<member>" reaches them, not a collection.
constexpr std::array<std::string_view, 66> kDatabaseMembers = {
    "adminCommand",
    "aggregate",
    "auth",
    "changeUserPassword",
    "checkMetadataConsistency",
    "commandHelp",
    "createCollection",
    "createEncryptedCollection",
    "createRole",
    "createUser",
    "createView",
    "currentOp",
    "dropAllRoles",
    "dropAllUsers",
    "dropDatabase",
    "dropRole",
    "dropUser",
    "fsyncLock",
    "fsyncUnlock",
    "getCollection",
    "getCollectionInfos",
    "getCollectionNames",
    "getLogComponents",
    "getMongo",
    "getName",
    "getProfilingLevel",
    "getProfilingStatus",
    "getReplicationInfo",
    "getRole",
    "getRoles",
    "getSiblingDB",
    "getUser",
    "getUsers",
    "grantPrivilegesToRole",
    "grantRolesToRole",
    "grantRolesToUser",
    "hello",
    "help",
    "hostInfo",
    "isMaster",
    "killOp",
    "listCommands",
    "logout",
    "printCollectionStats",
    "printReplicationInfo",
    "printSecondaryReplicationInfo",
    "printShardingStatus",
    "revokePrivilegesFromRole",
    "revokeRolesFromRole",
    "revokeRolesFromUser",
    "rotateCertificates",
    "runCommand",
    "serverBuildInfo",
    "serverCmdLineOpts",
    "serverStatus",
    "setLogLevel",
    "setProfilingLevel",
    "shutdownServer",
    "sql",
    "stats",
    "toString",
    "updateRole",
    "updateUser",
    "valueOf",
    "version",
    "watch",
};

// A digit counts only after the first character, so "orders2" passes while "2orders",
// "order-items" and "a.b" fail. "$" and non-ASCII letters fail too, which costs only the longer
// getCollection form.
bool ascii_identifier(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && (i == 0 || c < '0' || c > '9')) return false;
    }
    return true;
}

}  // namespace

std::string collection_ref(std::string_view name) {
    const bool member =
        std::find(kDatabaseMembers.begin(), kDatabaseMembers.end(), name) != kDatabaseMembers.end();
    // Both tests are needed: "stats" is an identifier but also a member, and "order-items" is no
    // member but would read as a subtraction after "db.".
    if (ascii_identifier(name) && !member) return "db." + std::string(name);
    return "db.getCollection(" + quote_string(name) + ")";
}

std::string compact_document_text(std::string_view text) {
    auto value = parse_value(text);
    // Unreadable text keeps its inner line breaks, so callers get a single line only when the
    // parse succeeds.
    if (!value) return std::string(lib::trim_white_space(text));
    std::string out;
    write_pretty(out, value->raw(), false, 0);
    return out;
}

}  // namespace velmo::db::mongo::shell
