#include "db/sql/statement_builder.h"

#include <algorithm>
#include <type_traits>

namespace velmo::db::sql {

SqlExpr& SqlExpr::sql(std::string_view text) {
    pieces.push_back(SqlPiece::sql(text));
    return *this;
}

SqlExpr& SqlExpr::ident(std::string_view name) {
    pieces.push_back(SqlPiece::ident(name));
    return *this;
}

SqlExpr& SqlExpr::table(const TableRef& table) {
    pieces.push_back(SqlPiece::of_table(table));
    return *this;
}

SqlExpr& SqlExpr::value(QueryValue value) {
    pieces.push_back(SqlPiece::bound(std::move(value)));
    return *this;
}

SqlExpr& SqlExpr::append(const SqlExpr& other) {
    pieces.insert(pieces.end(), other.pieces.begin(), other.pieces.end());
    return *this;
}

SqlCondition& SqlCondition::add(SqlExpr expr, bool grouped) {
    terms.push_back(Term{std::move(expr), grouped});
    return *this;
}

SqlExpr SqlCondition::joined() const {
    SqlExpr out;
    const bool several = terms.size() > 1;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) out.sql(" AND ");
        const bool paren = several && terms[i].grouped;
        if (paren) out.sql("(");
        out.append(terms[i].expr);
        if (paren) out.sql(")");
    }
    return out;
}

namespace {

class Renderer {
  public:
    explicit Renderer(SqlSyntax syntax) : syntax_(syntax) {}

    void text(std::string_view sql) { out_.sql += sql; }

    void ident(std::string_view name) {
        out_.sql += syntax_ == SqlSyntax::MySql ? quote_ident(0, name) : quote_ident(1, name);
    }

    void table(const TableRef& ref) {
        ident(ref.schema);
        out_.sql += '.';
        ident(ref.table);
    }

    void value(const QueryValue& value) {
        out_.values.push_back(value);
        if (syntax_ == SqlSyntax::Postgres || syntax_ == SqlSyntax::SqlServer) {
            out_.sql += '$';
            out_.sql += std::to_string(out_.values.size());
        } else {
            out_.sql += '?';
        }
    }

    void expr(const SqlExpr& e) {
        for (const auto& piece : e.pieces) {
            switch (piece.kind) {
                case SqlPiece::Kind::Text:
                    text(piece.text);
                    break;
                case SqlPiece::Kind::Ident:
                    ident(piece.text);
                    break;
                case SqlPiece::Kind::Table:
                    table(piece.table);
                    break;
                case SqlPiece::Kind::Value:
                    value(piece.value);
                    break;
            }
        }
    }

    void where(const std::optional<SqlCondition>& condition) {
        if (!condition || condition->empty()) return;
        text(" WHERE ");
        expr(condition->joined());
    }

    void limit(const std::optional<QueryValue>& limit) {
        if (!limit || syntax_ == SqlSyntax::SqlServer) return;
        text(" LIMIT ");
        value(*limit);
    }

    // T-SQL's row limit stands after the verb: "SELECT TOP (n)", "UPDATE TOP (n)".
    void top(const std::optional<QueryValue>& limit) {
        if (!limit || syntax_ != SqlSyntax::SqlServer) return;
        text("TOP (");
        value(*limit);
        text(") ");
    }

    // With an offset T-SQL pages by OFFSET ... FETCH, which needs an ORDER BY.
    void tsql_paging(const SelectStatement& s, const QueryValue& offset) {
        if (!s.order_by) text(" ORDER BY (SELECT NULL)");
        text(" OFFSET ");
        value(offset);
        text(" ROWS");
        if (!s.limit) return;
        text(" FETCH NEXT ");
        value(*s.limit);
        text(" ROWS ONLY");
    }

    void operator()(const SelectStatement& s) {
        const bool paged = syntax_ == SqlSyntax::SqlServer && s.offset;
        text("SELECT ");
        if (!paged) top(s.limit);
        if (s.columns.empty()) text("*");
        for (std::size_t i = 0; i < s.columns.size(); ++i) {
            if (i > 0) text(", ");
            expr(s.columns[i]);
        }
        text(" FROM ");
        if (s.only) text("ONLY ");
        table(s.from);
        where(s.where);
        if (s.order_by) {
            text(" ORDER BY ");
            ident(s.order_by->column);
            text(s.order_by->descending ? " DESC" : " ASC");
        }
        if (paged && s.offset) {
            tsql_paging(s, *s.offset);
            return;
        }
        limit(s.limit);
        if (s.offset) {
            text(" OFFSET ");
            value(*s.offset);
        }
    }

