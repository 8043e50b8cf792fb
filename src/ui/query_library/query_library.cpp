/*
 * Keeps the in-memory store, the two files and the listeners in step. The constructor starts a
 * background read that comes back through finish_load; after that a change goes into store_, arms
 * the timer of its list, and write_now hands a copy of the list to a job. Changes made before the
 * load has finished stay in the store, and no write starts until then. flush takes the same path
 * on the calling thread, and the WriteOrder of each file keeps a late older job from replacing a
 * newer list.
 */
#include "ui/query_library/query_library.h"

#include <QCoreApplication>

#include "lib/i18n.h"
#include "lib/log.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::query_library {

namespace {

// Becomes null by itself when the owner deletes the library, so global() then returns null and
// install() can make a new one.
QPointer<QueryLibrary> g_library;

// A function-local static is built on first use, so the opener can be set or read at any point of
// start-up.
FavoriteFormOpener& opener_slot() {
    static FavoriteFormOpener opener;
    return opener;
}

struct Loaded {
    velmo::library::LoadedList<HistoryEntry> history;
    velmo::library::LoadedList<SavedQuery> favorites;
};

}  // namespace

QueryLibrary::QueryLibrary(std::optional<std::filesystem::path> data_dir, QObject* parent,
                           velmo::library::Clock clock)
    : QObject(parent), data_dir_(std::move(data_dir)), store_(std::move(clock)) {
    history_timer_.setObjectName("history-save-timer");
    favorites_timer_.setObjectName("favorites-save-timer");
    for (auto* timer : {&history_timer_, &favorites_timer_}) {
        timer->setSingleShot(true);
        timer->setInterval(kSaveDelayMs);
    }
    connect(&history_timer_, &QTimer::timeout, this, [this] { write_now(true, true); });
    connect(&favorites_timer_, &QTimer::timeout, this, [this] { write_now(false, true); });
    // Written before the windows go, whatever way the program ends.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &QueryLibrary::flush);
    }
    kit::run_in_background(
        this,
        [dir = data_dir_] {
            // Works on its own copy of the folder path and touches no member, since this part runs
            // off the UI thread.
            return Loaded{velmo::library::load_history(dir), velmo::library::load_favorites(dir)};
        },
        [this](Loaded loaded) {
            finish_load(std::move(loaded.history), std::move(loaded.favorites));
        });
}

QueryLibrary::~QueryLibrary() {
    // Covers a library that is destroyed without aboutToQuit, for example one made before an
    // application object existed.
    flush();
}

QueryLibrary* QueryLibrary::global() {
    return g_library.data();
}

QueryLibrary& QueryLibrary::install(std::optional<std::filesystem::path> data_dir, QObject* owner) {
    // While a library exists, the folder and owner passed to a further call are ignored.
    if (!g_library) g_library = new QueryLibrary(std::move(data_dir), owner);
    return *g_library;
}

void QueryLibrary::note_unreadable(const std::optional<velmo::library::UnreadableFile>& file,
                                   bool history_list) {
    // A file that was moved aside leaves saving on, as a new file can take its place. One that is
    // still there sets the blocked flag, and write_now then stops before it would overwrite it.
    if (!file) return;
    const auto name = file->file.filename().string();
    std::string message;
    if (file->kept_as) {
        message =
            lib::i18n::translate("shell.query_library.file_kept_aside",
                                 {{"file", name}, {"backup", file->kept_as->filename().string()}});
    } else {
        (history_list ? history_blocked_ : favorites_blocked_) = true;
        message = lib::i18n::translate("shell.query_library.file_not_saved", {{"file", name}});
    }
    lib::log::warn("Query library: " + file->file.string() + ": " + file->reason);
    emit load_problem(QString::fromStdString(message));
}

