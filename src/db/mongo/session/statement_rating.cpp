/*
 * Translates a parsed shell statement into the variant that the statement rules read, by testing
 * each statement kind in turn. Arguments keep their nesting and field names, but every value that
 * is neither a document nor an array turns into one blank scalar, so the rules can judge operators
 * and shape but not contents. The result holds its own copies of the argument trees.
 */
#include "db/mongo/session/statement_rating.h"

namespace velmo::db::mongo::session {

namespace {

// Recurses one level per nested container: { a: { b: 5 } } becomes a document with field "a"
// holding a document with field "b" holding a blank scalar. A container that cannot be opened
// comes out empty but keeps its kind.
sql_split::MongoValue rules_value(const bson_value_t& value) {
    if (value.value_type != BSON_TYPE_DOCUMENT && value.value_type != BSON_TYPE_ARRAY) {
        return {sql_split::MongoScalar{}};
    }
    bson_t view;
    bson_iter_t iter;
    sql_split::MongoDocument document;
    sql_split::MongoArray array;
    if (shell::container_view(value, view) && bson_iter_init(&iter, &view)) {
        while (bson_iter_next(&iter)) {
            auto inner = rules_value(*bson_iter_value(&iter));
            if (value.value_type == BSON_TYPE_DOCUMENT) {
                document.push_back(sql_split::MongoField{
                    std::string(bson_iter_key(&iter), bson_iter_key_len(&iter)), std::move(inner)});
            } else {
                // BSON stores array positions as keys "0", "1" and so on; they are dropped because
                // the order of insertion already carries them.
                array.push_back(std::move(inner));
            }
        }
    }
    if (value.value_type == BSON_TYPE_DOCUMENT) return {std::move(document)};
    return {std::move(array)};
}

std::vector<sql_split::MongoValue> rules_values(const std::vector<shell::Value>& values) {
    std::vector<sql_split::MongoValue> out;
    out.reserve(values.size());
    for (const auto& value : values) out.push_back(rules_value(value.raw()));
    return out;
}

}  // namespace

sql_split::ShellStatement rules_statement(const shell::ShellStatement& statement) {
    if (statement.as<shell::ShellStatement::Use>()) return sql_split::shell::Use{};
    if (statement.as<shell::ShellStatement::ShowDatabases>()) {
        return sql_split::shell::ShowDatabases{};
    }
    if (statement.as<shell::ShellStatement::ShowCollections>()) {
        return sql_split::shell::ShowCollections{};
    }
    if (const auto* call = statement.as<shell::ShellStatement::DatabaseCall>()) {
        return sql_split::shell::DatabaseCall{call->method, rules_values(call->arguments)};
    }
    // The pointer is dereferenced untested, so a statement of any other kind must have returned
    // before this line.
    const auto& call = *statement.as<shell::ShellStatement::CollectionCall>();
    sql_split::shell::CollectionCall out{
        call.collection, call.method, rules_values(call.arguments), {}};
    // Only the names of chained methods are passed on, not their arguments.
    for (const auto& chained : call.chain) out.chain.push_back({chained.method});
    return out;
}

}  // namespace velmo::db::mongo::session
