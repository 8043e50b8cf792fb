#pragma once

// The blocking halves of the tree's loads: each runs on the background pool with copies of what
// it needs and the shared connection manager, and returns a value the model applies on the UI
// thread. None of them touches the view.

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/new_name_check.h"
#include "db/driver/query_result.h"
#include "storage/connection_manager.h"
#include "ui/sidebar/sidebar_model.h"

namespace velmo::ui::sidebar {

// Reads the record afresh, opens the driver and gathers the schemas and server facts.
std::expected<FullLoad, std::string> full_load_job(storage::ConnectionManager& manager,
                                                   const std::string& connection_id);

DatabaseListReload database_reload_job(storage::ConnectionManager& manager,
                                       const storage::StoredConnectionConfig& record);

// Tables, views, routines and every kind of schema object, in the folders' order. Each is a
// catalogue read of its own; once `wanted` answers false (its tree is gone) the rest are not
// asked, so closing the window or quitting waits for one read, not for all of them.
std::expected<SchemaObjects, std::string> objects_job(storage::ConnectionManager& manager,
                                                      const storage::StoredConnectionConfig& record,
                                                      const std::string& schema,
                                                      const std::function<bool()>& wanted = {});

std::expected<std::pair<std::vector<Column>, std::vector<std::string>>, std::string> columns_job(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record,
    const std::string& schema, const std::string& table);

// One statement on the connection's shared driver (creating a database), once the names typed
// for what it creates have passed the driver's check.
std::expected<void, std::string> statement_job(storage::ConnectionManager& manager,
                                               const std::string& connection_id,
                                               const std::string& statement,
                                               const std::vector<db::driver::NewName>& new_names);

}  // namespace velmo::ui::sidebar
