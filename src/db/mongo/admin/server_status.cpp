#include "db/mongo/admin/server_status.h"

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/error_message.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::admin {

namespace {

Document sub_document(const bson_t& reply, const char* key) {
    auto value = field(reply, key);
    if (!value || !value->is_document()) return Document();
    return document_of(value->raw());
}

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
    if (auto local = field(reply, "localTime"); local && local->type() == BSON_TYPE_DATE_TIME) {
        status.local_time_millis = local->raw().value.v_datetime;
    }
    if (auto uptime = field(reply, "uptimeMillis"))
        status.uptime_millis = integer_of(uptime->raw());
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

CounterSample sample_of(const MongoServerStatus& status) {
    return CounterSample{status.local_time_millis, status.uptime_millis, status.opcounters};
}

std::vector<std::optional<double>> counter_rates(const std::optional<CounterSample>& before,
                                                 const MongoServerStatus& now) {
    std::vector<std::optional<double>> rates(now.opcounters.size());
    if (!before) return rates;
    std::optional<std::int64_t> elapsed_millis;
    if (before->local_time_millis && now.local_time_millis) {
        elapsed_millis = *now.local_time_millis - *before->local_time_millis;
    } else if (before->uptime_millis && now.uptime_millis) {
        elapsed_millis = *now.uptime_millis - *before->uptime_millis;
    }
    if (!elapsed_millis || *elapsed_millis <= 0) return rates;
    const double seconds = static_cast<double>(*elapsed_millis) / 1000.0;
    for (std::size_t i = 0; i < now.opcounters.size(); ++i) {
        const auto& [name, count] = now.opcounters[i];
        for (const auto& [old_name, old_count] : before->counters) {
            if (old_name != name) continue;
            if (count >= old_count) rates[i] = static_cast<double>(count - old_count) / seconds;
            break;
        }
    }
    return rates;
}

}  // namespace velmo::db::mongo::admin
