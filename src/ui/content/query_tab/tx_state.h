#pragma once

// The transaction state of a tab's session, inferred from the text of each statement that ran
// successfully; the server is never asked.

#include <string_view>

#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::query_tab {

struct TxState {
    bool in_transaction = false;
    bool autocommit_off = false;  // a MySQL-family SET turned autocommit off
    db::driver::SqlDialect dialect = db::driver::kDialectMySql;

    static TxState fresh(db::driver::SqlDialect dialect) {
        TxState state;
        state.dialect = dialect == db::driver::kDialectNone ? db::driver::kDialectMySql : dialect;
        return state;
    }
    bool operator==(const TxState&) const = default;
};

// Updates `state` after `statement` succeeded on the session.
void track_transaction(TxState& state, std::string_view statement);

}  // namespace velmo::ui::content::query_tab
