/*
 * Turns the plan and the result of a structure change into what the user reads, as text keys,
 * translated toasts or a list of statements; the functions keep no state and depend only on their
 * arguments and the current translations.
 */
#include "ui/content/structure/apply_notices.h"

#include "ui/kit/text.h"

namespace velmo::ui::content::structure {

std::vector<const char*> preview_note_keys(db::driver::SqlDialect dialect, std::size_t statements) {
    switch (dialect) {
        case db::driver::kDialectMySql:
            // Two statements give both keys, the foreign key note first; one statement gives the
            // general note alone.
            if (statements > 1)
                return {"query.structure.mysql_fk_two_statements",
                        "query.structure.statement_note_mysql"};
            return {"query.structure.statement_note_mysql"};
        case db::driver::kDialectPostgres:
            return {"query.structure.statement_note_postgres"};
        case db::driver::kDialectSqlite:
            return {"query.structure.statement_note_sqlite"};
        case db::driver::kDialectDuckDb:
            return {"query.structure.statement_note_duckdb"};
        case db::driver::kDialectClickHouse:
            return {"query.structure.statement_note_clickhouse"};
        // Every dialect without a case of its own ends here, so a newly added one shows the SQL
        // Server note until it gets a case.
        default:
            return {"query.structure.statement_note_sqlserver"};
    }
}

std::pair<kit::ToastKind, QString> outcome_notice(const db::structure::ApplyOutcome& outcome) {
    // Stays empty when the outcome carries no error, so the texts below can be filled in either
    // way.
    const std::string err = outcome.error ? outcome.error->display() : std::string();
    using db::structure::ApplyStatus;
    switch (outcome.status) {
        case ApplyStatus::Completed:
            return {kit::ToastKind::Success, kit::tr("query.structure.structure_applied")};
        case ApplyStatus::CompletedWithViolations:
            return {kit::ToastKind::Warning,
                    kit::tr("query.structure.committed_with_violations", {{"err", err}})};
        case ApplyStatus::CommitFailed:
            return {kit::ToastKind::Error,
                    kit::tr("query.structure.commit_failed", {{"err", err}})};
        // Leaves the switch because the wording depends on the count: with executed at 3 the
        // notice reports a partial run, with 0 a plain failure.
        case ApplyStatus::Failed:
            break;
    }
    if (outcome.executed > 0)
        return {kit::ToastKind::Error, kit::tr("query.structure.partially_executed",
                                               {{"executed", outcome.executed}, {"err", err}})};
    return {kit::ToastKind::Error, kit::tr("query.structure.execution_failed", {{"err", err}})};
}

QStringList preview_statements(const db::structure::TableChangePlan& plan) {
    QStringList out;
    for (const auto& statement : plan.statements) out << QString::fromStdString(statement);
    // Appended last, so the preview reads in the order of execution.
    for (const auto& statement : plan.after_commit) out << QString::fromStdString(statement);
    return out;
}

std::pair<kit::ToastKind, QString> plan_failure_notice(const db::structure::PlanFailure& failure) {
    return {failure.while_reading ? kit::ToastKind::Error : kit::ToastKind::Warning,
            QString::fromStdString(failure.display())};
}

}  // namespace velmo::ui::content::structure
