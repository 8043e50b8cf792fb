/*
 * Checks the step from stored favourites and history to the text shown for them: filtered and
 * ordered rows, relative times, one-line previews, form counts and the draft made from editor
 * text. Most functions take plain values and the current time as arguments, so the tests need no
 * store or clock. Row ids serve to compare order and selection in one step.
 */
#include "library/library_rows.h"

#include <gtest/gtest.h>

#include "library/favorite_draft.h"

namespace velmo::library {
namespace {

// Name and SQL are built from the id, so the search tests know exactly which text a favourite
// contains.
SavedQuery favorite(std::string id, std::optional<std::string> folder,
                    std::optional<std::string> connection = {}) {
    SavedQuery f;
    f.id = std::move(id);
    f.name = "name " + f.id;
    f.sql = "SELECT " + f.id;
    f.folder = std::move(folder);
    f.connection_id = std::move(connection);
    return f;
}

std::vector<std::string> ids(const std::vector<LibraryRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.id);
    return out;
}

TEST(RelativeTime, Thresholds) {
    const struct {
        // Seconds elapsed. The unit changes at 60, 3600 and 86400, and the division rounds down,
        // so 119 seconds is still one minute. Days are the largest unit, even for 365 of them.
        std::uint64_t seconds;
        const char* text;
    } cases[] = {
        {0, "Just now"},       {59, "Just now"},       {60, "1 minute ago"},
        {119, "1 minute ago"}, {120, "2 minutes ago"}, {3599, "59 minutes ago"},
        {3600, "1 hour ago"},  {7199, "1 hour ago"},   {86399, "23 hours ago"},
        {86400, "1 day ago"},  {172800, "2 days ago"}, {365 * 86400, "365 days ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_relative_time(1'000'000'000 + c.seconds, 1'000'000'000), c.text);
    // The time lies ahead of now. Both are unsigned, so subtracting without a check would wrap to
    // a huge age.
    EXPECT_EQ(format_relative_time(5, 5000), "Just now");
}

TEST(SqlPreview, CollapsesWhiteSpaceAndCutsByCharacters) {
    EXPECT_EQ(sql_preview("  SELECT\n\t*   FROM t \n", 80), "SELECT * FROM t");
    const std::string eighty(80, 'a');
    EXPECT_EQ(sql_preview(eighty, 80), eighty);
    // The limit counts characters, not bytes, and the ellipsis comes on top of it: 81 characters
    // become 80 plus the mark.
    EXPECT_EQ(sql_preview(eighty + "é", 80), eighty + "…");
    EXPECT_EQ(sql_preview("ééé", 2), "éé…");
}

TEST(FavoriteRows, ScopeSearchAndFolderOrder) {
    std::vector<SavedQuery> favorites = {favorite("1", "b"), favorite("2", std::nullopt),
                                         favorite("3", "A"), favorite("4", std::nullopt, "other"),
                                         favorite("5", std::nullopt, "mine")};
    // A connection sees its own favourites and the global ones, so "4" is out. Rows without a
    // folder come first, then folders "A" and "b".
    EXPECT_EQ(ids(favorite_rows(favorites, std::string("mine"), "")),
              (std::vector<std::string>{"2", "5", "3", "1"}));
    // With no connection only global favourites remain, which also removes "5".
    EXPECT_EQ(ids(favorite_rows(favorites, std::nullopt, "")),
              (std::vector<std::string>{"2", "3", "1"}));
    // Search: name, SQL and keyword; not the folder or the id.
    favorites[0].keyword = "orders_kw";
    // favorite_rows gets the search already trimmed and lower-cased; "orders" is then found inside
    // the keyword.
    EXPECT_EQ(ids(favorite_rows(favorites, std::nullopt, normalize_search("  ORDERS "))),
              std::vector<std::string>{"1"});
    EXPECT_TRUE(favorite_rows(favorites, std::nullopt, "zzz").empty());
    EXPECT_EQ(normalize_search("  \t "), "");
}

TEST(FavoriteRows, FolderMatchAloneIsNoHit) {
    std::vector<SavedQuery> favorites = {favorite("1", "reports")};
    EXPECT_TRUE(favorite_rows(favorites, std::nullopt, "reports").empty());
    EXPECT_TRUE(favorite_rows(favorites, std::nullopt, "q1").empty());
}

TEST(FavoriteRows, CaseVariantsOfAFolderGroupApart) {
    std::vector<SavedQuery> favorites = {favorite("1", "Work"), favorite("2", "work"),
                                         favorite("3", "Work")};
    const auto rows = favorite_rows(favorites, std::nullopt, "");
    // "3" moves up to join "1" under "Work", while "work" stays a group of its own.
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"1", "3", "2"}));
    EXPECT_TRUE(shows_folder_headers(rows));
    EXPECT_FALSE(
        shows_folder_headers(favorite_rows({favorite("1", std::nullopt)}, std::nullopt, "")));
}

