#include "db/sql_split/code_reach.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/read_only_check.h"

namespace velmo::db::sql_split {

// `name` between single quotes, read alike whatever the server's backslash setting; none for a
// name such a literal could not hold plainly.
std::optional<std::string> plain_literal(std::string_view name) {
    if (name.find_first_of(std::string_view("'\\\0", 3)) != std::string_view::npos)
        return std::nullopt;
    return fmt::format("'{}'", name);
}

bool is_name(const db::guard::GuardToken& token) {
    return token.kind == db::guard::GuardTokenKind::Word ||
           token.kind == db::guard::GuardTokenKind::QuotedIdent;
}

// The parts of the dotted name of tokens [first, end) (db::guard::dotted_name_end): the
// tokenizer keeps dots inside its words ("db.t", "db.", ".t"), so words are split at them, and
// a quoted name is one part whatever it holds. None for two dots in a row.
std::optional<std::vector<std::string>> dotted_parts(std::span<const db::guard::GuardToken> tokens,
                                                     std::size_t first, std::size_t end) {
    std::vector<std::string> parts;
    bool after_dot = false;
    for (std::size_t i = first; i < end; ++i) {
        if (tokens[i].kind == db::guard::GuardTokenKind::QuotedIdent) {
            parts.push_back(tokens[i].name);
            after_dot = false;
            continue;
        }
        std::string_view text = tokens[i].text;
        for (std::size_t at = 0; at <= text.size();) {
            const auto dot = std::min(text.find('.', at), text.size());
            if (dot > at) {
                parts.emplace_back(text.substr(at, dot - at));
                after_dot = false;
            }
            if (dot == text.size()) break;
            if (after_dot) return std::nullopt;
            after_dot = true;
            at = dot + 1;
        }
    }
    return parts;
}

// A word the server reads as a number, which names nothing: digits with dots, an exponent
// (1.5e3, and 1e before its sign), hexadecimal 0x1f and binary 0b101; 0x1g and 1e5x are names.
bool is_number(std::span<const db::guard::GuardToken> tokens, std::size_t i) {
    if (tokens[i].kind != db::guard::GuardTokenKind::Word) return false;
    const std::string_view text = tokens[i].text;
    const auto all_of = [](std::string_view part, std::string_view digits) {
        return !part.empty() && part.find_first_not_of(digits) == std::string_view::npos;
    };
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'b'))
        return all_of(text.substr(2), text[1] == 'x' ? "0123456789abcdefABCDEF" : "01");
    const auto e = text.find_first_of("eE");
    if (e == std::string_view::npos) return all_of(text, "0123456789.");
    if (!all_of(text.substr(0, e), "0123456789.") ||
        text.substr(0, e).find_first_of("0123456789") == std::string_view::npos)
        return false;
    if (e + 1 < text.size()) return all_of(text.substr(e + 1), "0123456789");
    return i + 1 < tokens.size() && tokens[i + 1].kind == db::guard::GuardTokenKind::Other &&
           (tokens[i + 1].text == "+" || tokens[i + 1].text == "-");
}

std::optional<std::vector<std::string>> name_literals(std::span<const db::guard::GuardToken> tokens,
                                                      std::size_t first, std::size_t end,
                                                      NameLiteral as_literal) {
    const auto parts = dotted_parts(tokens, first, end);
    if (!parts) return std::nullopt;
    std::vector<std::string> literals;
    for (const auto& part : *parts) {
        auto literal = as_literal(part);
        if (!literal) return std::nullopt;
        literals.push_back(std::move(*literal));
    }
    return literals;
}

std::string sql_list(const std::set<std::string>& rows) {
    std::string joined;
    for (const auto& row : rows) joined += (joined.empty() ? "" : ", ") + row;
    return joined;
}

