#pragma once

// Rules that judge one parsed MongoDB shell statement without contacting the server: its class,
// whether it destroys data or structure wholesale, and operators that run server-side JavaScript.
// Method, command and key names compare exactly.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/sql_split/statement_class.h"

namespace velmo::db::sql_split {

// A BSON value as these rules see it: a document (ordered keys), an array, or anything else.
struct MongoValue;
struct MongoField;
using MongoDocument = std::vector<MongoField>;
using MongoArray = std::vector<MongoValue>;
struct MongoScalar {
    bool operator==(const MongoScalar&) const = default;
};

struct MongoValue {
    std::variant<MongoScalar, MongoDocument, MongoArray> value;

    const MongoDocument* document() const { return std::get_if<MongoDocument>(&value); }
    const MongoArray* array() const { return std::get_if<MongoArray>(&value); }
};

struct MongoField {
    std::string key;
    MongoValue value;
};

namespace shell {
struct Use {};
struct ShowDatabases {};
struct ShowCollections {};
struct DatabaseCall {
    std::string method;  // the name after "db."
    std::vector<MongoValue> args;
};
struct ChainedCall {
    std::string name;  // as in .sort(...) or .explain()
};
struct CollectionCall {
    std::string collection;
    std::string method;
    std::vector<MongoValue> args;
    std::vector<ChainedCall> chain;
};
}  // namespace shell

using ShellStatement = std::variant<shell::Use, shell::ShowDatabases, shell::ShowCollections,
                                    shell::DatabaseCall, shell::CollectionCall>;

StatementClass classify_mongo_command(const ShellStatement& statement);

// True when the statement is dangerous: drops, renames, unfiltered many-updates and -deletes,
// $out pipelines.
bool mongo_command_risk(const ShellStatement& statement);

// The first of $where, $function, $accumulator found depth first in document order.
std::optional<std::string> reject_mongo_js_operators(const MongoValue& value);

// A test over an aggregate's arguments: the stages as one array or as the arguments themselves.
bool pipeline_has_out(const std::vector<MongoValue>& args);
// A test over a bulkWrite's first argument (none when the statement has no argument).
bool bulk_write_unfiltered(const MongoValue* first_arg);

}  // namespace velmo::db::sql_split
