/*
 * Holds the choices in memory and converts them to and from JSON; the key "connections" must stay
 * the same in the writer and the parser.
 */
#include "last_database/last_databases.h"

#include "storage/record_reader.h"

namespace velmo::last_database {

std::optional<std::string> LastDatabases::get(const std::string& connection_id) const {
    auto it = connections.find(connection_id);
    if (it == connections.end()) return std::nullopt;
    return it->second;
}

bool LastDatabases::set(const std::string& connection_id, std::string database) {
    auto it = connections.find(connection_id);
    // A missing entry is tested apart from the value, so a first choice counts as a change even
    // when its text is empty.
    if (it != connections.end() && it->second == database) return false;
    connections.insert_or_assign(connection_id, std::move(database));
    return true;
}

bool LastDatabases::forget(const std::string& connection_id) {
    return connections.erase(connection_id) > 0;
}

void to_json(storage::Json& out, const LastDatabases& record) {
    // Starting from an explicit object is what makes an empty map come out as {}, since the loop
    // then adds nothing.
    storage::Json connections = storage::Json::object();
    for (const auto& [id, database] : record.connections) connections[id] = database;
    out = storage::Json::object();
    out["connections"] = std::move(connections);
}

std::expected<LastDatabases, std::string> parse_last_databases(std::string_view text) {
    static const storage::RecordShape shape{"LastDatabases", {"connections"}, {}};
    // Repeated keys have to survive the parse, or the readers below could not refuse them.
    auto document = storage::parse_json_keeping_duplicates(text);
    if (!document) return std::unexpected(document.error());
    auto fields = storage::RecordFields::open(*document, shape);
    if (!fields) return std::unexpected(fields.error());
    auto connections = fields->get(
        "connections",
        [](const storage::Json& v) { return storage::read_string_map(v, storage::read_string); },
        std::map<std::string, std::string>{});
    if (!connections) return std::unexpected(connections.error());
    // Checked last, so an error in the field itself is reported first; either way no partly read
    // record is returned.
    if (auto done = fields->finish(); !done) return std::unexpected(done.error());
    return LastDatabases{std::move(*connections)};
}

}  // namespace velmo::last_database
