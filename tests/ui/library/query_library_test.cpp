/*
 * Drives QueryLibrary against a real folder: each test makes changes in memory, then checks the
 * write counters, the JSON files or a second library loaded from the same folder. Loading and
 * delayed saving finish through the event loop, so tests wait for the load before acting unless
 * the load itself is under test. Changes reach disk by three routes: the save timer, flush(), and
 * the library's destruction. Writes may run on the background pool, so a file is read only after
 * flush() or settle().
 */
#include "ui/query_library/query_library.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "library_temp_dir.h"
#include "support/qt_application.h"
#include "ui/kit/background_task.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::query_library {
namespace {

using ui::testing::LibraryFolder;

// The connection and time are fixed, so two calls with the same text build equal entries. Tests
// that need distinct entries vary the text or overwrite executed_at.
HistoryEntry run(std::string sql) {
    HistoryEntry entry;
    entry.connection_id = "c1";
    entry.sql = std::move(sql);
    entry.executed_at = 7;
    return entry;
}

FavoriteDraft draft(std::string name) {
    FavoriteDraft d;
    d.name = std::move(name);
    d.sql = "SELECT 1";
    return d;
}

class QueryLibraryEntity : public LibraryFolder {
  protected:
    // The load completes while events are processed, so this spins the event loop instead of
    // blocking. ASSERT_TRUE needs a void function and leaves only this helper.
    static void wait_loaded(QueryLibrary& library) {
        ASSERT_TRUE(test::process_events_until([&] { return library.loaded(); }));
    }
    // First waits for the pool's threads, then runs one pass of events so that results posted back
    // to this thread are handled. The order matters: processed first, the events of a write still
    // running would be missed.
    static void settle() {
        kit::background_pool().waitForDone();
        QCoreApplication::processEvents();
    }
};

TEST_F(QueryLibraryEntity, ABurstOfChangesIsWrittenOnceAfterTheLast) {
    QueryLibrary library(dir);
    wait_loaded(library);
    // The timer is reached by its object name, so renaming it in the library makes this lookup
    // return null.
    auto* save = library.findChild<QTimer*>("favorites-save-timer");
    ASSERT_TRUE(save);
    EXPECT_EQ(save->interval(), QueryLibrary::kSaveDelayMs);
    ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("a")));
    // The next change comes while the wait runs: it starts over (a coarse timer may be due up to
    // 5% early, so the margins lie beyond that).
    ASSERT_TRUE(test::process_events_until(
        [&] { return save->remainingTime() < QueryLibrary::kSaveDelayMs * 8 / 10; }));
    // If the timer has already fired here, the checks below would measure a new wait and not a
    // restarted one.
    ASSERT_EQ(library.favorites_writes(), 0) << "the machine stalled past the whole wait";
    ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("b")));
    // Only a restart can raise the remaining time. With a delay of 500 ms it has fallen below 400
    // above and must now be over 450.
    EXPECT_GT(save->remainingTime(), QueryLibrary::kSaveDelayMs * 9 / 10);
    ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("c")));
    EXPECT_EQ(library.favorites_writes(), 0) << "still inside the half second";

    QSignalSpy saved(save, &QTimer::timeout);
    ASSERT_TRUE(saved.wait(5000));
    EXPECT_EQ(library.favorites_writes(), 1);
    settle();  // the write counted may still be running on the pool
    // The quotes match the JSON string rather than any letter c. Finding the last draft shows that
    // the single write happened after the whole burst.
    EXPECT_NE(read("favorites.json").find("\"c\""), std::string::npos);
    EXPECT_FALSE(save->isActive()) << "nothing is left to write";
    EXPECT_EQ(library.favorites_writes(), 1);
}

