/*
 * Sends one batch of row edits to the driver off the UI thread and returns its answer through a
 * callback. start() stamps the answer with the current generation, install_result() raises that
 * number, and the completion compares the two. A failed answer is worded by whether the driver had
 * transactions.
 */
#include "ui/content/editing/commit_session.h"

#include "lib/i18n.h"

namespace velmo::ui::content::editing {

bool CommitSession::install_result() {
    if (committing_) return false;
    ++generation_;
    return true;
}

bool CommitSession::start(QObject* owner, std::shared_ptr<const db::driver::Driver> driver,
                          CommitTarget target, std::vector<RowEdit> edits, std::size_t change_count,
                          std::function<void(CommitAnswer answer, bool current)> done) {
    if (!accepts_changes() || edits.empty() || !driver) return false;
    committing_ = true;
    const std::uint64_t generation = generation_;
    // Asked here because the task's capture below moves the driver away.
    const bool transactional = driver->supports_transactions();
    std::weak_ptr<bool> alive = alive_;
    kit::run_in_background(
        owner,
        [driver = std::move(driver), target = std::move(target), edits = std::move(edits),
         generation, change_count, transactional]() {
            CommitAnswer answer;
            answer.generation = generation;
            answer.change_count = change_count;
            answer.transactional = transactional;
            answer.outcome =
                driver->apply_row_edits(target.schema, target.table, edits, target.key);
            return answer;
        },
        [this, alive, done = std::move(done)](CommitAnswer answer) {
            // The token expires with the session, so this check comes before any member is
            // touched.
            if (alive.expired()) return;
            // Cleared before done runs, since its handler may call install_result(), which refuses
            // while this is set.
            committing_ = false;
            const bool current = is_current(answer);
            done(std::move(answer), current);
        });
    return true;
}

std::string commit_failure_text(const DbError& error, bool transactional) {
    const std::string reason = error.display();
    if (transactional)
        return lib::i18n::t("query.editing.commit_failed_rolled_back", {{"err", reason}});
    return lib::i18n::t("editing.commit_failed", {{"error", reason}});
}

}  // namespace velmo::ui::content::editing
