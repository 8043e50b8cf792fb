/*
 * Runs the sidebar's database work as synchronous functions that return plain data or an error
 * text ready to display. Each job opens its own driver through the connection manager, asks its
 * questions in turn and lets the driver go at the end. The jobs differ in what a failure costs:
 * the full load does without some details, the database reload reports its two lists separately,
 * and the rest give up at the first error.
 */
#include "ui/sidebar/sidebar_jobs.h"

#include <chrono>

#include "lib/log.h"
#include "storage/driver_opening.h"
#include "ui/sidebar/engine_groups.h"

namespace velmo::ui::sidebar {
namespace {

using storage::DbKind;

std::vector<SchemaInfo> schema_infos(const std::vector<db::driver::SchemaEntry>& entries) {
    std::vector<SchemaInfo> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        out.push_back({e.name, e.is_system, e.is_default, e.object_count});
    return out;
}

// Turns an opening failure into display text, so that the jobs can pass it on as it is. On success
// the handle is moved out to the caller.
std::expected<storage::DriverHandle, std::string> open_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record) {
    auto driver = storage::open_logged_driver(manager, record);
    if (!driver) return std::unexpected(driver.error().display());
    return std::move(*driver);
}

}  // namespace

// The record, the driver and the schema list are required, and failing on one of them ends the
// load. The version, the TLS state and the database list are extras whose failure still leaves a
// usable result.
std::expected<FullLoad, std::string> full_load_job(storage::ConnectionManager& manager,
                                                   const std::string& connection_id) {
    auto found = storage::find_connection(manager, connection_id);
    if (!found) return std::unexpected(found.error().display());
    auto& stored = *found;
    // The lookup can succeed and still find nothing, which is a separate case from a failed lookup
    // and gets its own not-found text.
    if (!stored) return std::unexpected(storage::StorageError::not_found(connection_id).display());
    FullLoad load;
    load.record = std::move(*stored);
    auto driver = open_driver(manager, load.record);
    if (!driver) return std::unexpected(driver.error());
    auto schemas = (*driver)->list_schemas_detailed();
    if (!schemas) return std::unexpected(schemas.error().display());
    load.schemas = schema_infos(*schemas);

    // Started after the driver is open and the schemas are read, so the latency covers just the
    // version and capabilities calls.
    const auto start = std::chrono::steady_clock::now();
    // A failed or empty version is not an error; the field stays unset, and then no latency is
    // recorded either.
    if (auto version = (*driver)->server_version(); version && !version->empty())
        load.server_version = *version;
    load.capabilities = (*driver)->capabilities();
    // Local files get no latency, since no server is being reached.
    if (load.server_version && !is_file_kind(load.record.kind))
        load.latency = std::chrono::steady_clock::now() - start;

    // Files are settled first and never asked for a TLS session. If reading the state fails,
    // security keeps its initial value and the log has the reason.
    if (is_file_kind(load.record.kind))
        load.security = connection_status::LocalFile{};
    else if (auto tls = (*driver)->session_tls())
        load.security = connection_status::reported_security(*tls);
    else
        lib::log::warn("Reading the TLS state of connection " + load.record.id +
                       " failed: " + tls.error().display());

    if (has_catalog_kind(load.record.kind)) {
        DatabaseCatalog catalog;
        catalog.current = manager.default_database(load.record);
        if (auto databases = (*driver)->list_databases()) {
            catalog.databases = std::move(*databases);
        } else {
            const auto text = databases.error().display();
            lib::log::warn("Listing databases of connection " + load.record.id +
                           " failed: " + text);
            load.database_list_error = text;
            // The current database stands in for the list, so the catalog is not left empty, and
            // the error text travels beside it.
            catalog.databases = {catalog.current};
        }
        load.catalog = std::move(catalog);
    }
    return load;
}

