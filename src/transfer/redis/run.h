#pragma once

// What every Redis transfer run shares: the counters it writes for the dialog, the stop flag it
// reads, and how it ends when it does not succeed.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

namespace velmo::transfer::redis {

// The dialog's counters; a run stores or adds to them, the dialog reads them at any time.
struct RunCounters {
    std::atomic<std::uint64_t>& done;
    std::atomic<std::uint64_t>& total;
    std::atomic<std::uint64_t>& found;
};

struct TransferRunError {
    enum class Kind : std::uint8_t { Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string text;  // ready to show; empty for a cancel

    static TransferRunError cancelled() { return {Kind::Cancelled, {}}; }
    static TransferRunError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool is_cancelled() const { return kind == Kind::Cancelled; }
    bool operator==(const TransferRunError&) const = default;
};

template <class T>
using RunResult = std::expected<T, TransferRunError>;

// Work goes in batches of this many keys or commands.
inline constexpr std::size_t kBatchSize = 500;

}  // namespace velmo::transfer::redis
