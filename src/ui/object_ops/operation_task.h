#pragma once

// The UI-thread half of an object operation: the job runs on the background pool and its outcome
// reaches `handler` on the UI thread while the view that started it still exists. A view released
// meanwhile drops the outcome silently; the database change itself still happens. There is no
// cancellation.

#include <QObject>
#include <utility>

#include "ui/kit/background_task.h"
#include "ui/object_ops/operation_jobs.h"

namespace velmo::ui::object_ops {

template <typename Job, typename Handler>
void start_operation(QObject* view, JobContext context, Job job, Handler handler) {
    kit::run_in_background(
        view,
        [context = std::move(context), job = std::move(job)] { return run_job(context, job); },
        std::move(handler));
}

}  // namespace velmo::ui::object_ops
