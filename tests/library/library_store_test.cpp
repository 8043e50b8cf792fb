/*
 * Checks the in-memory store that holds history and favourites, merges them with what a load
 * brings, and flags what still has to be saved. A store starts in a loading state; finish_load
 * ends it and joins the file's lists with changes made meanwhile. After that, recording, clearing,
 * validating and deleting act directly and set the dirty flags, which mark_written clears for one
 * list at a time. Keyword and folder helpers are tested on plain vectors.
 */
#include "library/library_store.h"

#include <gtest/gtest.h>

namespace velmo::library {
namespace {

// Time and duration are fixed, so two calls with equal arguments give equal entries; the test for
// an unchanged newest entry depends on it.
HistoryEntry entry(std::string sql, std::string database = "db", std::string connection = "c1") {
    HistoryEntry e;
    e.connection_id = std::move(connection);
    e.database = std::move(database);
    e.sql = std::move(sql);
    e.executed_at = 100;
    e.elapsed_ms = 5;
    return e;
}

FavoriteDraft draft(std::string name, std::string sql, std::string keyword = {},
                    std::optional<std::string> connection = std::nullopt, std::string folder = {}) {
    // The folder comes before the connection in the struct, but after it in this helper's
    // parameters.
    return {std::move(name), std::move(sql), std::move(keyword), std::move(folder),
            std::move(connection)};
}

LibraryStore loaded_store() {
    std::uint64_t tick = 1000;
    // The first clock stands still at 42, which the timestamp checks expect; the second rises by
    // one per call. It captures tick by value, so the counter lives on in the store after this
    // function returns.
    LibraryStore store(
        Clock{[] { return std::uint64_t{42}; }, [tick]() mutable { return tick++; }});
    // Ends the loading state with empty lists; without it the tests would exercise the merge rules
    // instead.
    store.finish_load({}, {});
    return store;
}

TEST(HistoryRule, SameStatementTwiceReplacesTheNewest) {
    auto store = loaded_store();
    EXPECT_TRUE(store.record_history(entry("SELECT 1")));
    auto second = entry("SELECT 1");
    // Time, result and origin do not take part in the comparison with the newest entry;
    // connection, database and SQL do. The later run therefore replaces the earlier one as a
    // whole.
    second.executed_at = 200;
    second.ok = false;
    second.origin = AiOrigin{"X", ChangeApproval::Auto};
    EXPECT_TRUE(store.record_history(second));
    ASSERT_EQ(store.history().size(), 1u);
    EXPECT_EQ(store.history()[0], second);
    store.record_history(entry("SELECT 1", "other"));
    // One trailing blank makes a different statement, since the SQL is compared as it stands. That
    // gives three entries.
    store.record_history(entry("SELECT 1 ", "other"));
    EXPECT_EQ(store.history().size(), 3u);
}

TEST(HistoryRule, EqualToTheNewestChangesNothing) {
    auto store = loaded_store();
    store.record_history(entry("SELECT 1"));
    // Clears the history flag, so what the check below sees comes from the repeated entry alone.
    store.mark_written(true);
    EXPECT_FALSE(store.record_history(entry("SELECT 1")));
    EXPECT_FALSE(store.dirty().history);
}

TEST(HistoryRule, CapDropsTheOldest) {
    auto store = loaded_store();
    for (std::size_t i = 0; i < kMaxHistoryEntries; ++i)
        store.push_history(entry("s" + std::to_string(i)));
    store.push_history(entry("s1999"));  // replaces the newest, no cut
    EXPECT_EQ(store.history().back().sql, "s0");
    // The list is full by now, so this entry goes to the front and "s0" falls off the end, leaving
    // "s1" as the oldest.
    store.push_history(entry("new"));
    EXPECT_EQ(store.history().size(), kMaxHistoryEntries);
    EXPECT_EQ(store.history().front().sql, "new");
    EXPECT_EQ(store.history().back().sql, "s1");
}

TEST(HistoryRule, LongAndSecretStatementsAreNeverRecorded) {
    const struct {
        std::string sql;
        // The length limit is inclusive. The word checks ignore case, as the lower-case "create
        // user" shows, and "passwd" as a column name is not among them.
        bool recorded;
    } cases[] = {
        {std::string(kMaxHistorySqlBytes, 'x'), true},
        {std::string(kMaxHistorySqlBytes + 1, 'x'), false},
        {"ALTER USER bob PASSWORD 'x'", false},
        {"create user a identified by 'b'", false},
        {"SELECT 'scram-sha-256$abc'", false},
        {"SELECT pwdhash FROM t", false},
        {"redis.auth(1)", false},
        {"SELECT passwd FROM t", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 40));
        // A new store per case keeps the size at zero or one.
        auto store = loaded_store();
        store.record_history(entry(c.sql));
        EXPECT_EQ(store.history().size(), c.recorded ? 1u : 0u);
    }
}

TEST(HistoryRule, ClearAlwaysMarksDirty) {
    auto store = loaded_store();
    // The history is already empty, yet clearing still asks for a save.
    store.clear_history();
    EXPECT_TRUE(store.dirty().history);
}

TEST(LoadMerge, ChangesDuringTheLoadComeFirstInHistoryAndLastInFavourites) {
    // Built without finish_load, so the changes below are made while the load is still pending.
    LibraryStore store;
    store.record_history(entry("during"));
    ASSERT_TRUE(store.validate_favorite(std::nullopt, draft("mine", "SELECT 2")));
    // Taken now, because after the merge index 0 belongs to the favourite from the file.
    const auto created_id = store.favorites()[0].id;
    SavedQuery loaded_fav;
    loaded_fav.id = "q1";
    loaded_fav.name = "old";
    loaded_fav.sql = "SELECT 1";
    SavedQuery same_id = loaded_fav;
    same_id.id = created_id;
    same_id.name = "file wins";
    store.finish_load({entry("old1"), entry("old2")}, {loaded_fav});
    // One entry recorded meanwhile plus two from the file; the newer one stays in front.
    ASSERT_EQ(store.history().size(), 3u);
    EXPECT_EQ(store.history()[0].sql, "during");
    EXPECT_EQ(store.history()[1].sql, "old1");
    ASSERT_EQ(store.favorites().size(), 2u);
    EXPECT_EQ(store.favorites()[0].id, "q1");
    EXPECT_EQ(store.favorites()[1].name, "mine");
    // Both merged lists now hold more than their files do, so both need writing.
    EXPECT_TRUE(store.dirty().history);
    EXPECT_TRUE(store.dirty().favorites);

    LibraryStore clash;
    ASSERT_TRUE(clash.validate_favorite(std::nullopt, draft("mine", "SELECT 2")));
    // This store made its own id, so the one copied earlier is replaced to force a clash.
    same_id.id = clash.favorites()[0].id;
    clash.finish_load({}, {same_id});
    // The pending favourite with the same id is dropped in favour of the loaded one, so the list
    // does not hold the id twice.
    ASSERT_EQ(clash.favorites().size(), 1u);
    EXPECT_EQ(clash.favorites()[0].name, "file wins");
}

TEST(LoadMerge, ClearDuringTheLoadIsRemembered) {
    LibraryStore store;
    store.record_history(entry("before clear"));
    // Removes the pending entry and also the file's entries that have yet to arrive; what is
    // recorded afterwards is kept.
    store.clear_history();
    store.record_history(entry("after clear"));
    store.finish_load({entry("from file")}, {});
    ASSERT_EQ(store.history().size(), 1u);
    EXPECT_EQ(store.history()[0].sql, "after clear");
    EXPECT_TRUE(store.dirty().history);
    // Only that load: a later clear of a loaded store is an ordinary clear.
    store.record_history(entry("x"));
    EXPECT_EQ(store.history().size(), 2u);
}

TEST(Favourites, ValidateTrimsStoresAndEdits) {
    auto store = loaded_store();
    // All text fields are trimmed, but only the keyword is lower-cased as well.
    auto id = store.validate_favorite(
        std::nullopt, draft("  Name ", " SELECT 1\n", " Select_1 ", "c1", " Work "));
    ASSERT_TRUE(id);
    const auto& f = store.favorites()[0];
    EXPECT_EQ(f.id, *id);
    EXPECT_EQ(f.id.front(), 'q');
    EXPECT_EQ(f.name, "Name");
    EXPECT_EQ(f.sql, "SELECT 1");
    EXPECT_EQ(f.keyword, "select_1");
    EXPECT_EQ(f.folder, "Work");
    EXPECT_EQ(f.connection_id, "c1");
    EXPECT_EQ(f.created_at, 42u);
    EXPECT_EQ(f.created_at, f.updated_at);

    // An edit replaces the whole draft: this one names no connection or folder, so both are
    // emptied. The keyword check has to skip the favourite being edited, or it would clash with
    // itself.
    auto again = store.validate_favorite(*id, draft("Renamed", "SELECT 2", "select_1"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *id) << "keeping its own keyword is fine";
    EXPECT_EQ(store.favorites().size(), 1u);
    EXPECT_FALSE(store.favorites()[0].connection_id);
    EXPECT_FALSE(store.favorites()[0].folder);

    // An id that is no longer in the list does not fail; the draft is stored as a new favourite
    // under a fresh id.
    auto gone = store.validate_favorite(std::string("q-missing"), draft("New", "SELECT 3"));
    ASSERT_TRUE(gone);
    EXPECT_NE(*gone, "q-missing");
    EXPECT_EQ(store.favorites().size(), 2u);
}

TEST(Favourites, ErrorsChangeNothing) {
    auto store = loaded_store();
    ASSERT_TRUE(store.validate_favorite(std::nullopt, draft("Used", "SELECT 1", "taken", "other")));
    // Clears the flag set by storing "Used", so the final check shows that rejected drafts leave
    // the list unmarked.
    store.mark_written(false);
    const struct {
        FavoriteDraft draft;
        FavoriteError::Field field;
        std::string message;
    } cases[] = {
        {draft("  ", "SELECT 1"), FavoriteError::Field::Form, "Name and query cannot be empty"},
        {draft("n", " \n"), FavoriteError::Field::Form, "Name and query cannot be empty"},
        {draft("n", "s", "1abc"), FavoriteError::Field::Keyword,
         "Keyword must contain only letters, numbers, and underscores, and cannot start with a "
         "number"},
        {draft("n", "s", "a-b"), FavoriteError::Field::Keyword,
         "Keyword must contain only letters, numbers, and underscores, and cannot start with a "
         "number"},
        {draft("n", "s", "TAKEN", "c1"), FavoriteError::Field::Keyword,
         "Keyword \"taken\" is already used by \"Used\""},
    };
    for (const auto& c : cases) {
        auto result = store.validate_favorite(std::nullopt, c.draft);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().field, c.field);
        // For "TAKEN" the message quotes the lower-cased keyword. The clash counts although the
        // two favourites belong to different connections.
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_EQ(store.favorites().size(), 1u);
    EXPECT_FALSE(store.dirty().favorites);
}

TEST(Favourites, DeleteRemovesEveryCopyOfTheId) {
    auto store = loaded_store();
    SavedQuery twin;
    twin.id = "q7";
    twin.name = "a";
    twin.sql = "s";
    LibraryStore loaded;
    // Loading keeps two favourites with one id as they are, and deletion by id then has to remove
    // both.
    loaded.finish_load({}, {twin, twin});
    EXPECT_EQ(loaded.favorites().size(), 2u);
    EXPECT_FALSE(loaded.delete_favorite("nope"));
    EXPECT_FALSE(loaded.dirty().favorites);
    EXPECT_TRUE(loaded.delete_favorite("q7"));
    EXPECT_TRUE(loaded.favorites().empty());
}

TEST(Keywords, FormatRule) {
    const struct {
        const char* typed;
        // With ok set, nullopt means a blank input, which is allowed and stands for no keyword.
        // With ok false it is not compared.
        std::optional<std::string> keyword;
        bool ok;
    } cases[] = {
        {" Select_1 ", "select_1", true},
        {"   ", std::nullopt, true},
        {"_x", "_x", true},
        {"é12", "é12", true},
        {"1abc", std::nullopt, false},
        {"a b", std::nullopt, false},
        {"a-b", std::nullopt, false},
        {"ÄBC", "äbc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto result = check_keyword_format(c.typed);
        ASSERT_EQ(result.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*result, c.keyword);
        }
    }
}

TEST(Keywords, FindByKeywordHonoursScope) {
    std::vector<SavedQuery> favorites(4);
    favorites[0].keyword = "select_1";
    favorites[0].connection_id = "A";
    favorites[0].name = "scoped";
    favorites[1].keyword = "select_1";
    favorites[1].name = "global";
    favorites[2].keyword = "Upper";  // written by hand: never found
    favorites[3].keyword = "only_a";
    favorites[3].connection_id = "A";
    // The typed text is trimmed and lower-cased, and a favourite of the connection itself wins
    // over a global one.
    EXPECT_EQ(find_by_keyword(favorites, "  SELECT_1 ", std::string("A"))->name, "scoped");
    EXPECT_EQ(find_by_keyword(favorites, "select_1", std::string("B"))->name, "global");
    EXPECT_EQ(find_by_keyword(favorites, "select_1", std::nullopt)->name, "global");
    EXPECT_EQ(find_by_keyword(favorites, "only_a", std::string("B")), nullptr);
    // Without a connection only global favourites can be found.
    EXPECT_EQ(find_by_keyword(favorites, "only_a", std::nullopt), nullptr);
    // Only the typed side is lower-cased, so "upper" does not equal the stored "Upper".
    EXPECT_EQ(find_by_keyword(favorites, "upper", std::nullopt), nullptr);
    EXPECT_EQ(find_by_keyword(favorites, "  ", std::nullopt), nullptr);
}

TEST(Folders, DistinctSortedCaseVariantsSeparate) {
    std::vector<SavedQuery> favorites(5);
    favorites[0].folder = "b";
    favorites[1].folder = "a";
    favorites[2].folder = "A";
    favorites[3].folder = "a";
    // Sorted without regard to case, since plain byte order would put "A" first. The repeated "a"
    // appears once, and the fifth favourite, which has no folder, adds nothing.
    EXPECT_EQ(folders(favorites), (std::vector<std::string>{"a", "A", "b"}));
}

}  // namespace
}  // namespace velmo::library