void QueryLibrary::finish_load(velmo::library::LoadedList<HistoryEntry> history,
                               velmo::library::LoadedList<SavedQuery> favorites) {
    // The blocked flags must be set before the merge below can schedule a save.
    note_unreadable(history.unreadable, true);
    note_unreadable(favorites.unreadable, false);
    store_.finish_load(std::move(history.items), std::move(favorites.items));
    // Catches up on changes made during the load: their own schedule_save calls returned early and
    // left just the dirty flag.
    if (store_.dirty().history) schedule_save(true);
    if (store_.dirty().favorites) schedule_save(false);
    emit changed();
}

void QueryLibrary::record_history(HistoryEntry entry) {
    if (!store_.record_history(std::move(entry))) return;
    schedule_save(true);
    notify_later();
}

void QueryLibrary::notify_later() {
    // A long script records an entry per statement, many in one turn; each listener rebuilds
    // from the whole list, so it hears once, at the end of the turn.
    if (notice_pending_) return;
    notice_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so an entry recorded by a listener during `changed`
            // queues another notice instead of being missed.
            notice_pending_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void QueryLibrary::clear_history() {
    store_.clear_history();
    schedule_save(true);
    emit changed();
}

std::expected<std::string, FavoriteError> QueryLibrary::validate_favorite(
    const std::optional<std::string>& edit_id, const FavoriteDraft& draft) {
    auto id = store_.validate_favorite(edit_id, draft);
    if (!id) return id;
    // Success counts as a change of the list, so it is saved and announced; an error goes back to
    // the caller with neither.
    schedule_save(false);
    emit changed();
    return id;
}

void QueryLibrary::delete_favorite(const std::string& id) {
    if (!store_.delete_favorite(id)) return;
    schedule_save(false);
    emit changed();
}

void QueryLibrary::schedule_save(bool history_list) {
    // Before the load is merged only the dirty flag counts; the merge starts the save.
    if (!store_.loaded()) return;
    (history_list ? history_timer_ : favorites_timer_).start();
}

void QueryLibrary::write_now(bool history_list, bool in_background) {
    if (!store_.loaded() || !(history_list ? store_.dirty().history : store_.dirty().favorites))
        return;
    // Marked when the write is started, not when it ends, and also for a blocked list.
    store_.mark_written(history_list);
    if (history_list ? history_blocked_ : favorites_blocked_) return;
    ++(history_list ? history_writes_ : favorites_writes_);
    // The job shares ownership of the order, because a pool job may still run after the library is
    // gone.
    auto order = history_list ? history_order_ : favorites_order_;
    const auto seq = ++order->started;
    const auto in_order = [order, seq](auto write) {
        std::lock_guard guard(order->lock);
        // If write 1 waits in the pool while flush finishes write 2, write 1 then finds 1 < 2 and
        // leaves the newer file alone.
        if (seq < order->written) return;
        // A failed write is dropped: the next change writes the list again.
        (void)write();
        order->written = seq;
    };
    std::function<void()> job;
    if (history_list) {
        // The list is copied here on the calling thread, so later changes to the store can't reach
        // a running job.
        job = [in_order, dir = data_dir_, list = store_.history()] {
            in_order([&] { return velmo::library::save_history_file(dir, list); });
        };
    } else {
        job = [in_order, dir = data_dir_, list = store_.favorites()] {
            in_order([&] { return velmo::library::save_favorites_file(dir, list); });
        };
    }
    if (in_background) {
        kit::background_pool().start(std::move(job));
    } else {
        // Returns after the write is done; if a pool job is writing the same file, it first waits
        // for that job's lock.
        job();
    }
}

void QueryLibrary::flush() {
    history_timer_.stop();
    favorites_timer_.stop();
    write_now(true, false);
    write_now(false, false);
}

void set_favorite_form_opener(FavoriteFormOpener opener) {
    opener_slot() = std::move(opener);
}

const FavoriteFormOpener& favorite_form_opener() {
    return opener_slot();
}

}  // namespace velmo::ui::query_library