// The functions of the check's deny list, as a condition on pg_proc p: they are refused by name
// because they run a query given as text or act past the transaction, which they do as well
// where an operator, a cast or a policy reaches them unnamed.
namespace {

// The server's own (below the first oid a database hands out, fixed by its build and named in
// lower case) by index: each name, and each prefix as the range of names that begin with it;
// the rest, whose names any case may spell, by one pattern, matched once per function.
std::string postgres_refused_query(Reach reach) {
    const auto names = db::sql_split::forbidden_function_names(db::driver::kDialectPostgres, reach);
    std::string exact;
    std::string alternatives;
    for (const auto name : names.exact) {
        exact += fmt::format("{}{}", exact.empty() ? "" : ",", name);
        alternatives += fmt::format("{}{}", alternatives.empty() ? "" : "|", name);
    }
    std::string ranges;
    std::string prefixes;
    for (const auto prefix : names.prefixes) {
        // The list's names hold only letters, digits and underscores: none is the last byte.
        std::string after(prefix);
        ++after.back();
        ranges += fmt::format(" OR (p.proname >= '{}' AND p.proname < '{}')", prefix, after);
        prefixes += "|" + std::string(prefix);
    }
    return fmt::format(
        "SELECT p.oid FROM pg_proc p WHERE p.oid < 16384 AND (p.proname = ANY "
        "('{{{0}}}'::name[]){1}) UNION ALL SELECT p.oid FROM pg_proc p WHERE p.oid >= 16384 AND "
        "lower(p.proname::text COLLATE \"C\") ~ '^(({2})${3})'",
        exact, ranges, alternatives, prefixes);
}

// What makes a relation a change reaches run code of the database's own: being a view or a
// foreign table, a trigger, a rule, or a default, check, policy or index calling such code.
// The patterns of the refused functions are made only once an expression is there to search
// (OFFSET 0 keeps the planner from starting with them): most relations and types have none.
constexpr std::string_view kChangedRelationRuns =
    "c.relkind IN "
    "('v', 'f') OR EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid AND NOT "
    "t.tgisinternal) OR EXISTS (SELECT 1 FROM pg_rewrite r WHERE r.ev_class = c.oid AND "
    "r.rulename <> '_RETURN') OR EXISTS (SELECT 1 FROM pg_depend d JOIN own ON own.oid = "
    "d.refobjid WHERE d.refclassid = 'pg_proc'::regclass AND ((d.classid = "
    "'pg_attrdef'::regclass AND d.objid IN (SELECT a.oid FROM pg_attrdef a WHERE a.adrelid = "
    "c.oid)) OR (d.classid = 'pg_constraint'::regclass AND d.objid IN (SELECT k.oid FROM "
    "pg_constraint k WHERE k.conrelid = c.oid)) OR (d.classid = 'pg_policy'::regclass AND "
    "d.objid IN (SELECT o.oid FROM pg_policy o WHERE o.polrelid = c.oid)) OR (d.classid = "
    "'pg_class'::regclass AND d.objid IN (SELECT x.indexrelid FROM pg_index x WHERE "
    "x.indrelid = c.oid)))) OR EXISTS (SELECT 1 FROM (SELECT a.adbin FROM pg_attrdef a WHERE "
    "a.adrelid = c.oid UNION ALL SELECT k.conbin FROM pg_constraint k WHERE k.conrelid = c.oid "
    "UNION ALL SELECT o.polqual FROM pg_policy o WHERE o.polrelid = c.oid UNION ALL SELECT "
    "o.polwithcheck FROM pg_policy o WHERE o.polrelid = c.oid UNION ALL SELECT x.indexprs FROM "
    "pg_index x WHERE x.indrelid = c.oid UNION ALL SELECT x.indpred FROM pg_index x WHERE "
    "x.indrelid = c.oid) e(tree) WHERE e.tree IS NOT NULL AND EXISTS (SELECT 1 FROM called "
    "WHERE strpos(e.tree::text, called.pattern) > 0 OFFSET 0))";

// The same for a read, which fires no trigger, rule, default, check or index expression: a
// foreign table (its wrapper may run a program or reach another server), or a view's definition
// or a policy calling such code.
constexpr std::string_view kReadRelationRuns =
    "c.relkind = 'f' OR EXISTS (SELECT 1 FROM pg_depend d JOIN own ON own.oid = d.refobjid "
    "WHERE d.refclassid = 'pg_proc'::regclass AND ((d.classid = 'pg_policy'::regclass AND "
    "d.objid IN (SELECT o.oid FROM pg_policy o WHERE o.polrelid = c.oid)) OR (d.classid = "
    "'pg_rewrite'::regclass AND d.objid IN (SELECT r.oid FROM pg_rewrite r WHERE r.ev_class = "
    "c.oid AND c.relkind = 'v')))) OR EXISTS (SELECT 1 FROM (SELECT o.polqual FROM pg_policy o "
    "WHERE o.polrelid = c.oid UNION ALL SELECT o.polwithcheck FROM pg_policy o WHERE "
    "o.polrelid = c.oid UNION ALL SELECT r.ev_action FROM pg_rewrite r WHERE r.ev_class = c.oid "
    "AND c.relkind = 'v') e(tree) WHERE e.tree IS NOT NULL AND EXISTS (SELECT 1 FROM called "
    "WHERE strpos(e.tree::text, called.pattern) > 0 OFFSET 0))";

// A read reaches what a view's definition and a policy's expressions read as well.
constexpr std::string_view kReadEdges =
    " UNION ALL SELECT d.refobjid FROM pg_rewrite r JOIN pg_class v ON v.oid = r.ev_class AND "
    "v.relkind = 'v' JOIN pg_depend d ON d.classid = 'pg_rewrite'::regclass AND d.objid = r.oid "
    "AND d.refclassid = 'pg_class'::regclass WHERE r.ev_class = rel.oid UNION ALL SELECT "
    "d.refobjid FROM pg_policy o JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND "
    "d.objid = o.oid AND d.refclassid = 'pg_class'::regclass WHERE o.polrelid = rel.oid";

// A read reaches an operator its text spells (`a===b`, OPERATOR(s.===)), one of the comparison
// and pattern operators the server looks up by name for IN, BETWEEN, LIKE, a join's USING and
// the like, one of an operator class of the database's own (sorts, hashes and index scans pick
// those by type), or one a view, policy or domain check it reaches uses; and the negators and
// commutators of those, which the planner puts in their place (NOT (a = b) is a <> b). One looked
// up by name resolves only in a schema of the path or one the text names. Its types and a class's
// do not narrow it: an untyped literal or a function's result hands it a value of a type no column
// or name of the read shows.
constexpr std::string_view kReadOperators =
    ", opr(oid) AS (SELECT o.oid FROM pg_operator o WHERE ((EXISTS (SELECT 1 FROM "
    "unnest({0}) s(run) WHERE strpos(s.run, o.oprname) > 0) AND (o.oprnamespace IN (SELECT oid "
    "FROM path) OR o.oprnamespace IN (SELECT n.oid FROM pg_namespace n WHERE {1}))) OR o.oid IN "
    "(SELECT a.amopopr FROM pg_amop a WHERE "
    "a.oid >= "
    "16384) OR o.oid "
    "IN (SELECT d.refobjid FROM pg_depend d WHERE d.refclassid = 'pg_operator'::regclass AND "
    "((d.classid = 'pg_rewrite'::regclass AND d.objid IN (SELECT r.oid FROM pg_rewrite r JOIN "
    "rel ON rel.oid = r.ev_class)) OR (d.classid = 'pg_policy'::regclass AND d.objid IN (SELECT "
    "y.oid FROM pg_policy y JOIN rel ON rel.oid = y.polrelid)) OR (d.classid = "
    "'pg_constraint'::regclass AND d.objid IN (SELECT k.oid FROM pg_constraint k JOIN typ ON "
    "typ.oid = k.contypid))))) UNION SELECT x.oid FROM opr JOIN pg_operator o ON o.oid = opr.oid "
    "JOIN pg_operator x ON x.oid IN (o.oprnegate, o.oprcom))";

// A cast of the database's own has a type of its own on one side (else a superuser made it, and
// it counts whatever the read): a read reaches it where it reaches that type.
constexpr std::string_view kReadCasts =
    " AND ((k.castsource >= 16384 AND k.castsource IN (SELECT oid FROM typ)) OR (k.casttarget >= "
    "16384 AND k.casttarget IN (SELECT oid FROM typ)) OR (k.castsource < 16384 AND k.casttarget "
    "< 16384))";

// The operators a text spells: each run of operator characters, which holds the server's
// operators there, and the names it looks up for the comparisons and patterns it writes in words.
std::set<std::string> operator_runs(std::span<const guard::GuardToken> tokens) {
    constexpr std::string_view kOperatorCharacters = "+-*/<>=~!@#%^&|`?";
    std::set<std::string> runs = {
        "=", "<>", "<", ">", "<=", ">=", "~~", "~~*", "!~~", "!~~*", "~", "!~"};
    std::string run;
    const char* run_end = nullptr;
    const auto close = [&] {
        if (!run.empty()) runs.insert(run);
        run.clear();
    };
    for (const auto& token : tokens) {
        const bool op = token.kind == guard::GuardTokenKind::Other && token.text.size() == 1 &&
                        kOperatorCharacters.find(token.text.front()) != std::string_view::npos;
        if (!op || token.text.data() != run_end) close();
        if (!op) continue;
        run += token.text.front();
        run_end = token.text.data() + 1;
    }
    close();
    return runs;
}

// The names a statement holds, as the check compares them: each part, the calls, the (schema,
// name) pairs and the runs of operator characters; none of them holds a quote, a backslash or
// a NUL.
struct ReachedNames {
    std::set<std::string> words, calls;
    std::set<std::pair<std::string, std::string>> pairs;
    std::set<std::string> runs;
};

// None when a name cannot be put in a literal with certainty.
std::optional<ReachedNames> reached_names(std::span<const guard::GuardToken> tokens) {
    ReachedNames names;
    // each_name hands the parts between quotes.
    const auto bare = [](const std::string& literal) {
        return literal.substr(1, literal.size() - 2);
    };
    if (!each_name(tokens, [&](const std::vector<std::string>& parts, bool bracket) {
            for (std::size_t k = 0; k < parts.size(); ++k) {
                names.words.insert(bare(parts[k]));
                if (k > 0 || (bracket && parts.size() == 1)) names.calls.insert(bare(parts[k]));
                if (k > 0) names.pairs.emplace(bare(parts[k - 1]), bare(parts[k]));
            }
        }))
        return std::nullopt;
    names.runs = operator_runs(tokens);
    return names;
}

// The text[] values the check's query reads its names from, as SQL expressions.
struct NameArrays {
    std::string words, calls, schemas, names, runs;
};

// Whether the catalogue's names `stored` are among the statement's `written`, read from `rows`,
// as the server matches them: it clips a written name to NAMEDATALEN - 1 bytes on a character
// boundary, as the cast to name does, and folds an unquoted one in ASCII only (in a multibyte
// encoding; single_byte_doubt covers the others), as lower does under collation C.
std::string names_among(const std::vector<std::string_view>& stored,
                        const std::vector<std::string_view>& written, std::string_view rows) {
    const auto fold = [](const std::vector<std::string_view>& names, std::string_view cast) {
        std::string folded;
        for (const auto name : names)
            folded += fmt::format("{}lower(({}){}::text COLLATE \"C\")", folded.empty() ? "" : ", ",
                                  name, cast);
        return folded;
    };
    return fmt::format("(({}) IN (SELECT {} FROM {}))", fold(stored, ""), fold(written, "::name"),
                       rows);
}

// In a single-byte encoding the server also folds an unquoted name's other bytes with the
// locale's tolower, which no collation repeats with certainty: there a name holding such a byte
// counts as a find.
constexpr std::string_view kSingleByteDoubt =
    "unnest({}) w WHERE w COLLATE \"C\" !~ '^[[:ascii:]]*$' AND "
    "pg_encoding_max_length(pg_char_to_encoding(getdatabaseencoding())) = 1";

// A name the refusal may show: printable ASCII but the backtick, at most 80 bytes.
constexpr std::string_view kPlainName = "^[ -_a-~]{1,80}$";

// The spellings `column` of `table` holds of each name the statement writes, folded (words and
// pair names), as `walk`(f, p): the rows whose p is as long as f are the names stored there that
// lower under collation C folds to f. A name's letters go one at a time, each in both cases, and
// only a start some stored name has goes on, looked for by the name's index: a name compared
// folded reads every row of the catalogue, tens of milliseconds where it holds ten thousands.
std::string spelled_walk(std::string_view walk, std::string_view table, std::string_view column,
                         const NameArrays& names) {
    // A letter in another case, or the letter after it, by translate: the server may work out
    // either for any character, and a space's chr(ascii - 32) is a NUL it refuses.
    const auto as = [](std::string_view to) {
        return fmt::format("translate(n.ch, 'abcdefghijklmnopqrstuvwxyz', '{}')", to);
    };
    const auto some_start = [&](std::string_view letter, std::string_view after) {
        return fmt::format(
            "EXISTS (SELECT 1 FROM {0} x WHERE x.{1} >= ((s.p || {2})::name COLLATE \"C\") AND "
            "x.{1} < ((s.p || {3})::name COLLATE \"C\"))",
            table, column, letter, after);
    };
    const std::string upper = as("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return fmt::format(
        "{0}(f, p) AS (SELECT o.f COLLATE \"C\", ''::text COLLATE \"C\" FROM (SELECT "
        "lower((w)::name::text COLLATE \"C\") FROM unnest({1}) w UNION SELECT "
        "lower((q.n)::name::text COLLATE \"C\") FROM unnest({2}, {3}) q(s, n)) o(f) UNION ALL "
        "SELECT s.f, s.p || v.ch FROM {0} s, LATERAL (SELECT substr(s.f, length(s.p) + 1, 1) "
        "COLLATE \"C\") n(ch), LATERAL (SELECT n.ch WHERE NOT (n.ch BETWEEN 'a' AND 'z') OR {4} "
        "UNION ALL SELECT {6} WHERE n.ch BETWEEN 'a' AND 'z' AND {5}) v(ch) "
        "WHERE length(s.p) < length(s.f)), ",
        walk, names.words, names.schemas, names.names,
        some_start("n.ch", as("bcdefghijklmnopqrstuvwxyz{")),
        some_start(upper, as("BCDEFGHIJKLMNOPQRSTUVWXYZ[")), upper);
}

// The rows of `table` (as `alias`) whose `column` is a whole spelling of `walk` and where `where`
// holds, each looked up by the name's index.
std::string spelled_rows(std::string_view walk, std::string_view table, std::string_view alias,
                         std::string_view column, std::string_view where) {
    return fmt::format(
        "SELECT x.oid FROM {0} s, LATERAL (SELECT {2}.oid FROM {1} {2} WHERE {2}.{3} = "
        "(s.p::name COLLATE \"C\") AND {4} OFFSET 0) x WHERE length(s.p) = length(s.f)",
        walk, table, alias, column, where);
}

// What the query answers of what the statement reaches: how many finds there are, or the first
// one named ("function s.f(text)"), none where there is none.
enum class Finds : std::uint8_t { Counted, FirstNamed };

// The query of what the statement reaches; `names` says where it finds the names.
std::string unvouched_query(Reach reach, bool cascades, const NameArrays& names, Finds finds) {
    const std::string words = fmt::format("unnest({}) w", names.words);
    const std::string pairs = fmt::format("unnest({}, {}) q(s, n)", names.schemas, names.names);
    // Where a name of a relation, type or function may resolve: (namespace, name) matches.
    const auto resolved = [&](std::string_view space, std::string_view name,
                              std::string_view unqualified) {
        const std::string space_name =
            fmt::format("(SELECT n.nspname FROM pg_namespace n WHERE n.oid = {})", space);
        return fmt::format("(({0} IN (SELECT oid FROM path) AND {1}) OR {2})", space,
                           names_among({name}, {"w"}, fmt::format("unnest({}) w", unqualified)),
                           names_among({space_name, name}, {"q.s", "q.n"}, pairs));
    };
    const bool read = reach == Reach::Read;
    // What is found, and how each find is named.
    const struct {
        std::string_view kind, name;
        std::string rows;
    } found[] = {
        {"function", "p.oid::regprocedure",
         "pg_proc p JOIN own ON own.oid = p.oid WHERE " +
             resolved("p.pronamespace", "p.proname", names.calls)},
        {"relation", "rel.oid::regclass",
         fmt::format("rel, LATERAL (SELECT 1 FROM pg_class c WHERE c.oid = rel.oid AND ({}) "
                     "OFFSET 0) x",
                     read ? kReadRelationRuns : kChangedRelationRuns)},
        {"type", "typ.oid::regtype",
         "typ WHERE typ.oid IN (SELECT d.objid FROM pg_depend d JOIN own ON own.oid = d.refobjid "
         "WHERE d.refclassid = 'pg_proc'::regclass AND d.classid = 'pg_type'::regclass) OR "
         "typ.oid IN (SELECT k.contypid FROM pg_constraint k JOIN pg_depend d ON d.classid = "
         "'pg_constraint'::regclass AND d.objid = k.oid JOIN own ON own.oid = d.refobjid WHERE "
         "d.refclassid = 'pg_proc'::regclass) OR EXISTS (SELECT 1 FROM (SELECT t.typdefaultbin "
         "FROM pg_type t WHERE t.oid = typ.oid AND t.typdefaultbin IS NOT NULL UNION ALL SELECT "
         "k.conbin FROM pg_constraint k WHERE k.contypid = typ.oid) e(tree) WHERE e.tree IS NOT "
         "NULL AND EXISTS (SELECT 1 FROM called WHERE strpos(e.tree::text, called.pattern) > 0 "
         "OFFSET 0))"},
        // From the few operators, casts and support functions of the database's own, not from
        // every function.
        {"function", "f.oid::regprocedure",
         fmt::format(
             "(SELECT o.oprcode FROM pg_operator o WHERE o.oid >= 16384{} UNION SELECT "
             "k.castfunc FROM pg_cast k WHERE k.oid >= 16384{} UNION SELECT a.amproc FROM "
             "pg_amproc a WHERE a.oid >= 16384) f(oid) WHERE f.oid IN (SELECT oid FROM own) OR "
             "f.oid IN (SELECT oid FROM refused)",
             read ? std::string_view(" AND o.oid IN (SELECT oid FROM opr)") : std::string_view(),
             read ? kReadCasts : std::string_view())},
        {"name", "quote_ident(w)", fmt::format(kSingleByteDoubt, names.words)},
    };
    std::string answer;
    for (const auto& find : found) {
        // Named, each find is text (format never gives NULL) and coalesce stops at the first:
        // the kinds after it are never looked for. The name is the catalogue's, anyone's choice:
        // it is given only when short and printable ASCII without a backtick, so that the error
        // always converts to the client's encoding and the refusal can show it as it is.
        answer +=
            finds == Finds::Counted
                ? fmt::format("{}(SELECT count(*) FROM {})", answer.empty() ? "" : " + ", find.rows)
                : fmt::format(
                      "{}(SELECT format('{} %s', substring({}::text COLLATE \"C\" "
                      "FROM '{}')) FROM {} LIMIT 1)",
                      answer.empty() ? "" : ", ", find.kind, find.name, kPlainName, find.rows);
    }
    answer = finds == Finds::Counted ? "SELECT " + answer : "SELECT coalesce(" + answer + ")";
    // The walks go from what they reached by index, one row at a time: the planner cannot tell
    // a recursive set is small, and would read every type or relation to join them (OFFSET 0
    // keeps a per-relation subquery from being flattened into such a join).
    return fmt::format(
        "WITH RECURSIVE path(oid) AS (SELECT n.oid FROM pg_namespace n WHERE n.nspname = ANY "
        "(current_schemas(true))), {8}{9}"
        "rel(oid) AS ({2} UNION SELECT x.child FROM rel, "
        "LATERAL (SELECT i.inhrelid FROM pg_inherits i WHERE i.inhparent = rel.oid UNION ALL "
        "SELECT k.conrelid FROM pg_constraint k WHERE {1} AND k.confrelid = rel.oid AND "
        "k.contype = 'f' AND (k.confdeltype IN ('c', 'n', 'd') OR k.confupdtype IN ('c', 'n', "
        "'d')){5}) x(child)), "
        "typ(oid) AS (SELECT x.atttypid FROM rel, LATERAL (SELECT a.atttypid FROM pg_attribute a "
        "WHERE a.attrelid = rel.oid AND a.attnum > 0 OFFSET 0) x UNION {3} UNION SELECT d.refobjid "
        "FROM pg_depend d WHERE d.refclassid = 'pg_type'::regclass AND ((d.classid = "
        "'pg_rewrite'::regclass AND d.objid IN (SELECT r.oid FROM pg_rewrite r JOIN rel ON "
        "rel.oid = r.ev_class)) OR (d.classid = 'pg_policy'::regclass AND d.objid IN (SELECT "
        "y.oid FROM pg_policy y JOIN rel ON rel.oid = y.polrelid))) UNION SELECT x.child FROM "
        "typ, LATERAL (SELECT t.typbasetype FROM pg_type t WHERE t.oid = typ.oid UNION ALL SELECT "
        "t.typelem FROM pg_type t WHERE t.oid = typ.oid UNION ALL SELECT a.atttypid FROM pg_type "
        "t JOIN pg_attribute a ON a.attrelid = t.typrelid WHERE t.oid = typ.oid AND a.attnum > 0 "
        "UNION ALL SELECT r.rngsubtype FROM pg_range r WHERE r.rngtypid = typ.oid UNION ALL "
        "SELECT r.rngtypid FROM pg_range r WHERE r.rngmultitypid = typ.oid) x(child) WHERE "
        "x.child <> 0), "
        "ext(oid) AS (SELECT d.objid FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND "
        "d.refclassid = 'pg_extension'::regclass AND d.deptype = 'e'), "
        "refused(oid) AS ({4}), "
        "called(pattern) AS (SELECT ' :' || f || ' ' || p.oid || ' ' FROM pg_proc p, "
        "unnest(ARRAY['funcid', 'opfuncid', 'aggfnoid', 'winfnoid']) f WHERE p.oid IN (SELECT oid "
        "FROM refused){6}), "
        "native(oid) AS (SELECT p.oid FROM pg_proc p JOIN ext ON ext.oid = p.oid JOIN pg_language "
        "l ON l.oid = p.prolang WHERE p.prokind = 'f' AND p.provolatile IN ('i', 's') AND "
        "l.lanname IN ('c', 'internal') AND p.oid NOT IN (SELECT oid FROM refused)), "
        "own(oid) AS (SELECT p.oid FROM pg_proc p WHERE p.oid >= 16384 AND p.oid NOT IN (SELECT "
        "oid FROM native) AND NOT (p.prokind = 'a' AND p.oid IN (SELECT oid FROM ext) AND "
        "EXISTS (SELECT 1 FROM pg_roles r WHERE r.oid = p.proowner AND r.rolsuper) AND NOT "
        "EXISTS (SELECT 1 FROM pg_aggregate a, unnest(ARRAY[a.aggtransfn, a.aggfinalfn, "
        "a.aggcombinefn, a.aggserialfn, a.aggdeserialfn, a.aggmtransfn, a.aggminvtransfn, "
        "a.aggmfinalfn]::oid[]) s(f) JOIN pg_proc g ON g.oid = s.f WHERE a.aggfnoid = p.oid AND "
        "s.f NOT IN (SELECT oid FROM native) AND (s.f >= 16384 OR g.provolatile = 'v' OR s.f IN "
        "(SELECT oid FROM refused))))){7} "
        "{0}",
        answer, cascades ? "TRUE" : "FALSE",
        spelled_rows("rel_spelled", "pg_class", "c", "relname",
                     resolved("c.relnamespace", "c.relname", names.words)),
        spelled_rows("typ_spelled", "pg_type", "t", "typname",
                     resolved("t.typnamespace", "t.typname", names.words)),
        postgres_refused_query(reach), read ? kReadEdges : std::string_view(),
        // A serial key's default is no read's; a view's nextval outside a read-only session is.
        read ? std::string_view() : std::string_view(" AND p.proname <> 'nextval'"),
        read ? fmt::format(kReadOperators, names.runs, names_among({"n.nspname"}, {"w"}, words))
             : std::string(),
        spelled_walk("rel_spelled", "pg_class", "relname", names),
        spelled_walk("typ_spelled", "pg_type", "typname", names));
}

// The arrays of `names`, each given by `array` from its items.
template <typename Array>
NameArrays name_arrays(const ReachedNames& names, Array&& array) {
    std::vector<std::string> schemas, pair_names;
    for (const auto& [schema, name] : names.pairs) {
        schemas.push_back(schema);
        pair_names.push_back(name);
    }
    return {array(std::vector<std::string>(names.words.begin(), names.words.end())),
            array(std::vector<std::string>(names.calls.begin(), names.calls.end())), array(schemas),
            array(pair_names),
            array(std::vector<std::string>(names.runs.begin(), names.runs.end()))};
}

// A foreign key's action runs on its table's rows only where a row it references is deleted or
// its key updated.
bool may_cascade(std::span<const guard::GuardToken> tokens) {
    return std::ranges::any_of(tokens, [](const guard::GuardToken& token) {
        return token.kind == guard::GuardTokenKind::Word &&
               (is_keyword(token.text, "DELETE") || is_keyword(token.text, "UPDATE") ||
                is_keyword(token.text, "MERGE"));
    });
}

}  // namespace

