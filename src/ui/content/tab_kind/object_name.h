#pragma once

// The whole name of a database object as tabs and tree events name it. Tabs match an event only
// on every part, so dropping a.users never closes the tab of b.users.

#include <string>

namespace velmo::ui::content {

struct ObjectName {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;

    bool operator==(const ObjectName&) const = default;
};

}  // namespace velmo::ui::content
