#pragma once

// The transaction state of a tab's session: what its server reports with each answer where the
// engine's protocol tells it, else inferred from the text of each statement that ran. The server
// is never asked.

#include <string_view>

#include "db/driver/query_session.h"
#include "db/driver/sql_dialect.h"
#include "ui/content/query_tab/statement_choice.h"

namespace velmo::ui::content::query_tab {

struct TxState {
    bool in_transaction = false;
    // A MySQL-family SET turned autocommit off, or SQL Server's SET IMPLICIT_TRANSACTIONS ON.
    bool autocommit_off = false;
    // Set with autocommit_off where a MySQL-family SET gave autocommit a value the tab cannot read
    // (a variable, DEFAULT, an expression): it may be off, and turning it on may end nothing.
    bool autocommit_unknown = false;
    // The server itself reported the open transaction after the last statement.
    bool reported = false;
    // It reported that transaction failed: every statement fails until a rollback ends it.
    bool failed = false;
    db::driver::SqlDialect dialect = db::driver::kDialectMySql;

    static TxState fresh(db::driver::SqlDialect dialect) {
        TxState state;
        state.dialect = dialect == db::driver::kDialectNone ? db::driver::kDialectMySql : dialect;
        return state;
    }
    bool operator==(const TxState&) const = default;
};

// Updates `state` after `statement` succeeded on the session; `known`: what the guards read of it.
void track_transaction(TxState& state, std::string_view statement,
                       const ClassifiedStatement* known = nullptr);
// Updates `state` after `statement` failed or was stopped. A SQL Server batch runs on past many
// errors and keeps what ran before one: a transaction it opened anywhere counts as open, and
// none counts as ended. Elsewhere a statement that failed changed nothing the tab tracks.
void track_failed_statement(TxState& state, std::string_view statement);
// Updates `state` after `statement` ran, with what the server reported of its transaction then.
// Where it reported nothing this time, the text may open a transaction but never end one.
void follow_statement(TxState& state, std::string_view statement, bool succeeded,
                      db::driver::TransactionStatus reported,
                      const ClassifiedStatement* known = nullptr);

}  // namespace velmo::ui::content::query_tab
