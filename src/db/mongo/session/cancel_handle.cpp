#include "db/mongo/session/cancel_handle.h"

#include <mongoc/mongoc.h>

#include "db/mongo/catalogue_reads.h"

namespace velmo::db::mongo::session {

namespace {

// The server's "not authorized" code: most users may list only their own operations.
constexpr std::uint32_t kUnauthorizedCode = 13;

Document current_op_command(const std::string& tag, bool own_only) {
    Document command;
    append_int32(command, "currentOp", 1);
    append_bool(command, own_only ? "$ownOps" : "$all", true);
    append_utf8(command, "command.comment", tag);
    return command;
}

}  // namespace

std::expected<void, driver::DbError> MongoCancelHandle::cancel() {
    std::optional<std::string> tag;
    {
        std::lock_guard lock(active_->mutex);
        tag = active_->tag;
    }
    if (!tag) return {};
    auto reply = run_command(*client_, "admin", current_op_command(*tag, false));
    if (!reply && reply.error().error.domain == MONGOC_ERROR_SERVER &&
        reply.error().error.code == kUnauthorizedCode) {
        // Without the right to see every operation, the user's own still carry the tag.
        reply = run_command(*client_, "admin", current_op_command(*tag, true));
    }
    if (!reply) return std::unexpected(command_error(reply.error()));
    auto operations = field(*reply->get(), "inprog");
    if (!operations || operations->type() != BSON_TYPE_ARRAY) return {};
    for (const auto& operation : array_elements(operations->raw())) {
        if (operation.type() != BSON_TYPE_DOCUMENT) continue;
        auto opid = field(*document_of(operation.raw()).get(), "opid");
        if (!opid) continue;
        Document kill;
        append_int32(kill, "killOp", 1);
        append(kill, "op", opid->raw());
        if (auto killed = run_command(*client_, "admin", kill); !killed) {
            return std::unexpected(command_error(killed.error()));
        }
    }
    return {};
}

}  // namespace velmo::db::mongo::session
