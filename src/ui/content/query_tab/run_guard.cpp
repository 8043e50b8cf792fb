/*
 * Decides whether a list of statements may run, must be confirmed, or is refused. Each guard
 * returns at once, so the order sets which answer wins when several apply. Statements are
 * classified once, and the classes travel on in the Go decision.
 */
#include "ui/content/query_tab/run_guard.h"

#include "db/sql_split/classifier.h"
#include "ui/content/query_tab/statement_choice.h"

namespace velmo::ui::content::query_tab {

bool session_read_only(bool has_connection, const std::optional<GuardProfile>& profile) {
    // Without a profile the answer depends on the connection alone: a tab with none is not
    // read-only.
    if (!profile) return has_connection;
    return profile->write_protection == storage::WriteProtection::ReadOnly;
}

GuardDecision decide_run(const GuardInput& input) {
    using storage::WriteProtection;
    if (input.running || !input.statements || input.statements->empty()) return guard::Drop{};
    const auto& statements = *input.statements;
    if (input.staged_changes > 0) return guard::DiscardFirst{input.staged_changes};

    std::vector<ClassifiedStatement> classes;
    classes.reserve(statements.size());
    // These point into the caller's statement list, which must stay unchanged during the call; the
    // decisions returned hold copies.
    std::vector<const std::string*> writes;
    for (const auto& statement : statements) {
        classes.emplace_back(input.dialect, statement);
        if (is_write(classes.back().kind())) writes.push_back(&statement);
    }
    const bool pending = input.has_connection && !input.profile;
    const bool read_only = session_read_only(input.has_connection, input.profile);
    // This comes before the confirmation and ignores the confirmed flag, so confirming never lifts
    // a read-only block.
    if (read_only && !writes.empty()) {
        return guard::Blocked{writes.size(), *writes.front(), pending};
    }
    if (input.profile && !writes.empty() && !input.confirmed) {
        std::vector<std::string> ask;
        switch (input.profile->write_protection) {
            case WriteProtection::Dangerous:
                for (const auto* statement : writes) {
                    if (is_dangerous(input.dialect, *statement)) ask.push_back(*statement);
                }
                break;
            case WriteProtection::Confirm:
                for (const auto* statement : writes) ask.push_back(*statement);
                break;
            default:
                break;
        }
        if (!ask.empty()) {
            guard::Confirm confirm;
            // Counted before the preview is cut: 25 statements give a count of 25 and a preview of
            // 20.
            confirm.count = ask.size();
            confirm.dangerous = input.profile->write_protection == WriteProtection::Dangerous;
            confirm.connection_name = input.profile->name;
            if (ask.size() > kConfirmPreviewLimit) ask.resize(kConfirmPreviewLimit);
            confirm.preview = std::move(ask);
            return confirm;
        }
    }
    return guard::Go{read_only, std::move(classes)};
}

}  // namespace velmo::ui::content::query_tab
