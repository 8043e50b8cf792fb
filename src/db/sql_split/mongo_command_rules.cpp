/*
 * Sorts parsed MongoDB shell statements into read, write, schema or session, and flags the ones
 * that may destroy much data at once. classify_mongo_command and mongo_command_risk each branch on
 * the statement's variant and pass database and collection calls to their own helper, which goes
 * by method name first and then by arguments. The two answers are independent, so a new method may
 * need an entry in both. reject_mongo_js_operators is a separate search for operators that carry
 * JavaScript. The functions only read the parsed values and keep no state.
 */
#include "db/sql_split/mongo_command_rules.h"

#include <initializer_list>
#include <span>

namespace velmo::db::sql_split {

namespace {

// The comparison is exact and minds letter case, which is why some commands are listed in two
// spellings.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names) {
        if (name == n) return true;
    }
    return false;
}

const MongoValue* first_arg(const std::vector<MongoValue>& args) {
    return args.empty() ? nullptr : &args.front();
}

// Looks at the document's own keys only, not at nested ones; with a repeated key the first one
// wins. The pointer leads into the document and must not outlive it.
const MongoValue* find_key(const MongoDocument& document, std::string_view key) {
    for (const MongoField& field : document) {
        if (field.key == key) return &field.value;
    }
    return nullptr;
}

// The first key of a command document given as the first argument.
std::optional<std::string_view> command_name(const std::vector<MongoValue>& args) {
    const MongoValue* arg = first_arg(args);
    if (arg == nullptr) return std::nullopt;
    const MongoDocument* document = arg->document();
    if (document == nullptr || document->empty()) return std::nullopt;
    // The order of fields matters: {count: 'c', query: {}} names the command "count", whatever
    // follows it.
    return document->front().key;
}

// A command missing from this list is classed as a write, so an omission errs toward caution. The
// list alone does not settle a read: classify_database_call still searches the arguments for write
// stages.
bool is_read_only_command(std::string_view name) {
    return one_of(name, {"ping",
                         "hello",
                         "isMaster",
                         "ismaster",
                         "buildInfo",
                         "buildinfo",
                         "serverStatus",
                         "dbStats",
                         "dbstats",
                         "collStats",
                         "collstats",
                         "listCollections",
                         "listDatabases",
                         "listIndexes",
                         "currentOp",
                         "hostInfo",
                         "getParameter",
                         "getCmdLineOpts",
                         "connectionStatus",
                         "usersInfo",
                         "rolesInfo",
                         "explain",
                         "find",
                         "count",
                         "distinct",
                         "replSetGetStatus",
                         "getLog",
                         "top",
                         "validate",
                         "dataSize"});
}

bool has_explain(const shell::CollectionCall& call) {
    for (const shell::ChainedCall& chained : call.chain) {
        if (chained.name == "explain") return true;
    }
    return false;
}

// A value that is not a document gives false, as does a document with any field.
bool is_empty_document(const MongoValue& value) {
    const MongoDocument* document = value.document();
    return document != nullptr && document->empty();
}

bool pipeline_has_stage(const std::vector<MongoValue>& args,
                        std::initializer_list<std::string_view> stages) {
    if (args.empty()) return false;
    // The shell also takes the stages as separate arguments: aggregate({$match: {}}, {$out: 'c'}).
    const MongoArray* array = args.front().array();
    // Without an array in front, the argument list itself is taken as the pipeline, so both call
    // forms go through the same loop.
    const std::span<const MongoValue> pipeline =
        array != nullptr ? std::span<const MongoValue>(*array) : std::span<const MongoValue>(args);
    for (const MongoValue& stage : pipeline) {
        const MongoDocument* document = stage.document();
        if (document == nullptr) continue;
        for (const std::string_view key : stages) {
            // Tests the keys of the stage itself only; the deep search is done by
            // holds_write_stage.
            if (find_key(*document, key) != nullptr) return true;
        }
    }
    return false;
}

// $out and $merge write wherever they stand: inside $facet, $lookup or $unionWith, or under an
// explain, which a server may run for its execution statistics.
bool holds_write_stage(const MongoValue& value) {
    if (const MongoDocument* document = value.document()) {
        for (const MongoField& field : *document) {
            // Whole keys are compared, so $mergeObjects does not count, nor does a string value
            // "$out". For {$facet: {a: [{$out: 'c'}]}} the search goes down through the document
            // and the array and finds the key.
            if (field.key == "$out" || field.key == "$merge" || holds_write_stage(field.value))
                return true;
        }
    } else if (const MongoArray* array = value.array()) {
        for (const MongoValue& element : *array) {
            if (holds_write_stage(element)) return true;
        }
    }
    return false;
}

StatementClass read_unless_write_stage(const std::vector<MongoValue>& args) {
    // All arguments are searched, so stages given separately are found as well as those in an
    // array.
    for (const MongoValue& arg : args) {
        if (holds_write_stage(arg)) return StatementClass::Write;
    }
    return StatementClass::Read;
}