// The query that gives 0 when nothing a PostgreSQL statement reaches runs code of the database's
// own (whose effects, such as another server's writes through dblink, a rollback cannot undo):
// no function made in it by a name the statement calls (a name a bracket follows, or one after a
// dot, for t.f is f(t)); no view or foreign table by a name it holds, nor a table there or under
// it (inheritance, partitions) or one a foreign key cascades to from those (where the statement
// may delete or update), with a trigger of its own, a rule, or a default, check, policy or index
// that calls such a function; no column type of theirs, nor type it names (through domains,
// arrays, ranges and composite types), whose input, output, default or check calls one; and no
// operator, cast or operator class support (which sorts, hashes and indexes call) of the database
// that runs one. Those defaults, checks, policies and indexes are also read for a server function
// on the deny list, in the expression the server stores, since it records no dependency on its
// own functions; for a change nextval is left out, or every serial key would wait. A name is looked
// up as the server resolves it: unqualified in the schemas of the session's search path (a function
// of the database's own there may shadow the server's), qualified in its schema. Names are compared
// as the server reads them, folded on both sides, so a quoted name is caught too. The rows a
// cascade writes stay in the transaction and its count. The walks add only what they have not seen,
// so they end. An extension's function counts as the server's own where it is native code (C or
// internal, loaded from the server's library directory) that the server holds to be IMMUTABLE or
// STABLE and that is not on the deny list, or an aggregate a superuser made in an extension (its
// owner may add aggregates of their own) whose support functions are all such, or the server's and
// neither VOLATILE nor on the deny list: the label is the statement the planner also relies on,
// while SQL and PL bodies may call anything whatever their label, VOLATILE native code (dblink,
// postgres_fdw) may reach outside, and a STABLE runner of query text (crosstab, connectby) runs
// whatever it is given. An operator, cast or operator class support function on the deny list
// counts too, whoever made it. A read fires no trigger, rule, default, check, index expression or
// cascade, and reads a view rather than writing through it: there a view's definition and a
// policy's expressions count, with what they read, and a foreign table, whose wrapper may run a
// program; nextval counts too, since a sampled view runs outside a read-only session. None when a
// name cannot be put in the query with certainty.
std::optional<std::string> postgres_unvouched_query(std::string_view statement, Reach reach) {
    const auto tokens = guard::tokenize(driver::kDialectPostgres, statement);
    if (guard::unreadable_reason(tokens)) return std::nullopt;
    const auto names = reached_names(tokens);
    if (!names) return std::nullopt;
    return unvouched_query(reach, reach == Reach::Change && may_cascade(tokens),
                           name_arrays(*names,
                                       [](const std::vector<std::string>& items) {
                                           std::string joined;
                                           for (const auto& item : items)
                                               joined += fmt::format(
                                                   "{}'{}'", joined.empty() ? "" : ", ", item);
                                           return fmt::format("ARRAY[{}]::text[]", joined);
                                       }),
                           Finds::Counted);
}

