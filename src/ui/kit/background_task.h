#pragma once

// The one way views run blocking core calls: the job runs on the background pool and its result is
// handed to the UI thread only while the view that asked still exists. A newer task of the same
// `TaskSlot` makes the older one's result be ignored (the thread is never killed). Cancels run on
// a pool of their own, so a Stop never waits behind the statements it means to stop.

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmo::ui::kit {

// Runs `body` on the UI thread of `context` (queued), unless `context` is gone by then. Only for a
// caller on the context's own thread: from another thread the object may go before the post.
void post_to(QObject* context, std::function<void()> body);

// Runs `body` on the application's thread (queued); nothing if the application is gone.
void post_to_application(std::function<void()> body);
// From any thread: runs `body` on the UI thread if `guard`'s object still lives there. The object
// is only looked at on the UI thread, where it is deleted, so it may go at any moment before.
template <typename T>
void post_while(QPointer<T> guard, std::function<void()> body) {
    if (guard.isNull()) return;
    post_to_application([guard = std::move(guard), body = std::move(body)] {
        if (guard) body();
    });
}

// The pool background jobs run on. Its jobs block on servers and disks rather than use the
// processor, so it is not capped at the number of cores: more slow statements than cores still
// leave a thread for the next page load or completion.
QThreadPool& background_pool();
// The pool cancels run on; it runs nothing else.
QThreadPool& cancel_pool();
// Runs `cancel` on the cancel pool.
void run_cancel(std::function<void()> cancel);
// Waits for every background job and cancel (tests, and the end of the application state).
void wait_for_background_jobs();
// From any thread: whether an application object is up and has not begun to close (its end then
// waits for the background jobs). QCoreApplication's own flags are plain statics of the UI thread.
bool application_running();

// Runs `job` in the background; `done(result)` then runs on the UI thread while `owner` lives.
template <typename Job, typename Done>
void run_in_background(QObject* owner, Job job, Done done) {
    using Result = std::invoke_result_t<Job>;
    QPointer<QObject> guard(owner);
    background_pool().start([guard, job = std::move(job), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            job();
            post_while(guard, [done = std::move(done)]() mutable { done(); });
        } else {
            auto result = std::make_shared<Result>(job());
            post_while(guard,
                       [result, done = std::move(done)]() mutable { done(std::move(*result)); });
        }
    });
}

// A generation counter: starting a task through the slot drops the result of any earlier one.
class TaskSlot {
  public:
    template <typename Job, typename Done>
    void run(QObject* owner, Job job, Done done) {
        const auto generation = ++*generation_;
        auto current = generation_;
        using Result = std::invoke_result_t<Job>;
        if constexpr (std::is_void_v<Result>) {
            run_in_background(owner, std::move(job),
                              [current, generation, done = std::move(done)]() mutable {
                                  if (*current == generation) done();
                              });
        } else {
            run_in_background(owner, std::move(job),
                              [current, generation, done = std::move(done)](Result r) mutable {
                                  if (*current == generation) done(std::move(r));
                              });
        }
    }
    // Drops the result of whatever is running.
    void cancel() { ++*generation_; }
    std::uint64_t generation() const { return *generation_; }

  private:
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace velmo::ui::kit
