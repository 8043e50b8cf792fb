#pragma once

// The MongoDB database and collection statements of the tree, as the shell text the MongoDB
// driver's execute takes, and the checks of the New Database and New Collection forms.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mongo/names.h"

namespace velmo::ui::object_ops {

// One shell command and the database it runs in. The preview of a database operation shows a
// "use <database>" line above the command, but the run passes the database to the driver instead:
// the shell parser takes "use" only as a statement of its own, and a passed name needs no quoting.
struct MongoCommand {
    std::string database;
    std::string command;
    bool shows_use = false;
    std::vector<std::string> preview_items() const;
};

// New Database: the first collection created in the new database (both names trimmed).
MongoCommand create_database_command(std::string_view database, std::string_view collection);
// Drop Database: the name unchanged, as the tree lists it.
MongoCommand drop_database_command(std::string_view database);

enum class CollectionType : std::uint8_t { Regular, Capped, TimeSeries };

struct NewCollectionInput {
    std::string name;
    CollectionType type = CollectionType::Regular;
    std::string capped_size;
    std::string capped_max;
    std::string time_field;
    std::string meta_field;
    std::string granularity;  // empty: not chosen
    std::string validator;    // a document, or blank
};
std::string create_collection_statement(const NewCollectionInput& input);
MongoCommand create_collection_command(std::string_view database, const NewCollectionInput& input);

// The name checks of the New Database and New Collection forms.
using db::mongo::db_name_forbidden_char;
using db::mongo::validate_collection_name;
using db::mongo::validate_database_name;
// Each rule in order: name, the chosen kind's options, then the validator.
std::optional<std::string> validate_new_collection(const NewCollectionInput& input);

// Blank: no value; else an optional "+" and ASCII digits for a number from 1 to 2^64-1, or
// "<what> must be a positive integer".
std::expected<std::optional<std::uint64_t>, std::string> parse_positive_integer(
    std::string_view text, std::string_view what);

}  // namespace velmo::ui::object_ops
