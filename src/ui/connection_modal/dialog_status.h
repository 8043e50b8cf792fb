#pragma once

// The dialog's status without widgets: which operation runs (and whether its indicator shows), and
// what the one status box and the test's summary line say.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "storage/storage_error.h"

namespace velmo::ui::connection_modal {

enum class BusyAction : std::uint8_t { Save, SaveAndConnect, Test };

inline constexpr std::chrono::milliseconds kBusyIndicatorDelay{300};
inline constexpr std::chrono::milliseconds kBusyIndicatorMinimum{400};

// The running operation. Every start gets a sequence number; an outcome of an operation that
// ended or was replaced is dropped.
class Operation {
  public:
    using Clock = std::chrono::steady_clock;

    bool busy() const { return action_.has_value(); }
    std::optional<BusyAction> action() const { return action_; }
    bool indicator_shown() const { return shown_at_.has_value(); }
    bool running(std::uint64_t seq) const { return action_ && seq_ == seq; }

    // Starts `action`: the buttons are off from now on. An indicator already shown stays.
    std::uint64_t begin(BusyAction action);
    // The indicator's delay passed: true when operation `seq` still runs and shows it from `now`.
    bool show_indicator(std::uint64_t seq, Clock::time_point now);

    // An outcome of `seq` arriving at `now`: dropped, held until a shown indicator was up for
    // its minimum, or applied.
    struct Delivery {
        enum class Kind : std::uint8_t { Drop, Wait, Apply } kind = Kind::Drop;
        std::chrono::milliseconds wait{0};
        bool operator==(const Delivery&) const = default;
    };
    Delivery delivery(std::uint64_t seq, Clock::time_point now) const;

    void end();
    // Ends a running test (of `seq` only, when given) so that its outcome is dropped.
    bool drop_test(std::optional<std::uint64_t> seq = std::nullopt);

  private:
    std::optional<BusyAction> action_;
    std::optional<Clock::time_point> shown_at_;
    std::uint64_t counter_ = 0;
    std::uint64_t seq_ = 0;
};

// What the dialog says under its cards.
struct Feedback {
    std::optional<std::string> message;  // the last failed validation or save
    std::string summary;                 // the test's summary line
    bool failed = false;                 // the summary reports a failed test
    std::string failure;                 // the failure text of the last test, while it failed
    // An SSH host key a test stopped at, waiting for the user's decision.
    std::optional<storage::UnknownSshHost> pending_host_key;

    // The summary line goes (a changed choice or a test with nothing to attempt).
    void clear_test();
    void test_failed(std::string text);
    // A finished test: a key known_hosts lacks waits for the user, else it failed or connected.
    void test_finished(const std::expected<void, storage::StorageError>& result,
                       std::chrono::nanoseconds elapsed);
};

// One status box: the trust prompt, else the dialog's message, else a failed test's text; the
// summary line shows while the dialog has no message of its own.
struct FeedbackShown {
    bool trust = false;
    std::optional<std::string> box;
    bool summary = false;
    bool operator==(const FeedbackShown&) const = default;
};
FeedbackShown feedback_shown(const Feedback& feedback);

}  // namespace velmo::ui::connection_modal