StatementClass classify_database_call(const shell::DatabaseCall& call) {
    if (one_of(call.method, {"stats", "getCollectionNames"})) return StatementClass::Read;
    if (one_of(call.method, {"createView", "dropDatabase", "createCollection"}))
        return StatementClass::Schema;
    const std::optional<std::string_view> command = command_name(call.args);
    // A listed command can still carry a write stage: {explain: {aggregate: 'c', pipeline: [{$out:
    // 'd'}]}} comes out as Write.
    if (command && is_read_only_command(*command)) return read_unless_write_stage(call.args);
    // The fallback for unknown methods and commands, and for a first argument that names no
    // command.
    return StatementClass::Write;
}

StatementClass classify_collection_call(const shell::CollectionCall& call) {
    // Must come before the method tests: with an explain in the chain the arguments decide, not
    // the method.
    if (has_explain(call)) return read_unless_write_stage(call.args);
    const std::string& method = call.method;
    if (one_of(method, {"find", "findOne", "count", "countDocuments", "estimatedDocumentCount",
                        "distinct", "stats", "getIndexes"})) {
        return StatementClass::Read;
    }
    if (method == "aggregate") return read_unless_write_stage(call.args);
    if (one_of(method, {"drop", "dropIndex", "dropIndexes", "createIndex", "createIndexes",
                        "hideIndex", "unhideIndex", "renameCollection"})) {
        return StatementClass::Schema;
    }
    // Inserts, updates, deletes and any method not named above end here, so a new read method
    // counts as a write until it is listed.
    return StatementClass::Write;
}

bool database_call_risk(const shell::DatabaseCall& call) {
    if (call.method == "dropDatabase") return true;
    // Only these two methods take a command document whose first key can be a dangerous command,
    // as in runCommand({drop: 'c'}).
    if (call.method != "runCommand" && call.method != "adminCommand") return false;
    const std::optional<std::string_view> command = command_name(call.args);
    return command && one_of(*command, {"drop", "dropUser", "dropRole", "shutdown", "dropIndexes",
                                        "dropDatabase", "renameCollection",
                                        "dropAllUsersFromDatabase", "dropAllRolesFromDatabase"});
}

bool collection_call_risk(const shell::CollectionCall& call) {
    if (has_explain(call)) return false;
    const std::string& method = call.method;
    if (one_of(method, {"drop", "dropIndex", "dropIndexes", "renameCollection"})) return true;
    if (method == "deleteMany" || method == "updateMany") {
        // A missing or empty filter matches every document: deleteMany({}) is a risk,
        // deleteMany({a: 1}) is not.
        return call.args.empty() || is_empty_document(call.args.front());
    }
    // Narrower than the classification: $out replaces its target collection and is flagged, while
    // $merge makes the call a write but no risk.
    if (method == "aggregate") return pipeline_has_out(call.args);
    if (method == "bulkWrite") return bulk_write_unfiltered(first_arg(call.args));
    return false;
}

}  // namespace

bool pipeline_has_out(const std::vector<MongoValue>& args) {
    return pipeline_has_stage(args, {"$out"});
}

bool bulk_write_unfiltered(const MongoValue* first) {
    if (first == nullptr) return false;
    const MongoArray* operations = first->array();
    if (operations == nullptr) return false;
    for (const MongoValue& operation : *operations) {
        const MongoDocument* document = operation.document();
        // Entries of an unexpected shape are skipped, not reported, and the search goes on with
        // the next one.
        if (document == nullptr) continue;
        for (const std::string_view key : {"deleteMany", "updateMany"}) {
            const MongoValue* spec = find_key(*document, key);
            if (spec == nullptr) continue;
            const MongoDocument* spec_document = spec->document();
            if (spec_document == nullptr) continue;
            const MongoValue* filter = find_key(*spec_document, "filter");
            // One unfiltered operation is enough: [{insertOne: {}}, {deleteMany: {filter: {}}}]
            // gives true at the second entry. A missing filter counts like an empty one.
            if (filter == nullptr || is_empty_document(*filter)) return true;
        }
    }
    return false;
}

StatementClass classify_mongo_command(const ShellStatement& statement) {
    if (const auto* call = std::get_if<shell::DatabaseCall>(&statement))
        return classify_database_call(*call);
    if (const auto* call = std::get_if<shell::CollectionCall>(&statement))
        return classify_collection_call(*call);
    // Whatever is neither a database call nor a collection call is classed as Session, and
    // mongo_command_risk reports no risk for it.
    return StatementClass::Session;
}

bool mongo_command_risk(const ShellStatement& statement) {
    if (const auto* call = std::get_if<shell::DatabaseCall>(&statement))
        return database_call_risk(*call);
    if (const auto* call = std::get_if<shell::CollectionCall>(&statement))
        return collection_call_risk(*call);
    return false;
}

// Returns the first operator found, depth first, or nothing when there is none. For {$match:
// {$expr: {$function: {}}}} the result is "$function".
std::optional<std::string> reject_mongo_js_operators(const MongoValue& value) {
    if (const MongoDocument* document = value.document()) {
        for (const MongoField& field : *document) {
            // The key is tested before its value is entered, so an outer operator is reported
            // ahead of one nested in it.
            if (one_of(field.key, {"$where", "$function", "$accumulator"})) return field.key;
            if (std::optional<std::string> found = reject_mongo_js_operators(field.value))
                return found;
        }
        return std::nullopt;
    }
    if (const MongoArray* array = value.array()) {
        for (const MongoValue& element : *array) {
            if (std::optional<std::string> found = reject_mongo_js_operators(element)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace velmo::db::sql_split
