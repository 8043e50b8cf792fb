#pragma once

// The counters a running transfer job shares with its dialog: bytes of the input read and its
// size, items done, items to do (0 while unknown) and items found while still being collected.
// Only the job writes them; the dialog reads them at each redraw, without a lock.

#include <atomic>
#include <cstdint>

namespace velmo::transfer {

struct TransferProgress {
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> bytes_total{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> found{0};
};

}  // namespace velmo::transfer
