#pragma once

// What a statement's cursor chain (.sort(...).limit(...).explain() ...) asks for, and the command
// an explain of the statement sends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/mongo/session/method_outcome.h"

namespace velmo::db::mongo::session {

struct CursorCall {
    std::string method;
    std::vector<Value> arguments;
};

struct CursorOptions {
    std::optional<std::int64_t> limit;  // the absolute value of the argument
    std::optional<std::int64_t> skip;   // negative counts as 0
    std::optional<Document> sort;
    std::optional<Document> projection;
    std::optional<std::string> explain;  // the verbosity
    std::optional<Value> hint;
    std::optional<Document> collation;
    bool count = false;
};

// Later calls of a name replace earlier ones; maxTimeMS, batchSize, comment, toArray and pretty
// change nothing.
Outcome<CursorOptions> cursor_options(const std::vector<CursorCall>& chain);

// The command document an explain of the method call wraps.
Outcome<Document> explain_command(const std::string& collection, const std::string& method,
                                  const std::vector<Value>& arguments,
                                  const CursorOptions& options);

}  // namespace velmo::db::mongo::session
