/*
 * Tracks the dialog's one running operation and turns the state of the last test and save into
 * what the dialog displays. The number begin returns goes back into show_indicator and delivery,
 * which turn it away once end, drop_test or a newer begin has made it stale. Test results pass
 * through Feedback, and feedback_shown derives the visible parts from it without changing it.
 */
#include "ui/connection_modal/dialog_status.h"

#include "lib/i18n.h"
#include "lib/latency_text.h"

namespace velmo::ui::connection_modal {

std::uint64_t Operation::begin(BusyAction action) {
    action_ = action;
    // The counter is raised before use, so the first operation gets 1 and the 0 set by drop_test
    // matches no started one.
    seq_ = ++counter_;
    return seq_;
}

bool Operation::show_indicator(std::uint64_t seq, Clock::time_point now) {
    if (!running(seq) || shown_at_) return false;
    shown_at_ = now;
    return true;
}

Operation::Delivery Operation::delivery(std::uint64_t seq, Clock::time_point now) const {
    if (!running(seq)) return {};
    if (shown_at_) {
        // Once shown, the indicator stays long enough to be read.
        const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(now - *shown_at_);
        // An indicator up for 150 ms yields Wait with 250 ms left; from 400 ms on the outcome is
        // applied.
        if (shown < kBusyIndicatorMinimum)
            return {Delivery::Kind::Wait, kBusyIndicatorMinimum - shown};
    }
    return {Delivery::Kind::Apply, {}};
}

void Operation::end() {
    action_.reset();
    shown_at_.reset();
}

bool Operation::drop_test(std::optional<std::uint64_t> seq) {
    if (action_ != BusyAction::Test || (seq && seq_ != *seq)) return false;
    end();
    ++counter_;
    seq_ = 0;
    return true;
}

void Feedback::clear_test() {
    summary.clear();
    failed = false;
}

void Feedback::test_failed(std::string text) {
    failed = true;
    summary = lib::i18n::t("connection.connection_modal.connection_failed");
    failure = std::move(text);
}

void Feedback::test_finished(const std::expected<void, storage::StorageError>& result,
                             std::chrono::nanoseconds elapsed) {
    pending_host_key.reset();
    if (!result) {
        const auto* tunnel = std::get_if<storage::StorageError::Tunnel>(&result.error().value);
        if (tunnel && tunnel->unknown_host) {
            // Not a failure yet: the user decides about the key.
            pending_host_key = tunnel->unknown_host;
            // An earlier test may have left failed set; the empty summary keeps feedback_shown
            // from showing its old failure text.
            summary.clear();
            return;
        }
        test_failed(result.error().display());
        return;
    }
    failed = false;
    summary = lib::i18n::t("connection.connection_modal.connected_with_latency",
                           {{"latency", lib::latency_text(elapsed)}});
}

FeedbackShown feedback_shown(const Feedback& feedback) {
    FeedbackShown shown;
    shown.trust = feedback.pending_host_key.has_value();
    const bool failed_test = feedback.failed && !feedback.summary.empty();
    if (feedback.message)
        shown.box = feedback.message;
    else if (failed_test)
        shown.box = feedback.failure;
    shown.summary = !feedback.summary.empty() && !shown.trust && !feedback.message;
    return shown;
}

}  // namespace velmo::ui::connection_modal
