/*
 * Picks a starter CREATE statement by object kind and dialect, along with the label, icon and menu
 * list that present it. Requests enter through template_text, which sends SQL Server to its own
 * function, answers plain views itself and leaves the rest to own_template. Trigger texts also
 * pass through fill_trigger, which puts quoted names in place of the braces. No state is shared;
 * what ties the functions together is that a kind listed by new_menu_kinds needs a text for the
 * same dialect in template_text.
 */
#include "ui/sidebar/templates.h"

#include "db/sql/quoting.h"
#include "lib/i18n.h"

namespace velmo::ui::sidebar {
namespace {

// A code not named here still works: it gets the shared view text, and the menu offers it View
// alone.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kClickHouse = 4, kSqlServer = 5;

// `from` must not be empty, as an empty match would be found again without end.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement that contains `from` is not
    // expanded again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Derives the trigger and function names from the table: on Postgres, users gives
// users_before_insert and users_trigger_fn. A text without one of the placeholders passes that
// step unchanged.
std::string fill_trigger(std::string text, std::uint8_t dialect, const std::string& table) {
    // Must agree with the timing written in the templates: SQL Server and SQLite say AFTER INSERT,
    // the others BEFORE INSERT.
    const bool after = dialect == kSqlServer || dialect == kSqlite;
    // The suffix is added before quoting, so that it becomes part of the quoted identifier.
    text = replace_all(
        std::move(text), "{trigger}",
        db::sql::quote_ident(dialect, table + (after ? "_after_insert" : "_before_insert")));
    text = replace_all(std::move(text), "{function}",
                       db::sql::quote_ident(dialect, table + "_trigger_fn"));
    return replace_all(std::move(text), "{table}", db::sql::quote_ident(dialect, table));
}

std::optional<std::string> sqlserver_template(TemplateKind kind, const std::string& table) {
    switch (kind) {
        case TemplateKind::View:
            return "CREATE VIEW [dbo].[new_view]\nAS\nSELECT\n  *\nFROM\n  [dbo].[table_name];\n";
        case TemplateKind::Function:
            return "CREATE FUNCTION [dbo].[new_function] (@x int)\nRETURNS int\nAS\nBEGIN\n  "
                   "RETURN @x;\nEND;\n";
        case TemplateKind::Procedure:
            return "CREATE PROCEDURE [dbo].[new_procedure]\n  @x int\nAS\nBEGIN\n  SET NOCOUNT "
                   "ON;\n  SELECT @x;\nEND;\n";
        case TemplateKind::Sequence:
            return "CREATE SEQUENCE [dbo].[new_sequence]\n  START WITH 1\n  INCREMENT BY 1;\n";
        case TemplateKind::Trigger:
            // The text brackets only the schema; the names after the dot are quoted by
            // fill_trigger.
            return fill_trigger(
                "CREATE TRIGGER [dbo].{trigger}\nON [dbo].{table}\nAFTER INSERT\nAS\nBEGIN\n  SET "
                "NOCOUNT ON;\nEND;\n",
                kSqlServer, table);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> own_template(TemplateKind kind, std::uint8_t dialect,
                                        const std::string& table) {
    if (dialect == kMySql) {
        switch (kind) {
            // DELIMITER is a client command, not server SQL. It keeps the semicolons inside the
            // body from ending the CREATE statement early, and the last line restores the usual
            // one. DETERMINISTIC matters because a server with binary logging can refuse a
            // function that declares no such characteristic.
            case TemplateKind::Function:
                return "DELIMITER ;;\nCREATE FUNCTION new_function(x INT)\nRETURNS "
                       "INT\nDETERMINISTIC\nBEGIN\n  "
                       "RETURN x;\nEND;;\nDELIMITER ;\n";
            case TemplateKind::Procedure:
                return "DELIMITER ;;\nCREATE PROCEDURE new_procedure(IN x INT)\nBEGIN\n  SELECT "
                       "x;\nEND;;\nDELIMITER ;\n";
            case TemplateKind::Event:
                return "DELIMITER ;;\nCREATE EVENT new_event\nON SCHEDULE EVERY 1 DAY\nSTARTS "
                       "CURRENT_TIMESTAMP\nDO\n"
                       "BEGIN\n  SELECT 1;\nEND;;\nDELIMITER ;\n";
            case TemplateKind::Trigger:
                return fill_trigger(
                    "DELIMITER ;;\nCREATE TRIGGER {trigger}\nBEFORE INSERT ON {table}\nFOR EACH "
                    "ROW\n"
                    "BEGIN\n  -- SET NEW.column_name = ...;\nEND;;\nDELIMITER ;\n",
                    dialect, table);
            default:
                return std::nullopt;
        }
    }
    if (dialect == kPostgres) {
        switch (kind) {
            // Dollar quoting makes the body one string, so its semicolons and single quotes need
            // no escaping.
            case TemplateKind::Function:
                return "CREATE OR REPLACE FUNCTION new_function(x integer)\nRETURNS "
                       "integer\nLANGUAGE plpgsql\nAS "
                       "$$\nBEGIN\n  RETURN x;\nEND;\n$$;\n";
            case TemplateKind::Procedure:
                return "CREATE OR REPLACE PROCEDURE new_procedure(x integer)\nLANGUAGE plpgsql\nAS "
                       "$$\nBEGIN\n  "
                       "RAISE NOTICE 'x = %', x;\nEND;\n$$;\n";
            case TemplateKind::Sequence:
                return "CREATE SEQUENCE new_sequence\n  START WITH 1\n  INCREMENT BY 1;\n";
            case TemplateKind::Type:
                return "CREATE TYPE new_type AS ENUM ('value_a', 'value_b');\n";
            // The function comes first because CREATE TRIGGER refers to it, and both uses of
            // {function} receive the same name. RETURN NEW is needed: a BEFORE row trigger that
            // returns null skips the insert.
            case TemplateKind::Trigger:
                return fill_trigger(
                    "CREATE OR REPLACE FUNCTION {function}()\nRETURNS trigger\nLANGUAGE "
                    "plpgsql\nAS "
                    "$$\nBEGIN\n  -- NEW.column_name := ...;\n  RETURN NEW;\nEND;\n$$;\n\n"
                    "CREATE TRIGGER {trigger}\nBEFORE INSERT ON {table}\nFOR EACH ROW\nEXECUTE "
                    "FUNCTION {function}();\n",
                    dialect, table);
            default:
                return std::nullopt;
        }
    }
    // SQLite requires at least one statement in a trigger body, hence the SELECT 1.
    if (dialect == kSqlite && kind == TemplateKind::Trigger)
        return fill_trigger(
            "CREATE TRIGGER {trigger}\nAFTER INSERT ON {table}\nFOR EACH ROW\nBEGIN\n  SELECT "
            "1;\nEND;\n",
            dialect, table);
    if (dialect == kClickHouse) {
        switch (kind) {
            case TemplateKind::Function:
                return "CREATE FUNCTION new_function AS (x) -> x * 2;\n";
            // ORDER BY tuple() gives the MergeTree table an empty sorting key, so the text assumes
            // no column of the source.
            case TemplateKind::MaterializedView:
                return "CREATE MATERIALIZED VIEW new_mv\nENGINE = MergeTree\nORDER BY tuple()\nAS "
                       "SELECT\n  *\nFROM\n  "
                       "source_table;\n";
            case TemplateKind::Dictionary:
                return "CREATE DICTIONARY new_dict\n(\n  id UInt64,\n  name String\n)\nPRIMARY KEY "
                       "id\n"
                       "SOURCE(CLICKHOUSE(TABLE 'source_table'))\nLIFETIME(MIN 0 MAX "
                       "300)\nLAYOUT(HASHED());\n";
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> template_text(TemplateKind kind, std::uint8_t dialect,
                                         const std::string& table) {
    // Tested before the view case, since SQL Server's view text has its own schema and brackets.
    if (dialect == kSqlServer) return sqlserver_template(kind, table);
    // The switches in own_template have no View case, so without this line a view would yield
    // nullopt.
    if (kind == TemplateKind::View)
        return "CREATE VIEW new_view AS\nSELECT\n  *\nFROM\n  table_name;\n";
    return own_template(kind, dialect, table);
}

std::string template_label(TemplateKind kind) {
    // Indexed by the enum's numeric value, so the order must match TemplateKind exactly: View is 0
    // and Trigger is 8. A kind added to the enum without a key here would read past the end.
    static constexpr const char* keys[] = {
        "shell.templates.view",
        "shell.templates.function",
        "shell.templates.procedure",
        "shell.templates.event",
        "shell.templates.sequence",
        "shell.templates.type",
        "shell.templates.materialized_view",
        "shell.templates.dictionary",
        "shell.templates.trigger",
    };
    return lib::i18n::t(keys[static_cast<std::size_t>(kind)]);
}

std::vector<TemplateKind> new_menu_kinds(std::uint8_t dialect,
                                         const db::driver::DriverCapabilities& capabilities) {
    using K = TemplateKind;
    std::vector<K> kinds;
    switch (dialect) {
        case kMySql:
            kinds = {K::View, K::Function, K::Procedure, K::Event};
            break;
        case kPostgres:
            kinds = {K::View, K::Function, K::Procedure, K::Sequence, K::Type};
            break;
        case kClickHouse:
            kinds = {K::View, K::MaterializedView, K::Dictionary, K::Function};
            break;
        case kSqlServer:
            kinds = {K::View, K::Function, K::Procedure, K::Sequence};
            break;
        default:
            kinds = {K::View};
            break;
    }
    // Kinds not named in the filter stay whatever the flags say, and the order of the rest is
    // kept. For MySQL without events, the result is View, Function, Procedure.
    std::erase_if(kinds, [&](K kind) {
        if (kind == K::Function || kind == K::Procedure) return !capabilities.routines();
        if (kind == K::Trigger) return !capabilities.triggers();
        if (kind == K::Event) return !capabilities.events();
        return false;
    });
    return kinds;
}

const char* template_icon(TemplateKind kind) {
    switch (kind) {
        case TemplateKind::View:
            return "icons/eye.svg";
        case TemplateKind::Function:
            return "icons/square-function.svg";
        case TemplateKind::Procedure:
            return "icons/square-code.svg";
        case TemplateKind::Event:
            return "icons/calendar-clock.svg";
        case TemplateKind::Sequence:
            return "icons/list-ordered.svg";
        case TemplateKind::Type:
            return "icons/shapes.svg";
        case TemplateKind::MaterializedView:
            return "icons/layers.svg";
        case TemplateKind::Dictionary:
            return "icons/book-open.svg";
        case TemplateKind::Trigger:
            return "icons/zap.svg";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "icons/file-code.svg";
}

}  // namespace velmo::ui::sidebar
