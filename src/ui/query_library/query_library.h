#pragma once

// The one query library of the process: the user's favourites and the history of executed
// statements. It loads both files in the background at start-up, takes every change on the UI
// thread, and writes a changed list half a second after its last change. At quit every list still
// waiting for its write is written at once, so nothing changed just before quitting is lost.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "library/library_files.h"
#include "library/library_store.h"

class QWidget;

namespace velmo::ui::query_library {

using velmo::library::FavoriteDraft;
using velmo::library::FavoriteError;
using velmo::library::HistoryEntry;
using velmo::library::SavedQuery;

class QueryLibrary : public QObject {
    Q_OBJECT

  public:
    // Starts the start-up load. Without a data folder nothing is read or written.
    explicit QueryLibrary(std::optional<std::filesystem::path> data_dir, QObject* parent = nullptr,
                          velmo::library::Clock clock = {});
    ~QueryLibrary() override;

    // The process's library, or null before start-up made one.
    static QueryLibrary* global();
    // Makes the process's library, owned by `owner`; a second call returns the first one.
    static QueryLibrary& install(std::optional<std::filesystem::path> data_dir, QObject* owner);

    const std::vector<HistoryEntry>& history() const { return store_.history(); }
    const std::vector<SavedQuery>& favorites() const { return store_.favorites(); }
    bool loaded() const { return store_.loaded(); }
    const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }

    // The entry is in history() at once; `changed` follows at the end of the turn, once for all
    // the entries recorded in it.
    void record_history(HistoryEntry entry);
    void clear_history();
    std::expected<std::string, FavoriteError> validate_favorite(
        const std::optional<std::string>& edit_id, const FavoriteDraft& draft);
    void delete_favorite(const std::string& id);
    std::vector<std::string> folders() const { return velmo::library::folders(store_.favorites()); }

    // Writes every list that is still waiting for its delayed write, on this thread.
    void flush();
    // How many writes of each file were started (for tests of the delay).
    int history_writes() const { return history_writes_; }
    int favorites_writes() const { return favorites_writes_; }

    static constexpr int kSaveDelayMs = 500;

  signals:
    void changed();
    // A file could not be read; the text says what was done about it.
    void load_problem(const QString& message);

  private:
    void finish_load(velmo::library::LoadedList<HistoryEntry> history,
                     velmo::library::LoadedList<SavedQuery> favorites);
    void schedule_save(bool history_list);
    void notify_later();
    void write_now(bool history_list, bool in_background);
    void note_unreadable(const std::optional<velmo::library::UnreadableFile>& file,
                         bool history_list);

    std::optional<std::filesystem::path> data_dir_;
    velmo::library::LibraryStore store_;
    // "history-save-timer" and "favorites-save-timer": tests wait on their timeouts.
    QTimer history_timer_{this};
    QTimer favorites_timer_{this};
    // A list whose unreadable file could not be moved aside stays in memory only.
    bool history_blocked_ = false;
    bool favorites_blocked_ = false;
    int history_writes_ = 0;
    bool notice_pending_ = false;
    int favorites_writes_ = 0;
    // Writes of one file run one after another; one that finds a newer list written skips.
    struct WriteOrder {
        std::mutex lock;
        std::uint64_t written = 0;
        std::uint64_t started = 0;
    };
    std::shared_ptr<WriteOrder> history_order_ = std::make_shared<WriteOrder>();
    std::shared_ptr<WriteOrder> favorites_order_ = std::make_shared<WriteOrder>();
};

// Opens the favourite form for a draft in `window`; set by the library views, so the query tab
// can offer "Save as favourite" without depending on them.
using FavoriteFormOpener = std::function<void(FavoriteDraft draft, QWidget* window)>;
void set_favorite_form_opener(FavoriteFormOpener opener);
const FavoriteFormOpener& favorite_form_opener();

}  // namespace velmo::ui::query_library
