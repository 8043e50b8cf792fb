/*
 * Checks what Driver answers when an engine overrides only the required methods, using BareDriver
 * as that engine. Its overrides return empty successes or fixed refusals, so a test on any other
 * method sees the default from the base class. Unsupported operations must name themselves,
 * optional listings must succeed empty, and the snapshot helper must hand back its callback's
 * result. The remaining tests are tables for the capability flags, dialect names, version parsing
 * and the reading of enum and set values from a type text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::db::driver {
namespace {

// Implements only what has no default, as an engine with nothing extra would (SQLite's shape).
class BareDriver final : public Driver {
  public:
    // Mutable because list_schemas is const; it lets a test see how often a default method goes
    // back to the engine.
    mutable int list_schemas_calls = 0;

    SqlDialect dialect() const override { return kDialectSqlite; }
    DbResult<std::string> server_version() const override { return "3.40.1"; }
    DbResult<std::vector<std::string>> list_schemas() const override {
        ++list_schemas_calls;
        return std::vector<std::string>{"main"};
    }
    // An empty pair of braces makes a DbResult that holds a value, here an empty list, so these
    // stubs report success and not an error.
    DbResult<std::vector<std::string>> list_tables(const std::string&) const override { return {}; }
    DbResult<std::vector<std::string>> list_views(const std::string&) const override { return {}; }
    DbResult<std::string> routine_definition(const std::string&,
                                             const RoutineInfo&) const override {
        return std::unexpected(
            DbError::unsupported("SQLite has no stored procedures or functions"));
    }
    DbResult<void> drop_routine(const std::string&, const RoutineInfo&) const override {
        return {};
    }
    DbResult<void> truncate_table(const std::string&, const std::string&) const override {
        return {};
    }
    DbResult<void> drop_table(const std::string&, const std::string&) const override { return {}; }
    DbResult<QueryResult> fetch_rows(const std::string&, const std::string&,
                                     const PageRequest&) const override {
        return QueryResult{};
    }
    // Reports zero rows and does not call the batch callback.
    DbResult<std::uint64_t> stream_rows(const std::string&, const std::string&, const GridQuery&,
                                        std::uint64_t, const RowBatchCallback&) const override {
        return 0;
    }
    DbResult<driver::ImportSummary> import_rows(const std::string&, const std::string&,
                                                const std::vector<std::string>&, driver::RowSource,
                                                const driver::ImportOptions&, const ImportProgress&,
                                                const std::atomic<bool>&) const override {
        return driver::ImportSummary{};
    }
    DbResult<std::uint64_t> count_rows(const std::string&, const std::string&,
                                       const std::vector<FilterCondition>&) const override {
        return 0;
    }
    DbResult<QueryResult> execute(const std::optional<std::string>&, const std::string&,
                                  std::uint64_t) const override {
        return QueryResult{};
    }
    // Uses the kind Other, not Unsupported, so unsupported_text would show it as a different
    // error.
    DbResult<std::unique_ptr<QuerySession>> open_session(const SessionOptions&) const override {
        return std::unexpected(DbError::other("no sessions here"));
    }
    DbResult<TableInfo> table_info(const std::string&, const std::string&) const override {
        return TableInfo{};
    }
    DbResult<std::vector<TableSizeRow>> table_sizes(const std::string&) const override {
        return {};
    }
    DbResult<std::vector<ColumnDescription>> table_columns(const std::string&,
                                                           const std::string&) const override {
        return {};
    }
    DbResult<TableDescription> describe_table(const std::string&,
                                              const std::string&) const override {
        return TableDescription{};
    }
    // Only the statement text is overridden. kill_process is left to the base class, which is why
    // its refusal below reads "Kill process" and not this sentence.
    DbResult<SqlWithParams> kill_statement(const ProcessTarget&, bool) const override {
        return std::unexpected(DbError::unsupported("SQLite does not support killing processes"));
    }
    // Goes through list_schemas, so it raises the call counter as well.
    DbResult<std::vector<std::string>> list_databases() const override { return list_schemas(); }
    DbResult<std::vector<SqlWithParams>> copy_table_statements(const std::string&,
                                                               const std::string&,
                                                               const std::string&,
                                                               bool) const override {
        return {};
    }
    DbResult<RelationList> list_relations(const std::string&) const override {
        return RelationList{};
    }
    DbResult<std::uint64_t> apply_row_edits(const std::string&, const std::string&,
                                            const std::vector<RowEdit>&,
                                            const TableKeyInfo&) const override {
        return 0;
    }
};

// Turns a result of any value type into one comparable string. The bracketed markers for a success
// or another kind of error cannot equal an expected operation name, so a wrong outcome fails the
// comparison and still shows what happened.
template <typename T>
std::string unsupported_text(const DbResult<T>& result) {
    if (result) return "<succeeded>";
    if (!result.error().is_unsupported()) return "<other error: " + result.error().display() + ">";
    return result.error().display();
}

TEST(DriverDefaults, RefusalsCarryTheOperationName) {
    const BareDriver driver;
    const SchemaObject object{"seq", std::nullopt, SchemaObjectKind::Sequence};
    struct Case {
        std::string operation;
        // Wrapping the call in a function returning a string hides the different result types, so
        // one table can hold them all. The lambdas capture driver and object by reference, and
        // both outlive the table.
        std::function<std::string()> call;
        std::string text;
    };
    // The texts name the feature and not the method: four of the account calls share "User
    // management", while effective_privileges has a text of its own. A new default refusal belongs
    // here with the text that users will see.
    const std::vector<Case> cases = {
        {"object_definition",
         [&] { return unsupported_text(driver.object_definition("s", object)); },
         "Object definition"},
        {"drop_object", [&] { return unsupported_text(driver.drop_object("s", object)); },
         "Drop object"},
        {"reload_dictionary", [&] { return unsupported_text(driver.reload_dictionary("d", "x")); },
         "Reload dictionary"},
        {"reset_sequence", [&] { return unsupported_text(driver.reset_sequence("s", "q", 5)); },
         "Reset sequence"},
        {"refresh_materialized_view",
         [&] { return unsupported_text(driver.refresh_materialized_view("s", "v", true)); },
         "Refresh materialized view"},
        {"install_extension", [&] { return unsupported_text(driver.install_extension("e", "s")); },
         "Install extension"},
        {"set_event_enabled",
         [&] { return unsupported_text(driver.set_event_enabled("s", "e", true)); },
         "Enable / disable event"},
        {"process_list", [&] { return unsupported_text(driver.process_list()); }, "Process list"},
        {"kill_process", [&] { return unsupported_text(driver.kill_process({.id = 7}, true)); },
         "Kill process"},
        {"list_users", [&] { return unsupported_text(driver.list_users()); }, "User management"},
        {"user_details", [&] { return unsupported_text(driver.user_details("u", std::nullopt)); },
         "User management"},
        {"effective_privileges",
         [&] { return unsupported_text(driver.effective_privileges("u", {})); },
         "Effective privileges"},
        {"account_change_statements",
         [&] { return unsupported_text(driver.account_change_statements(driver::UserChange{})); },
         "User management"},
        {"apply_user_changes", [&] { return unsupported_text(driver.apply_user_changes({})); },
         "User management"},
        {"database_ddl", [&] { return unsupported_text(driver.database_ddl("main")); },
         "Whole-database backup definition"},
    };
    // Several rows share a text, so the operation name is streamed to tell which call failed.
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.text) << c.operation;
}

// Separates having nothing to list from not being able to answer: these defaults succeed with an
// empty list or nullopt, so a caller can go on without special handling for a plain engine.
TEST(DriverDefaults, EmptyAnswersAreNotErrors) {
    const BareDriver driver;
    auto routines = driver.list_routines("main");
    ASSERT_TRUE(routines);
    EXPECT_TRUE(routines->empty());
    auto objects = driver.list_schema_objects("main", std::nullopt);
    ASSERT_TRUE(objects);
    EXPECT_TRUE(objects->empty());
    auto extensions = driver.list_available_extensions();
    ASSERT_TRUE(extensions);
    EXPECT_TRUE(extensions->empty());
    auto children = driver.list_child_tables("main", "t");
    ASSERT_TRUE(children);
    EXPECT_TRUE(children->empty());
    // Nullopt means the driver has no answer about TLS or a preview, which differs from a definite
    // answer of none.
    EXPECT_EQ(driver.session_tls(), std::nullopt);
    EXPECT_EQ(driver.operation_preview(OperationPreview{}), std::nullopt);
    // Transactions are taken as supported unless an engine says otherwise, so an engine without
    // them has to override this.
    EXPECT_TRUE(driver.supports_transactions());
    EXPECT_EQ(driver.capabilities(), kDefaultCapabilities);
}

TEST(DriverDefaults, DetailedSchemasWrapTheEnginesOwnList) {
    const BareDriver driver;
    auto schemas = driver.list_schemas_detailed();
    ASSERT_TRUE(schemas);
    ASSERT_EQ(schemas->size(), 1u);
    // A plain schema name is wrapped with its optional field absent and its flag false, as the
    // engine's list says nothing more about it.
    EXPECT_EQ((*schemas)[0], (SchemaEntry{"main", std::nullopt, false}));
    // One engine call must be enough for the whole detailed list.
    EXPECT_EQ(driver.list_schemas_calls, 1);
}

TEST(DriverDefaults, EstimateAnswersOneAbsentCountPerEdit) {
    const BareDriver driver;
    // Inserts and deletes are mixed to show that the type of edit does not matter: three edits
    // give three entries, so callers can match counts to edits by index.
    auto counts = driver.estimate_affected_rows(
        "main", "t",
        {RowEdit{RowEdit::Delete{{}}}, RowEdit{RowEdit::Insert{{}}}, RowEdit{RowEdit::Delete{{}}}});
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->size(), 3u);
    // An absent count says that the number is unknown; a zero would claim that the edit touches no
    // row.
    for (const auto& count : *counts) EXPECT_EQ(count, std::nullopt);
}

TEST(DriverDefaults, SnapshotRunsTheCallbackOnceAndPassesItsResult) {
    const BareDriver driver;
    int calls = 0;
    auto ok = driver.with_consistent_snapshot([&](SnapshotStreamer* snapshot) -> DbResult<void> {
        ++calls;
        // The default has no snapshot to offer and passes a null streamer, so a callback must
        // check the pointer before using it.
        EXPECT_EQ(snapshot, nullptr);
        return {};
    });
    EXPECT_TRUE(ok);
    // One run only: a callback that writes output would write it twice if the default called it
    // again.
    EXPECT_EQ(calls, 1);
    // The callback's own error must come back with its kind kept, so a cancel inside a snapshot is
    // still seen as a cancel outside.
    auto failed = driver.with_consistent_snapshot(
        [&](SnapshotStreamer*) -> DbResult<void> { return std::unexpected(DbError::cancelled()); });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is_cancelled());
}

TEST(DriverCapabilities, FlagSetsAsTheEnginesReportThem) {
    struct Case {
        DriverCapabilities caps;
        std::string bits;
    };
    // The first character is flag 0 and the last is flag 13. A default-made DriverCapabilities
    // equals kDefaultCapabilities, and the MariaDB set differs from it only in flag 13. Reordering
    // the flags changes these strings even if no engine changes.
    const Case cases[] = {
        {DriverCapabilities{}, "11101101110011"},   {kDefaultCapabilities, "11101101110011"},
        {kMariaDbCapabilities, "11101101110010"},   {kTidbCapabilities, "00011101101101"},
        {kCockroachCapabilities, "10100010010011"},
    };
    for (const auto& c : cases) {
        std::string bits;
        // The string grows by one character per flag, so the comparison also fixes kFlagCount at
        // 14: a new flag makes each row fail until its bit is added.
        for (std::size_t i = 0; i < DriverCapabilities::kFlagCount; ++i)
            bits += c.caps.flag(i) ? '1' : '0';
        EXPECT_EQ(bits, c.bits);
    }
    EXPECT_FALSE(kCockroachCapabilities.identity_columns());
    EXPECT_TRUE(kDefaultCapabilities.identity_columns());
    // Index 14 is one past the last flag and must read as false.
    EXPECT_FALSE(kDefaultCapabilities.flag(14));
}

TEST(SqlDialect, DisplayNames) {
    EXPECT_EQ(dialect_display_name(kDialectMySql), "MySQL");
    EXPECT_EQ(dialect_display_name(kDialectPostgres), "PostgreSQL");
    EXPECT_EQ(dialect_display_name(kDialectSqlite), "SQLite");
    EXPECT_EQ(dialect_display_name(kDialectDuckDb), "DuckDB");
    EXPECT_EQ(dialect_display_name(kDialectClickHouse), "ClickHouse");
    EXPECT_EQ(dialect_display_name(kDialectSqlServer), "SQL Server");
    // A missing dialect gives an empty name, so text built around it has to allow for that.
    EXPECT_EQ(dialect_display_name(kDialectNone), "");
}

TEST(ServerVersion, ShortForm) {
    struct Case {
        std::string_view text;
        std::string_view shortened;
    };
    const Case cases[] = {
        {"8.0.36-0ubuntu0.22.04.1", "8.0.36"},
        {"10.11.6-MariaDB-0+deb12u1", "10.11.6"},
        {"PostgreSQL 15.5 (Debian 15.5-0+deb12u1) on x86_64", "PostgreSQL"},
        {"  16.1\n", "16.1"},
        {"", ""},
        {" \t\n ", ""},
        {"-beta", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(short_server_version(c.text), c.shortened) << c.text;
}

// The versions the engines compare against (ClickHouse's Bool, Date32 and legacy parameters).
TEST(LeadingVersion, ReadsMajorDotMinorAndNothingElse) {
    const struct {
        std::string_view text;
        std::optional<VersionNumbers> numbers;
    } cases[] = {
        {"24.3.1.2672", VersionNumbers{24, 3}},
        {"21.9", VersionNumbers{21, 9}},
        {"19.17.9.60-stable", VersionNumbers{19, 17}},
        {"21", std::nullopt},
        {"21.", std::nullopt},
        {".9", std::nullopt},
        {"v24.3", std::nullopt},
        {"-1.2", std::nullopt},
        {"", std::nullopt},
        {"1234567.1", std::nullopt},  // more digits than any version: never an overflow
    };
    for (const auto& c : cases) EXPECT_EQ(leading_version(c.text), c.numbers) << c.text;
    EXPECT_LT((VersionNumbers{21, 12}), (VersionNumbers{22, 1}));
    // The parts compare as numbers, so 21.9 comes before 21.12; as text the order would be
    // reversed, because '9' is greater than '1'.
    EXPECT_LT((VersionNumbers{21, 9}), (VersionNumbers{21, 12}));
}

TEST(TypeArguments, QuotedValuesBetweenTheParentheses) {
    using Values = std::optional<std::vector<std::string>>;
    struct Case {
        std::string_view type;
        Values values;
    };
    // Only quoted values count. In "Enum8('a' = 1, 'b' = 2)" the numbers are skipped, and a list
    // without a quoted value, such as "decimal(10,2)" or "enum()", gives nullopt and not an empty
    // vector. A quote inside a value may be doubled or follow a backslash, so 'b''c' reads as b'c.
    // The parentheses are found before the quotes are read, which is why a missing ")" gives
    // nullopt even when a complete value stands before it.
    const Case cases[] = {
        {"int", std::nullopt},
        {"enum('a','b''c','d\\'e')", Values({"a", "b'c", "d'e"})},
        {"set('x', 'y')", Values({"x", "y"})},
        {"Enum8('a' = 1, 'b' = 2)", Values({"a", "b"})},
        {"enum()", std::nullopt},
        {"decimal(10,2)", std::nullopt},
        {"enum('a'", std::nullopt},            // no closing parenthesis
        {"enum('a,b)", Values({"a,b"})},       // a value running into the end is taken as read
        {"enum('a\\\\b')", Values({"a\\b"})},  // a backslash takes the next character literally
        {"enum(')')", Values({")"})},          // only the last ")" ends the list
    };
    // The type text is streamed because several rows expect the same nullopt, and the values alone
    // would not show which one failed.
    for (const auto& c : cases) EXPECT_EQ(type_arguments(c.type), c.values) << c.type;
}

}  // namespace
}  // namespace velmo::db::driver
