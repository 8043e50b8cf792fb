/*
 * Turns the calls chained after a shell statement into one set of options, and builds the command
 * that an explain of the statement wraps. cursor_options folds the chain from left to right;
 * explain_command reads those options for find and findOne, and describes the other methods by
 * their arguments alone. On a failure both return the error by itself, never a partly filled
 * result. Neither talks to the server.
 */
#include "db/mongo/session/cursor_options.h"

#include <cmath>
#include <limits>

namespace velmo::db::mongo::session {

namespace {

// Int32, Int64, or a finite Double without a fraction (saturated to the Int64 range).
std::optional<std::int64_t> integer_argument(const std::vector<Value>& arguments) {
    if (arguments.empty()) return std::nullopt;
    const auto& v = arguments.front().raw();
    // Tested before the conversion, so that a fraction is refused rather than cut off: 10.0
    // passes, while 2.5, NaN and infinity give nullopt.
    if (v.value_type == BSON_TYPE_DOUBLE &&
        (!std::isfinite(v.value.v_double) || v.value.v_double != std::trunc(v.value.v_double))) {
        return std::nullopt;
    }
    return integer_of(v);
}

Outcome<Document> document_of_first(const std::vector<Value>& arguments, std::string_view name) {
    return document_argument(arguments, 0, name);
}

std::int64_t absolute(std::int64_t n) {
    // Negating the smallest Int64 would overflow, which is undefined behaviour, since its positive
    // counterpart is one above the largest Int64. It gives that largest value instead; -5 simply
    // gives 5.
    if (n == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return n < 0 ? -n : n;
}

// Argument 0 as the filter: an empty document when absent, else it must be a document.
Outcome<Document> filter_argument(const std::vector<Value>& arguments) {
    return optional_document_argument(arguments, 0, "filter");
}

}  // namespace

Outcome<CursorOptions> cursor_options(const std::vector<CursorCall>& chain) {
    CursorOptions options;
    // A name without a branch below falls through with no error, so an unknown call in the chain
    // is ignored.
    for (const auto& call : chain) {
        const auto& name = call.method;
        if (name == "sort") {
            auto sort = document_of_first(call.arguments, "sort");
            if (!sort) return std::unexpected(sort.error());
            options.sort = std::move(*sort);
        } else if (name == "limit" || name == "skip") {
            auto n = integer_argument(call.arguments);
            if (!n) return std::unexpected(failed(name + " requires an integer"));
            if (name == "limit") {
                options.limit = absolute(*n);
            } else {
                // skip(-3) becomes 0, whereas limit(-3) becomes 3.
                options.skip = *n < 0 ? 0 : *n;
            }
        } else if (name == "projection" || name == "project") {
            auto projection = document_of_first(call.arguments, "projection");
            if (!projection) return std::unexpected(projection.error());
            options.projection = std::move(*projection);
        } else if (name == "hint") {
            // hint() without an argument takes back a hint set earlier in the chain. With one, the
            // value is kept whatever its type, so an index name and a key pattern both fit.
            if (call.arguments.empty()) {
                options.hint.reset();
            } else {
                options.hint = call.arguments.front();
            }
        } else if (name == "count" || name == "itcount") {
            options.count = true;
        } else if (name == "explain") {
            // explain() keeps this default, explain('executionStats') takes the text as given, and
            // explain(true) asks for allPlansExecution. Other values, such as false or 1, keep the
            // default too.
            std::string verbosity = "queryPlanner";
            if (!call.arguments.empty()) {
                const auto& v = call.arguments.front().raw();
                if (v.value_type == BSON_TYPE_UTF8) {
                    verbosity.assign(v.value.v_utf8.str, v.value.v_utf8.len);
                } else if (v.value_type == BSON_TYPE_BOOL && v.value.v_bool) {
                    verbosity = "allPlansExecution";
                }
            }
            options.explain = std::move(verbosity);
        } else if (name == "collation") {
            // Sent with the find: a case-insensitive query must not run case-sensitive.
            auto collation = document_of_first(call.arguments, "collation");
            if (!collation) return std::unexpected(collation.error());
            options.collation = std::move(*collation);
        }
    }
    return options;
}

// MongoDB reads a command's name from its first key, so in each branch the append that pairs the
// command name with the collection must come before the other appends to `command`. Arguments that
// can fail are checked ahead of it.
Outcome<Document> explain_command(const std::string& collection, const std::string& method,
                                  const std::vector<Value>& arguments,
                                  const CursorOptions& options) {
    Document command;
    if (method == "find" || method == "findOne") {
        auto filter = filter_argument(arguments);
        if (!filter) return std::unexpected(filter.error());
        append_utf8(command, "find", collection);
        append_document(command, "filter", *filter->get());
        // A projection from the chain wins over the second argument: find({}, {a: 1}).project({b:
        // 1}) sends {b: 1}. A second argument that is not a document is left out without an error.
        if (options.projection) {
            append_document(command, "projection", *options.projection->get());
        } else if (arguments.size() > 1 && arguments[1].type() == BSON_TYPE_DOCUMENT) {
            append(command, "projection", arguments[1].raw());
        }
        if (options.sort) append_document(command, "sort", *options.sort->get());
        if (options.limit) append_int64(command, "limit", *options.limit);
        if (options.skip) append_int64(command, "skip", *options.skip);
        if (options.collation) append_document(command, "collation", *options.collation->get());
    } else if (method == "count" || method == "countDocuments") {
        auto filter = filter_argument(arguments);
        if (!filter) return std::unexpected(filter.error());
        append_utf8(command, "count", collection);
        append_document(command, "query", *filter->get());
    } else if (method == "distinct") {
        if (arguments.empty() || arguments[0].type() != BSON_TYPE_UTF8) {
            return std::unexpected(failed("distinct requires a field name"));
        }
        // Position 0 holds the field name, so the filter is looked for at position 1.
        // distinct('city') sends an empty query, which matches every document.
        auto filter = optional_document_argument(arguments, 1, "filter");
        if (!filter) return std::unexpected(filter.error());
        append_utf8(command, "distinct", collection);
        append(command, "key", arguments[0].raw());
        append_document(command, "query", *filter->get());
    } else if (method == "aggregate") {
        auto stages = pipeline_argument(arguments);
        if (!stages) return std::unexpected(stages.error());
        append_utf8(command, "aggregate", collection);
        append_documents(command, "pipeline", *stages);
        // An empty cursor document leaves the batch size to the server. The temporary Document
        // lives until the end of this statement, so its pointer stays valid during the call.
        append_document(command, "cursor", *Document().get());
    } else if (method == "deleteOne" || method == "deleteMany") {
        auto filter = filter_argument(arguments);
        if (!filter) return std::unexpected(filter.error());
        Document statement;
        append_document(statement, "q", *filter->get());
        // In a delete statement, limit 1 removes at most one match and 0 removes all of them.
        append_int32(statement, "limit", method == "deleteOne" ? 1 : 0);
        append_utf8(command, "delete", collection);
        append_documents(command, "deletes", {statement});
    } else if (method == "updateOne" || method == "updateMany") {
        auto filter = filter_argument(arguments);
        if (!filter) return std::unexpected(filter.error());
        Document statement;
        append_document(statement, "q", *filter->get());
        if (arguments.size() > 1) {
            // Passed on raw, as an update can be a document of operators or an array of pipeline
            // stages.
            append(statement, "u", arguments[1].raw());
        } else {
            append_document(statement, "u", *Document().get());
        }
        append_bool(statement, "multi", method == "updateMany");
        append_utf8(command, "update", collection);
        append_documents(command, "updates", {statement});
    } else {
        return std::unexpected(failed("'" + method + "' does not support explain"));
    }
    return command;
}

}  // namespace velmo::db::mongo::session