TEST_F(QueryLibraryEntity, ChangesJustBeforeQuitAreWrittenAtQuit) {
    {
        // The inner scope destroys this library before the second one opens the same folder.
        QueryLibrary library(dir);
        wait_loaded(library);
        library.record_history(run("SELECT 42"));
        ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("late")));
        library.flush();  // what quitting runs
        // Read with no event processing in between: flush() must have finished both files by the
        // time it returns, without waiting for the save timer.
        EXPECT_NE(read("history.json").find("SELECT 42"), std::string::npos);
        EXPECT_NE(read("favorites.json").find("late"), std::string::npos);
    }
    QueryLibrary again(dir);
    wait_loaded(again);
    ASSERT_EQ(again.history().size(), 1u);
    ASSERT_EQ(again.favorites().size(), 1u);
}

TEST_F(QueryLibraryEntity, ReleasedLibraryWritesWhatItHeld) {
    {
        QueryLibrary library(dir);
        wait_loaded(library);
        library.record_history(run("SELECT 7"));
    }
    // No flush() was called, so the write comes from the destruction above. It may still be on the
    // pool, hence the wait before reading.
    settle();
    EXPECT_NE(read("history.json").find("SELECT 7"), std::string::npos);
}

TEST_F(QueryLibraryEntity, ClearPressedDuringTheLoadStaysCleared) {
    write(
        "history.json",
        R"([{"connection_id":"c","database":"","sql":"old","executed_at":1,"elapsed_ms":0,"ok":true}])");
    QueryLibrary library(dir);
    // No events have run since construction, so the load cannot have been reported yet. This
    // proves that the clear below really falls inside the load.
    ASSERT_FALSE(library.loaded());
    library.clear_history();
    wait_loaded(library);
    EXPECT_TRUE(library.history().empty());
    library.flush();
    // The list was already empty in memory when cleared, yet the old entry must leave the file
    // too. The clear therefore counts as a change to save.
    EXPECT_EQ(read("history.json"), "[]");
}

TEST_F(QueryLibraryEntity, WhatChangedDuringTheLoadIsMergedAndSaved) {
    write(
        "history.json",
        R"([{"connection_id":"c","database":"","sql":"old","executed_at":1,"elapsed_ms":0,"ok":true}])");
    QueryLibrary library(dir);
    library.record_history(run("new"));
    ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("fav")));
    wait_loaded(library);
    ASSERT_EQ(library.history().size(), 2u);
    // The entry recorded during the load goes ahead of the one from the file.
    EXPECT_EQ(library.history()[0].sql, "new");
    // settle() inside the condition lets each started write finish before the counters are
    // compared. Both must be exactly 1: the merge is saved without a flush() and not twice.
    ASSERT_TRUE(test::process_events_until([&] {
        settle();
        return library.history_writes() == 1 && library.favorites_writes() == 1;
    }));
}

TEST_F(QueryLibraryEntity, AnInvalidUtf8FileIsKeptAndTheUserTold) {
    // The byte 0xFE never occurs in valid UTF-8.
    const std::string bad = "[\xfe]";
    write("favorites.json", bad);
    QueryLibrary library(dir);
    // Connected before any events run, so the signal raised by the load is not missed.
    QSignalSpy problems(&library, &QueryLibrary::load_problem);
    wait_loaded(library);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_TRUE(problems.at(0).at(0).toString().contains("favorites.json.bak"));
    ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("new")));
    library.flush();
    // Saving the new favorite must replace only favorites.json; the copy keeps the original bytes.
    EXPECT_EQ(read("favorites.json.bak"), bad);
}

TEST_F(QueryLibraryEntity, AnUnreadableFileIsKeptUnderTheNextFreeCopyName) {
    // A folder in the file's place cannot be read, and an earlier copy holds ".bak": the folder
    // goes to ".bak.1", the earlier copy stays, and the list is saved anew.
    std::filesystem::create_directories(dir / "favorites.json");
    std::filesystem::create_directories(dir / "favorites.json.bak");
    // The file keeps the folder from being empty, so a rename cannot replace it, and it later
    // shows that the earlier copy was left alone.
    write("favorites.json.bak/keep", "x");
    QueryLibrary library(dir);
    QSignalSpy problems(&library, &QueryLibrary::load_problem);
    wait_loaded(library);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_TRUE(problems.at(0).at(0).toString().contains("favorites.json.bak.1"))
        << problems.at(0).at(0).toString().toStdString();
    ASSERT_TRUE(library.validate_favorite(std::nullopt, draft("saved anew")));
    library.flush();
    EXPECT_EQ(library.favorites_writes(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "favorites.json.bak.1"));
    EXPECT_TRUE(std::filesystem::exists(dir / "favorites.json.bak" / "keep"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "favorites.json"));
}