    void operator()(const InsertStatement& s) {
        text("INSERT INTO ");
        table(s.into);
        if (s.columns.empty() && s.rows.empty() && !s.select_from) {
            text(syntax_ == SqlSyntax::MySql ? " VALUES ()" : " DEFAULT VALUES");
            return;
        }
        text(" (");
        for (std::size_t i = 0; i < s.columns.size(); ++i) {
            if (i > 0) text(", ");
            ident(s.columns[i]);
        }
        const bool cast_any =
            std::ranges::any_of(s.select_types, [](const auto& type) { return type.has_value(); });
        if (s.select_from && !cast_any) {
            text(") SELECT * FROM ");
            ident(*s.select_from);
        } else if (s.select_from) {
            text(") SELECT ");
            const std::optional<std::string> no_cast;
            for (std::size_t i = 0; i < s.columns.size(); ++i) {
                if (i > 0) text(", ");
                const std::optional<std::string>& cast =
                    i < s.select_types.size() ? s.select_types[i] : no_cast;
                if (cast) {
                    text("CAST(");
                    ident(s.columns[i]);
                    text(" AS ");
                    text(*cast);
                    text(")");
                } else {
                    ident(s.columns[i]);
                }
            }
            text(" FROM ");
            ident(*s.select_from);
        } else {
            text(") VALUES ");
        }
        for (std::size_t r = 0; !s.select_from && r < s.rows.size(); ++r) {
            text(r > 0 ? ", (" : "(");
            for (std::size_t i = 0; i < s.rows[r].size(); ++i) {
                if (i > 0) text(", ");
                value(s.rows[r][i]);
            }
            text(")");
        }
        if (s.on_conflict) on_conflict(*s.on_conflict);
    }

    void on_conflict(const OnConflict& c) {
        if (syntax_ == SqlSyntax::MySql) {
            text(" ON DUPLICATE KEY UPDATE ");
            if (c.updates.empty()) {
                for (std::size_t i = 0; i < c.target.size(); ++i) {
                    if (i > 0) text(", ");
                    ident(c.target[i]);
                    text(" = ");
                    ident(c.target[i]);
                }
                return;
            }
            assignments(c.updates, [this](const std::string& column) {
                text("VALUES(");
                ident(column);
                text(")");
            });
            return;
        }
        text(" ON CONFLICT (");
        for (std::size_t i = 0; i < c.target.size(); ++i) {
            if (i > 0) text(", ");
            ident(c.target[i]);
        }
        text(")");
        if (c.updates.empty()) {
            text(" DO NOTHING");
            return;
        }
        text(" DO UPDATE SET ");
        assignments(c.updates, [this](const std::string& column) {
            ident("excluded");
            text(".");
            ident(column);
        });
    }

    template <typename Incoming>
    void assignments(const std::vector<OnConflict::Assignment>& updates, Incoming incoming) {
        for (std::size_t i = 0; i < updates.size(); ++i) {
            if (i > 0) text(", ");
            ident(updates[i].column);
            text(" = ");
            const auto& update = updates[i];
            if (update.expr) {
                expr(*update.expr);
            } else {
                incoming(update.column);
            }
        }
    }

    void operator()(const UpdateStatement& s) {
        text("UPDATE ");
        top(s.limit);
        table(s.table);
        text(" SET ");
        for (std::size_t i = 0; i < s.set.size(); ++i) {
            if (i > 0) text(", ");
            ident(s.set[i].first);
            text(" = ");
            value(s.set[i].second);
        }
        where(s.where);
        limit(s.limit);
    }

    void operator()(const DeleteStatement& s) {
        text("DELETE ");
        top(s.limit);
        text("FROM ");
        table(s.from);
        where(s.where);
        limit(s.limit);
    }

    void operator()(const DropTableStatement& s) {
        text("DROP TABLE ");
        table(s.table);
    }

    void operator()(const TruncateTableStatement& s) {
        text("TRUNCATE TABLE ");
        table(s.table);
    }

    RenderedStatement take() { return std::move(out_); }

  private:
    SqlSyntax syntax_;
    RenderedStatement out_;
};

}  // namespace

RenderedStatement render_with_syntax(SqlSyntax syntax, const Statement& statement) {
    Renderer renderer(syntax);
    std::visit(renderer, statement);
    return renderer.take();
}

}  // namespace velmo::db::sql