namespace {

// What the check's answer depends on besides its names and the catalogue: the snapshot, which
// moves whenever a transaction that could have changed the catalogue ends, and the role and the
// schemas names resolve in. A row's text quotes its fields, so two marks are equal only where all
// three are.
constexpr std::string_view kCheckMark =
    "(pg_current_snapshot(), current_user, current_schemas(true))::text";

// What the error of a find says before the find's name.
constexpr std::string_view kFoundText = "velmo read check: found ";
// What the standing ask's error says where the mark moved.
constexpr std::string_view kMovedText = "velmo read check: the catalogue moved";

}  // namespace

const std::string& postgres_read_check_standing() {
    // A constant is cast as it is parsed: the text is read as a number as the ask runs. Every
    // name is qualified, so the ask runs as written whatever the path: the mark it compares holds
    // the path the guarded check passed under (postgres_read_check_path).
    static const std::string query = fmt::format(
        "SELECT pg_catalog.int4in(pg_catalog.textout(CASE WHEN (pg_catalog.pg_current_snapshot(), "
        "CURRENT_USER, pg_catalog.current_schemas(true))::pg_catalog.text OPERATOR(pg_catalog.=) "
        "$1 THEN '1' ELSE '{}' END))",
        kMovedText);
    return query;
}

const std::string& postgres_read_check_query() {
    static const std::string query = [] {
        const std::string first =
            unvouched_query(Reach::Read, false,
                            {"$1::text[]", "$2::text[]", "$3::text[]", "$4::text[]", "$5::text[]"},
                            Finds::FirstNamed);
        // A find is no number: its cast fails as the check runs, never as it is planned, with an
        // error that names it. The mark it ran under comes first: while it stands, so does the
        // check's answer.
        return fmt::format("SELECT {}, ('{}' || ({}))::int", kCheckMark, kFoundText, first);
    }();
    return query;
}