TEST(HistoryRows, TextsOriginsAndPositions) {
    std::vector<HistoryEntry> history(3);
    // No name is listed for this connection id, and its database is empty.
    history[0] = {"gone", "", "SELECT 1", 1000, 12, false, UserOrigin{}};
    history[1] = {
        "c1", "shop", "select orders", 940, 3, true, AiOrigin{"Claude", ChangeApproval::Approved}};
    history[2] = {"c1", "shop", "SELECT  ORDERS", 0, 0, true, AiOrigin{"X", std::nullopt}};
    const std::map<std::string, std::string> names = {{"c1", "Local"}};
    const auto rows = history_rows(history, names, "", 1000);
    ASSERT_EQ(rows.size(), 3u);
    // The empty database keeps its separators, hence two spaces between the dots.
    EXPECT_EQ(rows[0].subtitle, "Deleted Connection ·  · 12 ms");
    EXPECT_TRUE(rows[0].failed);
    EXPECT_FALSE(rows[0].ai_client);
    EXPECT_EQ(rows[1].subtitle, "Local · shop · 3 ms");
    // 1000 - 940 is 60 seconds, the first value that reads as a minute.
    EXPECT_EQ(rows[1].time, "1 minute ago");
    EXPECT_EQ(rows[1].ai_client, "Claude");
    EXPECT_EQ(rows[1].change_approval, 0);
    // An AI entry without a recorded approval gets 2, apart from 0 for an approved change.
    EXPECT_EQ(rows[2].change_approval, 2);
    EXPECT_EQ(rows[2].title, "SELECT ORDERS");
    const auto found = history_rows(history, names, normalize_search(" Select Orders "), 1000);
    // The row id is the position in the full history, so it stays "1" after filtering. The third
    // entry's title collapses its two blanks, but the search looks at the SQL as stored.
    EXPECT_EQ(ids(found), (std::vector<std::string>{"1"})) << "two blanks are not one";
}

TEST(FavoriteDraftFromEditor, NameAndSql) {
    auto d = draft_from_editor_text("  SELECT *  \n  FROM users  ", std::string("c"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "SELECT * FROM users");
    // Only the ends are trimmed here; the line break and inner blanks stay, unlike in the name.
    EXPECT_EQ(d->sql, "SELECT *  \n  FROM users");
    EXPECT_EQ(d->connection_id, "c");
    const std::string long_text(50, 'x');
    // The name is cut at 40 characters and, unlike a preview, gets no ellipsis.
    EXPECT_EQ(draft_from_editor_text(long_text, std::nullopt)->name, std::string(40, 'x'));
    EXPECT_FALSE(draft_from_editor_text(" \n\t", std::nullopt));
    EXPECT_FALSE(draft_from_editor_text("", std::nullopt));
}

TEST(FavoriteFormCount, LinesAndCharacters) {
    const struct {
        const char* text;
        // A final newline opens no further line: "a\n" is one line, "a\nb" two. Characters are not
        // bytes, so "abcé" counts four, and "\r" counts as one.
        std::size_t lines;
        std::size_t chars;
    } cases[] = {{"", 0, 0},   {"a", 1, 1},    {"a\n", 1, 2},   {"a\nb", 2, 3},
                 {"\n", 1, 1}, {"abcé", 1, 4}, {"a\r\nb", 2, 4}};
    for (const auto& c : cases) {
        const auto count = count_text(c.text);
        EXPECT_EQ(count.lines, c.lines) << c.text;
        EXPECT_EQ(count.characters, c.chars) << c.text;
    }
}

TEST(FavoriteFormDialect, ByKind) {
    EXPECT_EQ(formatting_dialect(storage::DbKind::MariaDb), 0);
    EXPECT_EQ(formatting_dialect(storage::DbKind::CockroachDb), 1);
    EXPECT_EQ(formatting_dialect(storage::DbKind::SqlServer), 5);
    // The sentinel stands for a kind that has no formatter, and its dialect name is empty.
    EXPECT_EQ(formatting_dialect(storage::DbKind::MongoDb), kNoFormatting);
    EXPECT_EQ(dialect_name(4), "ClickHouse");
    EXPECT_EQ(dialect_name(kNoFormatting), "");
}

}  // namespace
}  // namespace velmo::library
