/*
 * Turns a builder statement into SQL text with a list of driver parameters. render_statement picks
 * the syntax for the dialect, renders, and converts the bound values; the insert, update and
 * delete forms only wrap their argument and call it.
 */
#include "db/sql/render.h"

#include "db/sql/sqlserver_text.h"

namespace velmo::db::sql {

driver::CellValue to_cell_value(const QueryValue& value) {
    using driver::CellValue;
    // std::visit needs an overload that fits each alternative of QueryValue. Text and bytes have
    // separate ones, so that bytes do not reach the driver as text.
    struct Convert {
        CellValue operator()(std::monostate) const { return CellValue::null(); }
        CellValue operator()(std::int64_t v) const { return CellValue::from_int(v); }
        CellValue operator()(std::uint64_t v) const { return CellValue::from_uint(v); }
        CellValue operator()(double v) const { return CellValue::from_float(v); }
        CellValue operator()(const std::string& v) const { return CellValue::from_text(v); }
        CellValue operator()(const QueryBytes& v) const { return CellValue::from_bytes(v.bytes); }
    };
    return std::visit(Convert{}, value);
}

driver::SqlWithParams render_statement(driver::SqlDialect dialect, const Statement& statement) {
    SqlSyntax syntax = SqlSyntax::MySql;
    if (dialect == driver::kDialectPostgres || dialect == driver::kDialectDuckDb) {
        syntax = SqlSyntax::Postgres;
    } else if (dialect == driver::kDialectSqlServer) {
        syntax = SqlSyntax::SqlServer;
    } else if (dialect == driver::kDialectSqlite) {
        syntax = SqlSyntax::Sqlite;
    }
    RenderedStatement rendered = render_with_syntax(syntax, statement);
    driver::SqlWithParams out{std::move(rendered.sql), {}};
    out.params.reserve(rendered.values.size());
    // The order is kept, because a placeholder finds its value by position: the third parameter
    // belongs to the third one.
    for (const auto& value : rendered.values) out.params.push_back(to_cell_value(value));
    // SQL Server takes a second pass once the values are converted, since tsql_parameters works on
    // the text and the parameter list together.
    if (dialect == driver::kDialectSqlServer) return tsql_parameters(out.sql, out.params);
    return out;
}

driver::SqlWithParams render_insert_statement(driver::SqlDialect dialect,
                                              const InsertStatement& s) {
    return render_statement(dialect, Statement{s});
}

driver::SqlWithParams render_update_statement(driver::SqlDialect dialect,
                                              const UpdateStatement& s) {
    return render_statement(dialect, Statement{s});
}

driver::SqlWithParams render_delete_statement(driver::SqlDialect dialect,
                                              const DeleteStatement& s) {
    return render_statement(dialect, Statement{s});
}

}  // namespace velmo::db::sql