const std::string& postgres_read_check_path() {
    // The error's text holds the schema just before pg_catalog, which the planner cannot fold
    // away: no row, and no error, where pg_catalog comes first or after only a temporary schema,
    // which is never searched for functions or operators (and no one else may name a schema so).
    static const std::string query = fmt::format(
        "SELECT pg_catalog.int4in(pg_catalog.textout(pg_catalog.textcat('{}name ', "
        "pg_catalog.quote_ident(p.s[pg_catalog.array_position(p.s, 'pg_catalog'::pg_catalog.name) "
        "OPERATOR(pg_catalog.-) 1])))) FROM (SELECT pg_catalog.current_schemas(true)) p(s) WHERE "
        "NOT COALESCE(p.s[1] OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.name OR (p.s[2] "
        "OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.name AND "
        "pg_catalog.starts_with(p.s[1]::pg_catalog.text, 'pg_temp_')), false)",
        kFoundText);
    return query;
}

std::optional<std::string> postgres_read_check_found(std::string_view message) {
    const auto at = message.find(kFoundText);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view found = message.substr(at + kFoundText.size());
    // The server quotes the text it could not read as a number: in a language whose quotes
    // differ, where the find ends is not certain.
    if (!found.ends_with('"')) return std::string();
    found.remove_suffix(1);
    const auto space = found.find(' ');
    if (space == std::string_view::npos) return std::string();
    const auto kind = found.substr(0, space);
    const auto name = found.substr(space + 1);
    constexpr std::string_view kinds[] = {"function", "relation", "type", "name"};
    const bool plain = !name.empty() && name.size() <= 80 && !name.contains('`') &&
                       std::ranges::all_of(name, [](char c) { return c >= ' ' && c <= '~'; });
    if (!plain || std::ranges::find(kinds, kind) == std::end(kinds)) return std::string();
    return fmt::format("{} `{}`", kind, name);
}

