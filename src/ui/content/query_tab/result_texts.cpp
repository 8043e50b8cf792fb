/*
 * Turns run settings, statement outcomes and run progress into translated text. The small label
 * functions are shared by the larger ones: message_text and status_line each branch on the outcome
 * variant and use the same helpers for affected counts and interrupts. Nothing is stored between
 * calls, so a text follows from the arguments and the language in force at the call. The functions
 * on SQL text work on bytes and keep UTF-8 characters whole.
 */
#include "ui/content/query_tab/result_texts.h"

#include <fmt/format.h>

#include "lib/i18n.h"

namespace velmo::ui::content::query_tab {

namespace tr = lib::i18n;

std::string timeout_label(std::optional<std::uint64_t> seconds) {
    if (!seconds) return tr::translate("query.query_tab.query_no_timeout");
    if (*seconds < 60) {
        return tr::translate("query.query_tab.timeout_seconds",
                             {{"count", std::to_string(*seconds)}});
    }
    // From 60 seconds up the count is in minutes: 60 gives 1 and 300 gives 5.
    return tr::translate("query.query_tab.timeout_minutes",
                         {{"count", std::to_string(*seconds / 60)}});
}

std::string interrupt_label(bool timed_out) {
    return tr::translate(timed_out ? "query.query_tab.timed_out" : "query.query_tab.cancelled");
}

std::string elapsed_text(Elapsed elapsed) {
    // A negative duration is shown as 0 ms. The count is taken as nanoseconds, as the divisors
    // below show.
    const auto ns = elapsed.count() < 0 ? 0 : elapsed.count();
    const auto ms = ns / 1'000'000;
    // The choice is made on truncated milliseconds: 999,999,999 ns is still "999 ms", while
    // 1,500,000,000 ns becomes "1.50 s".
    if (ms < 1000) return fmt::format("{} ms", ms);
    return fmt::format("{:.2f} s", static_cast<double>(ns) / 1e9);
}

std::string interrupted_text(bool timed_out, std::optional<std::uint64_t> timeout_seconds) {
    if (!timed_out) return tr::translate("query.query_tab.statement_interrupted_remaining");
    std::string duration;
    if (timeout_seconds) {
        // The same split as in timeout_label: 59 stays in seconds, 60 becomes 1 minute.
        duration = *timeout_seconds > 59
                       ? tr::translate("query.query_tab.duration_minutes",
                                       {{"count", std::to_string(*timeout_seconds / 60)}})
                       : tr::translate("query.query_tab.duration_seconds",
                                       {{"count", std::to_string(*timeout_seconds)}});
    }
    return tr::translate("query.query_tab.statement_timeout_interrupted", {{"duration", duration}});
}

std::string row_limit_label(std::uint64_t rows) {
    return tr::translate("query.query_tab.query_limit_rows_option",
                         {{"option", std::to_string(rows)}});
}

std::string one_line(std::string_view sql) {
    std::string out;
    // The result is never longer than the input, so one allocation is enough.
    out.reserve(sql.size());
    bool blank = false;
    for (const char c : sql) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            // A blank is only noted here and written before the next visible character. White
            // space at the end is therefore dropped, and at the start nothing is noted because the
            // output is still empty: " SELECT\n  1 " becomes "SELECT 1". Quotes are not looked at,
            // so runs inside literals shrink too and the result is for display, not for execution.
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

std::string one_line_preview(std::string_view sql, std::size_t limit) {
    std::string line = one_line(sql);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the limit is in code points and
        // a cut falls on the first byte of a character, never inside one.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        // The count is compared before it grows. With limit 2 and "abc", the third character meets
        // the count 2 and the line is cut to "ab"; a line of exactly two characters never gets
        // there and stays whole.
        if (chars++ == limit) {
            line.resize(i);
            break;
        }
    }
    return line;
}

namespace {

// The count in the text of `key`; a count the server did not tell is never shown as a number.
std::string affected_text(std::string_view key, std::string_view unknown_key,
                          const AffectedOutcome& affected) {
    // What is tested is whether a count is present, not its value, so a known count of zero is
    // still shown as 0.
    if (!affected.count) return tr::translate(unknown_key);
    return tr::translate(key, {{"affected", std::to_string(*affected.count)}});
}

}  // namespace

std::string affected_card_text(const AffectedOutcome& affected) {
    return affected_text("query.query_tab.query_ok_affected",
                         "query.query_tab.query_ok_affected_unknown", affected);
}

// Rows and affected outcomes carry their elapsed time over; failed and interrupted ones leave it
// unset and set the failure flag instead. The row limit is used only in the text for truncated
// rows.
StatementMessage message_text(const StatementResult& entry, std::uint64_t row_limit) {
    StatementMessage message;
    if (const auto* rows = std::get_if<RowsOutcome>(&entry.outcome)) {
        message.text = rows->truncated
                           ? tr::translate("query.query_tab.rows_returned_truncated",
                                           {{"count", std::to_string(rows->row_count)},
                                            {"row_limit", std::to_string(row_limit)}})
                           : tr::translate("query.query_tab.rows_returned",
                                           {{"count", std::to_string(rows->row_count)}});
        message.elapsed = rows->elapsed;
    } else if (const auto* affected = std::get_if<AffectedOutcome>(&entry.outcome)) {
        message.text = affected_text("query.query_tab.affected_rows",
                                     "query.query_tab.affected_rows_unknown", *affected);
        message.elapsed = affected->elapsed;
    } else if (const auto* failed = std::get_if<FailedOutcome>(&entry.outcome)) {
        message.text =
            tr::translate("query.query_tab.error_prefix", {{"message", failed->message}});
        message.failure = true;
    } else {
        // std::get throws std::bad_variant_access for an alternative not handled above, so a new
        // kind of outcome needs its own branch here and in status_line.
        message.text = interrupt_label(std::get<InterruptedOutcome>(entry.outcome).timed_out);
        message.failure = true;
    }
    return message;
}

std::string blocked_text(std::size_t count, const std::string& first_sql, bool profile_pending) {
    // Both texts take the same values; the flag only chooses the reason given, settings still
    // pending or a read-only connection. The statement goes in at full length, so a caller wanting
    // a short one must cut it first.
    return tr::translate(profile_pending ? "query.query_tab.profile_pending_write_blocked"
                                         : "query.query_tab.readonly_write_blocked",
                         {{"count", std::to_string(count)}, {"sql", first_sql}});
}

std::string transaction_lost_hint() {
    return tr::translate("query.query_tab.transaction_lost_hint");
}

StatusLine status_line(const StatusInput& input) {
    StatusLine line;
    // A run in progress hides any active result, so this test has to come first.
    if (input.running) {
        line.tone = StatusTone::Busy;
        // The index counts from zero: index 0 of 3 is shown as 1 of 3. A total of 0 or 1 gets the
        // plain text without numbers.
        line.main = input.progress_total > 1
                        ? tr::translate("query.query_tab.executing_progress",
                                        {{"current", std::to_string(input.progress_index + 1)},
                                         {"total", std::to_string(input.progress_total)}})
                        : tr::translate("query.query_tab.executing");
        return line;
    }
    if (!input.active) {
        line.main = tr::translate("query.query_tab.ready");
        return line;
    }
    const auto& outcome = input.active->outcome;
    if (const auto* rows = std::get_if<RowsOutcome>(&outcome)) {
        line.main = tr::translate("query.query_tab.returned_rows_count",
                                  {{"p0", std::to_string(rows->row_count)}});
        // Only a result with rows offers the export, even if it has zero rows.
        line.export_offered = true;
        if (rows->truncated) {
            line.side = tr::translate("query.query_tab.truncated_to_rows",
                                      {{"p0", std::to_string(input.run_row_limit)}});
        }
        line.elapsed = rows->elapsed;
    } else if (const auto* affected = std::get_if<AffectedOutcome>(&outcome)) {
        line.main = affected_text("query.query_tab.rows_affected_count",
                                  "query.query_tab.rows_affected_unknown", *affected);
        line.elapsed = affected->elapsed;
    } else if (std::holds_alternative<FailedOutcome>(outcome)) {
        line.main = tr::translate("query.query_tab.exec_failed");
        line.tone = StatusTone::Danger;
    } else {
        line.main = interrupt_label(std::get<InterruptedOutcome>(outcome).timed_out);
        line.tone = StatusTone::Warning;
    }
    // Checked after the branches because it applies to whatever outcome the statement ended with.
    // There is one side text, so this hint replaces the truncation hint when both hold. Timeout
    // gives the timed-out wording, and any other value except None the cancelled one.
    if (input.active->outlived_interrupt != Interrupt::None) {
        line.side = tr::translate(
            "query.query_tab.statement_returned_after_request",
            {{"p0", interrupt_label(input.active->outlived_interrupt == Interrupt::Timeout)}});
    }
    return line;
}

}  // namespace velmo::ui::content::query_tab
