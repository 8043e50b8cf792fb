#pragma once

// The statement forms a MongoDB query tab can run, and the parser that reads one statement's
// text into them. Anything else is refused with a message; JavaScript is never executed.

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/mongo/shell/value.h"

namespace velmo::db::mongo::shell {

struct ChainedCall {
    std::string method;  // one of cursor_methods()
    std::vector<Value> arguments;
};

struct ShellStatement {
    struct Use {
        std::string database;
    };
    struct ShowDatabases {};
    struct ShowCollections {};
    struct DatabaseCall {
        std::string method;  // one of database_methods()
        std::vector<Value> arguments;
    };
    struct CollectionCall {
        std::string collection;
        std::string method;  // one of collection_methods()
        std::vector<Value> arguments;
        std::vector<ChainedCall> chain;  // in written order
    };

    std::variant<Use, ShowDatabases, ShowCollections, DatabaseCall, CollectionCall> form;

    template <class T>
    const T* as() const noexcept {
        return std::get_if<T>(&form);
    }
};

struct ShellParseError {
    std::string message;
};

// One statement's text (a range of split_statements, possibly with comments and a trailing ";").
std::expected<ShellStatement, ShellParseError> parse_statement(std::string_view text);

}  // namespace velmo::db::mongo::shell
