/*
 * Reads serverStatus from the server and turns the reply into a flat record, then derives rates
 * from two counter readings. Fetching and parsing are separate steps, so server_status_from_reply
 * works on any reply document without a connection. Fields the reply lacks become 0 or empty text
 * instead of errors; only a failed command is reported as one.
 */
#include "db/mongo/admin/server_status.h"

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/error_message.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::admin {

namespace {

// An empty document stands in for a missing or differently typed section, so the reads that follow
// need no check of their own and fall back to their defaults.
Document sub_document(const bson_t& reply, const char* key) {
    auto value = field(reply, key);
    if (!value || !value->is_document()) return Document();
    return document_of(value->raw());
}

// A result of 0 can mean a real zero, a missing field or a value that is not a number.
std::int64_t number(const bson_t& document, const char* key) {
    auto value = field(document, key);
    return value ? integer_of(value->raw()).value_or(0) : 0;
}

std::string text(const bson_t& document, const char* key) {
    return utf8_field(document, key).value_or("");
}

}  // namespace

MongoServerStatus server_status_from_reply(const bson_t& reply) {
    MongoServerStatus status;
    const Document connections = sub_document(reply, "connections");
    const Document memory = sub_document(reply, "mem");
    const Document counters = sub_document(reply, "opcounters");
    const Document engine = sub_document(reply, "storageEngine");
    bson_iter_t iter;
    if (bson_iter_init(&iter, counters.get())) {
        while (bson_iter_next(&iter)) {
            // Entries without an integer reading, such as a nested document among the counters,
            // are left out.
            if (auto count = integer_of(*bson_iter_value(&iter)))
                status.opcounters.emplace_back(bson_iter_key(&iter), *count);
        }
    }
    status.host = text(reply, "host");
    status.version = text(reply, "version");
    status.uptime_secs = number(reply, "uptime");
    status.storage_engine = text(*engine.get(), "name");
    status.connections_current = number(*connections.get(), "current");
    status.connections_available = number(*connections.get(), "available");
    status.mem_resident_mb = number(*memory.get(), "resident");
    status.mem_virtual_mb = number(*memory.get(), "virtual");
    shell::write_document(status.raw_text, reply, true, 0);
    return status;
}

std::expected<MongoServerStatus, driver::DbError> server_status(const ClientPool& client) {
    Document command;
    append_int32(command, "serverStatus", 1);
    auto reply = run_command(client, "admin", command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    return server_status_from_reply(*reply->get());
}

// The result has the length and order of now.counters, so rates[i] belongs to counter i. A counter
// going from 100 to 160 in 2 seconds gives 30.0; one going from 160 to 5, as after a server
// restart, gives none.
std::vector<std::optional<double>> counter_rates(const std::optional<CounterSample>& before,
                                                 const CounterSample& now) {
    std::vector<std::optional<double>> rates(now.counters.size());
    // Also keeps the division below from seeing zero or negative seconds.
    if (!before || now.at <= before->at) return rates;
    const double seconds = std::chrono::duration<double>(now.at - before->at).count();
    for (std::size_t i = 0; i < now.counters.size(); ++i) {
        const auto& [name, count] = now.counters[i];
        // Matched by name, not position, so a counter added or moved between two readings does not
        // shift the others.
        for (const auto& [old_name, old_count] : before->counters) {
            if (old_name != name) continue;
            if (count >= old_count) rates[i] = static_cast<double>(count - old_count) / seconds;
            break;
        }
    }
    return rates;
}

}  // namespace velmo::db::mongo::admin
