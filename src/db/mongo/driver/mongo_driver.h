#pragma once

// The MongoDB implementation of the driver interface. A database plays the schema, a collection
// the table, a view the view, and the top-level fields inferred from sampled documents the
// columns. The class lives in velmo::db::mongo: a nested "driver" namespace would hide
// velmo::db::driver inside this engine.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/mongo_client_options.h"
#include "db/driver/statement_log.h"
#include "db/import/import_loop.h"
#include "db/mongo/catalogue_reads.h"
#include "db/mongo/client_pool.h"
#include "db/mongo/field_inference.h"

namespace velmo::db::mongo {

using driver::DbResult;

class MongoDriver : public driver::Driver {
  public:
    // Connects the pool (a ping on "admin") and makes the driver; `tls_in_use` is what the
    // driver reports as its TLS state.
    static DbResult<std::shared_ptr<MongoDriver>> connect(
        const driver::MongoClientOptions& options);
    MongoDriver(ClientHandle client, bool tls_in_use);

    // Set once by the connection manager; commands the driver logs itself go there.
    void set_statement_log(std::shared_ptr<driver::StatementLog> log);
    const ClientHandle& client() const { return client_; }

    // The collection's inferred fields, from the cache unless `refresh` or nothing is cached.
    DbResult<std::vector<MongoFieldInfo>> sampled_fields(const std::string& database,
                                                         const std::string& collection,
                                                         bool refresh) const;
    // The collection's listing entry; none when the database has no such collection.
    DbResult<std::optional<MongoCollectionEntry>> find_collection(
        const std::string& database, const std::string& collection) const;
    void forget_fields(const std::string& database, const std::string& collection) const;
    // insertMany of one import batch; the documents the server refused come back as failures
    // (duplicates of an existing _id left out when `skip_duplicates`), anything else fails the
    // batch.
    DbResult<std::vector<db::import::ItemFailure>> insert_documents(
        const std::string& database, const std::string& collection,
        std::span<const Document> documents, bool ordered, bool skip_duplicates = false) const;
    // Records a command's shell text unless the log is unset or the text may carry a secret.
    void record(const std::string& text) const;

    // Itself, for the administration pages that work on the client directly.
    const void* find_extension(const std::type_info& type) const override;
    driver::SqlDialect dialect() const override;
    DbResult<std::string> server_version() const override;
    DbResult<std::optional<std::string>> session_tls() const override;
    DbResult<std::vector<std::string>> list_schemas() const override;
    DbResult<std::vector<driver::SchemaEntry>> list_schemas_detailed() const override;
    DbResult<std::vector<std::string>> list_tables(const std::string& schema) const override;
    DbResult<std::vector<std::string>> list_views(const std::string& schema) const override;
    DbResult<std::string> routine_definition(const std::string& schema,
                                             const driver::RoutineInfo& routine) const override;
    DbResult<void> drop_routine(const std::string& schema,
                                const driver::RoutineInfo& routine) const override;
    DbResult<void> truncate_table(const std::string& schema,
                                  const std::string& table) const override;
    DbResult<std::string> object_definition(const std::string& schema,
                                            const driver::SchemaObject& object) const override;
    DbResult<void> drop_object(const std::string& schema,
                               const driver::SchemaObject& object) const override;
    DbResult<void> reload_dictionary(const std::string& database,
                                     const std::string& dictionary) const override;
    DbResult<void> drop_table(const std::string& schema, const std::string& table) const override;
    DbResult<driver::QueryResult> fetch_rows(const std::string& schema, const std::string& table,
                                             const driver::PageRequest& page) const override;
    DbResult<std::uint64_t> stream_rows(const std::string& schema, const std::string& table,
                                        const driver::GridQuery& query, std::uint64_t batch_size,
                                        const driver::RowBatchCallback& callback) const override;
    DbResult<driver::ImportSummary> import_rows(const std::string& schema, const std::string& table,
                                                const std::vector<std::string>& columns,
                                                driver::RowSource rows,
                                                const driver::ImportOptions& options,
                                                const driver::ImportProgress& progress,
                                                const std::atomic<bool>& cancel) const override;
    DbResult<std::uint64_t> count_rows(
        const std::string& schema, const std::string& table,
        const std::vector<driver::FilterCondition>& filter) const override;
    DbResult<driver::QueryResult> execute(const std::optional<std::string>& schema,
                                          const std::string& sql,
                                          std::uint64_t max_rows) const override;
    DbResult<std::unique_ptr<driver::QuerySession>> open_session(
        const driver::SessionOptions& options) const override;
    DbResult<driver::TableInfo> table_info(const std::string& schema,
                                           const std::string& table) const override;
    DbResult<std::vector<driver::TableSizeRow>> table_sizes(
        const std::string& schema) const override;
    DbResult<std::vector<driver::ColumnDescription>> table_columns(
        const std::string& schema, const std::string& table) const override;
    DbResult<driver::TableDescription> describe_table(const std::string& schema,
                                                      const std::string& table) const override;
    DbResult<std::vector<driver::ProcessRow>> process_list() const override;
    DbResult<driver::SqlWithParams> kill_statement(const driver::ProcessTarget& target,
                                                   bool terminate) const override;
    DbResult<void> kill_process(const driver::ProcessTarget& target, bool terminate) const override;
    DbResult<driver::UserListing> list_users() const override;
    DbResult<driver::UserDetails> user_details(
        const std::string& user, const std::optional<std::string>& host) const override;
    DbResult<std::vector<std::string>> list_databases() const override;
    DbResult<std::vector<driver::AccountStatement>> account_change_statements(
        const driver::UserChange& change) const override;
    DbResult<void> apply_user_changes(
        const std::vector<driver::AccountStatement>& statements) const override;
    DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(
        const std::string& schema, const std::string& source, const std::string& new_table,
        bool copy_rows) const override;
    DbResult<driver::DatabaseDdl> database_ddl(const std::string& schema) const override;
    DbResult<driver::RelationList> list_relations(const std::string& schema) const override;
    std::optional<std::string> operation_preview(
        const driver::OperationPreview& operation) const override;
    bool supports_transactions() const override;
    DbResult<std::uint64_t> apply_row_edits(const std::string& schema, const std::string& table,
                                            const std::vector<driver::RowEdit>& edits,
                                            const driver::TableKeyInfo& key) const override;
    // The shell commands apply_row_edits runs for the edits, one each, with every value as it
    // would be written (typed text in the type its field holds); the refusal it would give.
    DbResult<std::vector<std::string>> row_edit_commands(
        const std::string& schema, const std::string& table,
        const std::vector<driver::RowEdit>& edits) const;

  private:
    bool tls_in_use_;
    ClientHandle client_;
    std::shared_ptr<driver::StatementLog> log_;
    mutable std::mutex fields_mutex_;
    mutable std::map<std::pair<std::string, std::string>, std::vector<MongoFieldInfo>> fields_;
};

// The column names of documents: the inferred fields, then the documents' further keys in order
// of first appearance; "_id" alone when that leaves none.
std::vector<std::string> page_columns(const std::vector<MongoFieldInfo>& fields,
                                      std::span<const Document> documents);

// "db.orders" for an identifier, else "db.getCollection('order-items')".
std::string collection_ref(std::string_view name);

// The BSON "_id" of an edited row's key cells; "Missing _id to locate document" without one.
DbResult<Value> key_document_id(const std::vector<driver::ColumnValue>& key);

}  // namespace velmo::db::mongo
