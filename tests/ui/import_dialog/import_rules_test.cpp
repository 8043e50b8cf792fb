// The import dialog's rules without widgets: mapping, required columns, the new table's checks
// and the texts the dialog composes.

#include "ui/import_dialog/import_rules.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::import_dialog {
namespace {

using db::driver::ColumnDescription;
using namespace std::chrono_literals;

// Checks the import dialog's rules as plain function calls on literal input, with no widget,
// database or file behind them. The fixture fixes the language, and each test then compares
// returned mappings, lists, flags or texts with the expected ones. The helper here builds a table
// column that is nullable, has no default and carries no extra text unless told otherwise, so a
// test spells out just the property that matters to it. The tests share no data and can run in any
// order.
ColumnDescription column(std::string name, bool nullable = true,
                         std::optional<std::string> default_value = {}, std::string extra = {}) {
    ColumnDescription c;
    c.name = std::move(name);
    c.data_type = "text";
    c.nullable = nullable;
    c.default_value = std::move(default_value);
    c.extra = std::move(extra);
    return c;
}

class ImportRules : public ::testing::Test {
  protected:
    // The expected texts below are English literals, so the locale is set before each test rather
    // than taken from the environment.
    void SetUp() override { lib::i18n::set_locale("en"); }
};

TEST_F(ImportRules, HeadersMapByTrimmedNameOrColumnsByPosition) {
    const std::vector<ColumnDescription> table = {column("ID"), column("NAME"), column("email"),
                                                  column(" email"), column("\xc3\x84pfel")};
    const std::vector<std::string> header = {" id ",  "name", "Name",
                                             "Email", "id2",  "\xc3\xa4pfel"};
    // The result has one entry per table column, holding the index of its CSV column or nullopt. "
    // id " matches ID once trimmed, and of "name" and "Name" the first wins, giving 1. The last
    // column stays unmapped because its first letter differs in case outside ASCII.
    const auto mapped = auto_map_columns(table, header, true);
    EXPECT_EQ(mapped, (ColumnMapping{0, 1, 3, std::nullopt, std::nullopt}));
    // Here the non-ASCII letter is the same on both sides and just the ASCII letters differ in
    // case, so the names match.
    const auto aepfel = auto_map_columns({column("\xc3\x84PFEL")}, {"\xc3\x84pfel"}, true);
    EXPECT_EQ(aepfel, (ColumnMapping{0}));

    const std::vector<ColumnDescription> five = {column("a"), column("b"), column("c"), column("d"),
                                                 column("e")};
    // With false the header names play no part: three CSV columns fill the first three table
    // columns by position and leave d and e unmapped.
    EXPECT_EQ(auto_map_columns(five, {"Column 1", "Column 2", "Column 3"}, false),
              (ColumnMapping{0, 1, 2, std::nullopt, std::nullopt}));
}

TEST_F(ImportRules, EngineFilledColumnsAreNotRequired) {
    EXPECT_TRUE(column_is_required(column("a", false)));
    EXPECT_FALSE(column_is_required(column("a", true)));
    EXPECT_FALSE(column_is_required(column("a", false, "0")));
    EXPECT_FALSE(column_is_required(column("a", false, {}, "AUTO_INCREMENT")));
    // SQL Server fills IDENTITY itself: mapping it would make every INSERT fail.
    EXPECT_FALSE(column_is_required(column("id", false, {}, "IDENTITY")));
    const std::vector<ColumnDescription> table = {column("id", false, {}, "IDENTITY"),
                                                  column("name", false), column("email", false),
                                                  column("note")};
    // The mapping runs parallel to the table, so it needs four entries. With nothing mapped, id
    // drops out as IDENTITY and note as nullable.
    EXPECT_EQ(
        required_unmapped_columns(table, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
        (std::vector<std::string>{"name", "email"}));
    // Update finds existing rows by their key, so unmapped key columns are reported; under Fail
    // the same gap is accepted.
    EXPECT_EQ(key_unmapped_columns(ConflictPolicy::Update, {"id", "code"},
                                   {column("id"), column("code")}, {std::nullopt, std::nullopt}),
              (std::vector<std::string>{"id", "code"}));
    EXPECT_TRUE(
        key_unmapped_columns(ConflictPolicy::Fail, {"id"}, {column("id")}, {std::nullopt}).empty());
}

TEST_F(ImportRules, StorageEnginesDecideWhatCanBeUndone) {
    // An engine that is not known counts as transactional, and the name is compared without regard
    // to case.
    EXPECT_TRUE(engine_is_transactional(std::nullopt));
    EXPECT_TRUE(engine_is_transactional("innodb"));
    EXPECT_FALSE(engine_is_transactional("MyISAM"));
    // A MyISAM table is never promised a roll-back, whatever the connection does.
    EXPECT_EQ(confirm_description(false, true, false),
              "Write confirmation is enabled for this connection. This table's storage engine does "
              "not support "
              "transactions: written rows will not be rolled back upon failure or cancellation.");
    EXPECT_EQ(confirm_description(false, true, true),
              "Write confirmation is enabled for this connection. Import runs in a transaction and "
              "will fully roll "
              "back on failure.");
    EXPECT_TRUE(confirm_description(true, true, true).find("skipped") != std::string::npos);
    EXPECT_TRUE(confirm_description(false, false, true).find("ClickHouse") != std::string::npos);
    EXPECT_EQ(cancelled_message(false), "Import cancelled. Written data cannot be reverted");
    EXPECT_EQ(cancelled_message(true), "Import cancelled. No data was written");
}

TEST_F(ImportRules, NewTableChecksInOrder) {
    struct Case {
        const char* table;
        std::vector<NewColumnCheck> columns;
        std::optional<std::string> problem;
    };
    // A column's third value says whether it is imported, and is true when left out. An unselected
    // id therefore does not clash with a selected one. Duplicates ignore ASCII case alone, and the
    // message quotes the later spelling.
    const Case cases[] = {
        {"  ", {{"a", "TEXT"}}, "Enter a table name"},
        {"t", {{"a", "TEXT", false}}, "Select at least one CSV column to import"},
        {"t", {{" ", "TEXT"}}, "Every imported column needs a name"},
        {"t", {{"a", "  "}}, "Column a needs a type"},
        {"t", {{"Name", "TEXT"}, {"name", "TEXT"}}, "Duplicate column name: name"},
        {"t", {{"id", "TEXT", false}, {"id", "TEXT"}}, std::nullopt},
        {"t", {{"\xc3\x84", "TEXT"}, {"\xc3\xa4", "TEXT"}}, std::nullopt},
        {"t", {{"a", "TEXT"}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(new_table_problem(c.table, c.columns), c.problem) << c.table;
}

TEST_F(ImportRules, Texts) {
    // A full stop is added only where the first text lacks an end mark. The full-width question
    // mark, three bytes in UTF-8, counts as one.
    EXPECT_EQ(sentence_join("Import cancelled. No data was written", "Table t was created."),
              "Import cancelled. No data was written. Table t was created.");
    EXPECT_EQ(sentence_join("Done. ", "Next."), "Done. Next.");
    EXPECT_EQ(sentence_join("Why\xef\xbc\x9f", "Next."), "Why\xef\xbc\x9f Next.");
    EXPECT_EQ(sentence_join("", "Next."), "Next.");

    // 1075 bytes are about 1.05 KB and print with no decimal, while 2047 are 1.999 KB and round to
    // "2.0 KB". TB is the largest unit, so 3 times 2^50 bytes give 3072 TB.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},         {1023, "1023 B"},   {1024, "1 KB"},
        {1075, "1 KB"},     {1536, "1.5 KB"},   {2047, "2.0 KB"},
        {102400, "100 KB"}, {153600, "150 KB"}, {3ull << 50, "3072 TB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(size_text(bytes), text) << bytes;

    EXPECT_EQ(elapsed_text(12340ms), "12.3s");
    EXPECT_EQ(elapsed_text(12s), "12.0s");
    // The unit is chosen before rounding: 59.96 s is still under a minute, so it prints as 60.0s
    // and not 1m 0s.
    EXPECT_EQ(elapsed_text(59960ms), "60.0s");
    EXPECT_EQ(elapsed_text(60s), "1m 0s");
    EXPECT_EQ(elapsed_text(3600s), "1h 0m");
    // 90061 s is 1 day, 1 hour, 1 minute and 1 second; just the two largest units are kept.
    EXPECT_EQ(elapsed_text(90061s), "1d 1h");

    EXPECT_EQ(display_path("/home/u/data.csv", "/home/u"), "~/data.csv");
    EXPECT_EQ(display_path("/home/u", "/home/u/"), "~");
    // The home folder must match whole path parts: "/home/user2" begins with the same characters
    // as "/home/u" but lies outside it.
    EXPECT_EQ(display_path("/home/user2/a.csv", "/home/u"), "/home/user2/a.csv");
    EXPECT_EQ(display_path("/srv/a.csv", std::nullopt), "/srv/a.csv");
    EXPECT_EQ(thousands(1500), "1,500");
    EXPECT_EQ(thousands(999), "999");
    EXPECT_EQ(thousands(1234567), "1,234,567");

    // The wording depends on the engine: MariaDB also matches rows on unique keys, while the
    // Postgres and SQL Server texts name the primary key alone.
    EXPECT_EQ(policy_description(storage::DbKind::MariaDb, ConflictPolicy::Update),
              "Rows whose primary or unique key already exists get the imported columns updated; "
              "other columns stay "
              "unchanged");
    EXPECT_EQ(policy_description(storage::DbKind::Postgres, ConflictPolicy::Update),
              "Rows whose primary key already exists get the imported columns updated; other "
              "columns stay unchanged");
    EXPECT_EQ(policy_description(storage::DbKind::SqlServer, ConflictPolicy::Skip),
              "Rows whose primary key already exists stay unchanged");
}

}  // namespace
}  // namespace velmo::ui::import_dialog
