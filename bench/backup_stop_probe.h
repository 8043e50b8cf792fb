#pragma once

// A Stop raised from another thread in the middle of a backup job, as the dialog's button does:
// the time from the flag to the job's return, and the rows written after the flag.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "transfer/backup/backup_job.h"

namespace velmo::bench {

struct StopProbe {
    double latency_ms = 0;
    double rows_after = 0;
};

// Runs the job with fresh progress and flag, and stops it `after` its start.
inline StopProbe stop_backup_after(transfer::backup::BackupJobInputs& inputs,
                                   std::chrono::duration<double> after) {
    inputs.cancel = std::make_shared<std::atomic<bool>>(false);
    inputs.progress = std::make_shared<transfer::backup::BackupProgress>();
    std::thread job([&inputs] { (void)transfer::backup::run_backup_job(inputs); });
    // A moment in the middle of the table, as a user's click would come.
    std::this_thread::sleep_for(after);
    std::chrono::steady_clock::time_point stopped_at;
    std::uint64_t rows_at_stop = 0;
    {
        std::lock_guard lock(inputs.progress->mutex);
        rows_at_stop = inputs.progress->current_rows;
        inputs.cancel->store(true);
        stopped_at = std::chrono::steady_clock::now();
    }
    job.join();
    StopProbe probe;
    probe.latency_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped_at)
            .count();
    std::lock_guard lock(inputs.progress->mutex);
    probe.rows_after = static_cast<double>(inputs.progress->current_rows - rows_at_stop);
    return probe;
}

}  // namespace velmo::bench