// Returns a plain struct, not an expected, because one list can succeed while the other fails.
DatabaseListReload database_reload_job(storage::ConnectionManager& manager,
                                       const storage::StoredConnectionConfig& record) {
    DatabaseListReload out;
    auto driver = open_driver(manager, record);
    if (!driver) {
        // The header's database list is read on that connection too: it shows the failure.
        if (has_catalog_kind(record.kind)) {
            out.databases_state = DatabaseListReload::Databases::Failed;
            out.databases_error = driver.error();
        }
        return out;
    }
    // A failure here leaves schemas at its initial value and does not stop the database list from
    // being read.
    if (auto schemas = (*driver)->list_schemas_detailed()) out.schemas = schema_infos(*schemas);
    // For kinds without a catalog the state keeps its initial value, neither Listed nor Failed.
    if (has_catalog_kind(record.kind)) {
        if (auto databases = (*driver)->list_databases()) {
            out.databases_state = DatabaseListReload::Databases::Listed;
            out.databases = std::move(*databases);
        } else {
            out.databases_state = DatabaseListReload::Databases::Failed;
            out.databases_error = databases.error().display();
        }
    }
    return out;
}

// All or nothing: an error or a cancellation at a late step discards the lists already read, so
// the caller never gets a partial schema.
std::expected<SchemaObjects, std::string> objects_job(storage::ConnectionManager& manager,
                                                      const storage::StoredConnectionConfig& record,
                                                      const std::string& schema,
                                                      const std::function<bool()>& wanted) {
    // An empty wanted function means the job cannot be cancelled. The check runs between queries,
    // so a query already under way finishes first.
    const auto abandoned = [&] { return wanted && !wanted(); };
    const auto gone = [] { return std::unexpected(std::string("no longer shown")); };
    auto driver = open_driver(manager, record);
    if (!driver) return std::unexpected(driver.error());
    const auto& d = **driver;
    SchemaObjects out;
    if (abandoned()) return gone();
    auto tables = d.list_tables(schema);
    if (!tables) return std::unexpected(tables.error().display());
    out.tables = std::move(*tables);
    if (abandoned()) return gone();
    auto views = d.list_views(schema);
    if (!views) return std::unexpected(views.error().display());
    out.views = std::move(*views);
    if (abandoned()) return gone();
    auto routines = d.list_routines(schema);
    if (!routines) return std::unexpected(routines.error().display());
    out.routines = std::move(*routines);
    // The results are appended to one list, grouped by kind in this order. An error for a single
    // kind fails the whole job.
    for (const auto kind : {SchemaObjectKind::Sequence, SchemaObjectKind::Type,
                            SchemaObjectKind::Extension, SchemaObjectKind::Event,
                            SchemaObjectKind::MaterializedView, SchemaObjectKind::Dictionary}) {
        if (abandoned()) return gone();
        auto objects = d.list_schema_objects(schema, kind);
        if (!objects) return std::unexpected(objects.error().display());
        out.objects.insert(out.objects.end(), objects->begin(), objects->end());
    }
    return out;
}

// Gives the columns, cut down to name and type, and then the child tables. Both queries must
// succeed, so a table is not shown with half of its rows.
std::expected<std::pair<std::vector<Column>, std::vector<std::string>>, std::string> columns_job(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record,
    const std::string& schema, const std::string& table) {
    auto driver = open_driver(manager, record);
    if (!driver) return std::unexpected(driver.error());
    auto columns = (*driver)->table_columns(schema, table);
    if (!columns) return std::unexpected(columns.error().display());
    auto children = (*driver)->list_child_tables(schema, table);
    if (!children) return std::unexpected(children.error().display());
    std::vector<Column> out;
    for (const auto& c : *columns) out.push_back({c.name, c.data_type});
    return std::make_pair(std::move(out), std::move(*children));
}

std::expected<void, std::string> statement_job(storage::ConnectionManager& manager,
                                               const std::string& connection_id,
                                               const std::string& statement,
                                               const std::vector<db::driver::NewName>& new_names) {
    // Looked up by id at this point, so the statement runs with the connection's settings as they
    // are stored now.
    auto found = storage::find_connection(manager, connection_id);
    if (!found) return std::unexpected(found.error().display());
    const auto& stored = *found;
    if (!stored) return std::unexpected(storage::StorageError::not_found(connection_id).display());
    auto driver = open_driver(manager, *stored);
    if (!driver) return std::unexpected(driver.error());
    // Checked on the same driver and before the statement, so a refused name returns its error
    // with nothing executed.
    if (auto kept = db::driver::check_new_names(**driver, new_names); !kept)
        return std::unexpected(kept.error().display());
    // Whatever the statement returns is dropped; the caller learns only that it succeeded or why
    // it failed.
    if (auto done = (*driver)->execute(std::nullopt, statement, 0); !done)
        return std::unexpected(done.error().display());
    return {};
}

}  // namespace velmo::ui::sidebar