std::optional<std::vector<std::string>> postgres_read_check_params(std::string_view statement) {
    const auto tokens = guard::tokenize(driver::kDialectPostgres, statement);
    if (guard::unreadable_reason(tokens)) return std::nullopt;
    const auto names = reached_names(tokens);
    if (!names) return std::nullopt;
    const NameArrays arrays = name_arrays(*names, [](const std::vector<std::string>& items) {
        // The array's text form: each item between double quotes, which a backslash escapes.
        std::string text = "{";
        for (const auto& item : items) {
            text += text.size() > 1 ? ",\"" : "\"";
            for (const char c : item) {
                if (c == '"') text += '\\';
                text += c;
            }
            text += '"';
        }
        return text + "}";
    });
    return std::vector<std::string>{arrays.words, arrays.calls, arrays.schemas, arrays.names,
                                    arrays.runs};
}

namespace {

// The rows of a derived table of (schema, name) literals; a schema of NULL stands for the
// session's database.
std::string pair_rows(const std::set<std::pair<std::string, std::string>>& pairs) {
    std::string rows = "SELECT NULL AS s, NULL AS n FROM DUAL WHERE FALSE";
    for (const auto& [schema, name] : pairs)
        rows += fmt::format(" UNION ALL SELECT {}, {}", schema, name);
    return rows;
}

// The views of (schema, name) literals, each looked up by its name as the server reads it (in
// lower case where it keeps names so): the server answers such a look-up without reading every
// view's definition.
std::string view_lookups(const std::set<std::pair<std::string, std::string>>& pairs) {
    const auto as_read = [](const std::string& literal) {
        return fmt::format("IF(@@lower_case_table_names > 0, LOWER({0}), {0})", literal);
    };
    std::string rows = "SELECT NULL AS s, NULL AS n, NULL AS d FROM DUAL WHERE FALSE";
    for (const auto& [schema, name] : pairs)
        rows += fmt::format(
            " UNION ALL SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION FROM "
            "information_schema.VIEWS WHERE TABLE_SCHEMA = {} AND TABLE_NAME = {}",
            schema == "NULL" ? "DATABASE()" : as_read(schema), as_read(name));
    return rows;
}

// `name` as a MySQL-family literal, in hexadecimal where it holds a quote or a backslash: read
// alike whatever the server's quote and backslash settings ("O'Brien" is a string there, or a
// name).
std::optional<std::string> mysql_literal(std::string_view name) {
    if (auto plain = plain_literal(name)) return plain;
    std::string hex;
    for (const unsigned char c : name) hex += fmt::format("{:02X}", c);
    return fmt::format("_utf8mb4 X'{}'", hex);
}

// A view definition `d` that runs code a read may not: the server writes a call of a stored or
// package function with its name between backquotes (`f`(), `db`.`pk`.`f`()), whether the user
// may see that function or not (the view runs it with its definer's rights), and the built-ins
// the read refuses by name bare.
std::string mysql_view_runs(std::string_view d) {
    std::string runs = fmt::format("LOCATE('`(', {}) > 0", d);
    const auto names = forbidden_function_names(driver::kDialectMySql, Reach::Read);
    for (const auto name : names.exact) runs += fmt::format(" OR LOCATE('{}(', {}) > 0", name, d);
    for (const auto prefix : names.prefixes)
        runs += fmt::format(" OR LOCATE('{}', {}) > 0", prefix, d);
    return runs;
}

}  // namespace

