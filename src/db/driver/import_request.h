#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmo::db::driver {

// A column an import's Replace policy sets back to its default.
struct ResetColumn {
    std::string name;
    std::optional<std::string> default_expression;

    friend bool operator==(const ResetColumn&, const ResetColumn&) = default;
};

// What an import does with a row whose key already exists.
struct ConflictPolicy {
    struct Insert {  // plain insert: a key clash fails the batch
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    struct Skip {  // existing rows stay unchanged
        std::vector<std::string> key_columns;
        friend bool operator==(const Skip&, const Skip&) = default;
    };
    struct Update {  // existing rows get the imported columns
        std::vector<std::string> key_columns;
        friend bool operator==(const Update&, const Update&) = default;
    };
    struct Replace {  // as Update, and the reset columns go back to their defaults
        std::vector<std::string> key_columns;
        std::vector<ResetColumn> reset_columns;
        friend bool operator==(const Replace&, const Replace&) = default;
    };

    std::variant<Insert, Skip, Update, Replace> value;

    bool is_plain_insert() const { return std::holds_alternative<Insert>(value); }

    friend bool operator==(const ConflictPolicy&, const ConflictPolicy&) = default;
};

}  // namespace velmo::db::driver