TEST_F(QueryLibraryEntity, WithoutAFolderEverythingWorksInMemory) {
    // With no folder there is nothing to read, but loaded() must still become true and flush()
    // must still return.
    QueryLibrary library(std::nullopt);
    wait_loaded(library);
    library.record_history(run("x"));
    EXPECT_EQ(library.history().size(), 1u);
    library.flush();
}

TEST_F(QueryLibraryEntity, EntriesOfOneTurnNotifyOnceAndKeepTheirOrderAndFile) {
    QueryLibrary library(dir);
    wait_loaded(library);
    QSignalSpy changes(&library, &QueryLibrary::changed);
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i) {
        auto entry = run("SELECT " + std::to_string(i));
        // Gives each entry its own time, 1000 to 1999, so none is a duplicate of another.
        entry.executed_at = 1000 + static_cast<std::uint64_t>(i);
        library.record_history(std::move(entry));
    }
    // Each entry is there at once; the listeners hear once, when the turn ends.
    ASSERT_EQ(library.history().size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(changes.count(), 0);
    ASSERT_TRUE(test::process_events_until([&] { return changes.count() > 0; }));
    // A further pass gives a surplus notification the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
    for (int i = 0; i < kCount; ++i) {
        // The newest entry is at index 0, so run i sits at 999 - i: run 0 at index 999, run 999 at
        // index 0.
        const auto& entry = library.history()[static_cast<std::size_t>(kCount - 1 - i)];
        ASSERT_EQ(entry.sql, "SELECT " + std::to_string(i));
        ASSERT_EQ(entry.executed_at, 1000 + static_cast<std::uint64_t>(i));
    }
    // A later turn notifies again, and the file holds every entry, newest first.
    library.record_history(run("SELECT last"));
    ASSERT_TRUE(test::process_events_until([&] { return changes.count() == 2; }));
    library.flush();
    const auto file = read("history.json");
    const auto last = file.find("SELECT last");
    const auto newest = file.find("SELECT 999\"");
    const auto oldest = file.find("SELECT 0\"");
    // Only this position needs its own check. npos is the largest value, so a missing "last" or
    // "newest" fails a comparison below, while a missing "oldest" would pass.
    ASSERT_NE(oldest, std::string::npos);
    // "SELECT last" carries time 7, far below 1000, yet comes first: the order is that of
    // recording, not of executed_at. The reload below must keep it as well.
    EXPECT_LT(last, newest);
    EXPECT_LT(newest, oldest);
    QueryLibrary again(dir);
    wait_loaded(again);
    ASSERT_EQ(again.history().size(), library.history().size());
    for (std::size_t i = 0; i < again.history().size(); ++i) {
        ASSERT_EQ(again.history()[i].sql, library.history()[i].sql);
        ASSERT_EQ(again.history()[i].executed_at, library.history()[i].executed_at);
    }
}

TEST_F(QueryLibraryEntity, RecordingTheSameRunAgainDoesNotNotify) {
    QueryLibrary library(dir);
    wait_loaded(library);
    library.record_history(run("x"));
    QSignalSpy changes(&library, &QueryLibrary::changed);
    library.record_history(run("x"));
    EXPECT_EQ(changes.count(), 0);
    library.delete_favorite("nope");
    EXPECT_EQ(changes.count(), 0);
}

}  // namespace
}  // namespace velmo::ui::query_library