namespace {

// The (schema, name) literals of what a MySQL-family statement may call and may read.
struct MysqlReadNames {
    std::set<std::pair<std::string, std::string>> calls;
    std::set<std::pair<std::string, std::string>> relations;
};

std::optional<MysqlReadNames> mysql_read_names(std::string_view statement) {
    const auto tokens = guard::tokenize(driver::kDialectMySql, statement);
    if (guard::unreadable_reason(tokens)) return std::nullopt;
    // A function call names its database at most once (db.f), a package's function its package
    // (pk.f, db.pk.f); a table or view may be written db.t, t, or stand before a column (t.c,
    // db.t.c). Unsure readings all go in: a name too many only costs a look-up.
    MysqlReadNames names;
    const std::string here = "NULL";
    if (!each_name(
            tokens,
            [&](const std::vector<std::string>& parts, bool bracket) {
                const std::size_t n = parts.size();
                if (bracket) {
                    names.calls.emplace(n >= 2 ? parts[n - 2] : here, parts[n - 1]);
                    if (n >= 2) names.calls.emplace(n >= 3 ? parts[n - 3] : here, parts[n - 2]);
                }
                names.relations.emplace(here, parts[0]);
                if (n >= 2) names.relations.emplace(parts[0], parts[1]);
            },
            mysql_literal))
        return std::nullopt;
    return names;
}

// The name of view `v` as the server writes it in a view's definition: qualified, each part
// between backquotes.
constexpr std::string_view kMysqlViewName =
    "CONCAT('`', REPLACE(v.TABLE_SCHEMA, '`', '``'), '`.`', REPLACE(v.TABLE_NAME, '`', "
    "'``'), '`')";

// The rows of the stored and package functions among the calls of derived table or common table
// expression `calls`, each naming its function.
std::string mysql_functions_called(std::string_view calls) {
    return fmt::format(
        "SELECT CONCAT('function `', f.ROUTINE_SCHEMA, '.', f.ROUTINE_NAME, '`') FROM "
        "information_schema.ROUTINES f JOIN {} ON LOWER(f.ROUTINE_SCHEMA) = "
        "LOWER(COALESCE(c.s, DATABASE())) AND LOWER(f.ROUTINE_NAME) = LOWER(c.n) WHERE "
        "f.ROUTINE_TYPE IN ('FUNCTION', 'PACKAGE')",
        calls);
}

// The views the `named` views read, through views in turn, as far as kMysqlCheckViewDepth levels
// under them and one more, each with the level it is first found at: one found at the last is
// one the walk did not follow. Each level is the one before, kept at its own level, and the
// views its definitions name, one level down; views naming each other are kept once, at the
// level first found. A name is the same view only byte for byte, since two views may differ
// only in case.
std::string mysql_views_by_level(std::string_view named) {
    constexpr std::string_view same =
        "v.TABLE_SCHEMA = CAST(r.s AS BINARY) AND v.TABLE_NAME = CAST(r.n AS BINARY)";
    std::string level = fmt::format("SELECT s, n, d, 0 AS lvl FROM ({}) l", named);
    for (int depth = 0; depth <= kMysqlCheckViewDepth; ++depth)
        level = fmt::format(
            "SELECT MAX(v.TABLE_SCHEMA) AS s, MAX(v.TABLE_NAME) AS n, MAX(v.VIEW_DEFINITION) AS "
            "d, MIN(IF({0}, r.lvl, r.lvl + 1)) AS lvl FROM ({1}) r STRAIGHT_JOIN "
            "information_schema.VIEWS v ON ({0}) OR LOCATE({2}, r.d) > 0 GROUP BY "
            "CAST(v.TABLE_SCHEMA AS BINARY), CAST(v.TABLE_NAME AS BINARY)",
            same, level, kMysqlViewName);
    return level;
}

}  // namespace

std::optional<std::string> mysql_read_check_query(std::string_view statement, MysqlCheckForm form) {
    const auto names = mysql_read_names(statement);
    if (!names) return std::nullopt;
    const std::string calls = pair_rows(names->calls);
    const std::string named = view_lookups(names->relations);
    // A view runs what its definition calls, and what the views it reads call; the server writes
    // the views there qualified, each name between backquotes. A definition the user may not read
    // counts as calling one. Every view is read only where the statement names one, once a level.
    if (form == MysqlCheckForm::DerivedTables)
        return fmt::format(
            "{0} UNION ALL SELECT CONCAT('view `', r.s, '.', r.n, '`', IF(r.lvl > {1}, ', "
            "nested deeper in views than the {1} levels the check follows on this server', '')) "
            "FROM ({2}) r WHERE EXISTS (SELECT 1 FROM ({3}) g) AND (r.lvl > {1} OR r.d IS NULL "
            "OR r.d = '' OR {4}) "
            "LIMIT 1",
            mysql_functions_called(fmt::format("({}) c", calls)), kMysqlCheckViewDepth,
            mysql_views_by_level(named), named, mysql_view_runs("r.d"));
    // The union, not a union of all, ends at a view whose definition holds its own name.
    return fmt::format(
        "WITH RECURSIVE calls AS ({0}), named AS ({1}), "
        "reach (s, n, d) AS (SELECT s, n, d FROM named "
        "UNION SELECT v.TABLE_SCHEMA, v.TABLE_NAME, v.VIEW_DEFINITION FROM "
        "information_schema.VIEWS v JOIN reach ON LOCATE({2}, reach.d) > 0) "
        "{3} "
        "UNION ALL SELECT CONCAT('view `', r.s, '.', r.n, '`') FROM reach r WHERE EXISTS (SELECT "
        "1 FROM named) AND (r.d IS NULL OR r.d = '' OR {4}) "
        "LIMIT 1",
        calls, named, kMysqlViewName, mysql_functions_called("calls c"), mysql_view_runs("r.d"));
}

}  // namespace velmo::db::sql_split
