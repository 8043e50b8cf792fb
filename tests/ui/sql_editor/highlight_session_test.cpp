#include "ui/sql_editor/highlight_session.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <functional>
#include <ranges>

#include "ui/sql_editor/body_header.h"
#include "ui/sql_editor/erroneous_sql.h"
#include "ui/sql_editor/language_registry.h"
#include "ui/sql_editor/script_nesting.h"
#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {
namespace {

std::string top_capture(const HighlightSession& session, std::string_view needle,
                        std::size_t offset = 0) {
    const auto at = session.text().find(needle);
    if (at == std::string::npos) return "<missing>";
    const auto captures = session.captures_at(at + offset);
    return captures.empty() ? "" : captures.back();
}

TEST(HighlighterLanguages, BuiltinsRegisteredInOrderWithCompiledQueries) {
    auto& registry = LanguageRegistry::global();
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"json", "text", "sql"}));
    for (const auto* name : {"json", "sql"}) {
        const auto language = registry.find(name);
        ASSERT_TRUE(language);
        EXPECT_NE(language->grammar, nullptr);
        EXPECT_NE(language->highlights, nullptr) << name << " query compiles";
    }
    EXPECT_EQ(registry.find("text")->grammar, nullptr);
    EXPECT_EQ(registry.find("python"), nullptr);
}

TEST(HighlighterLanguages, SqlCaptures) {
    HighlightSession session(LanguageRegistry::global().find("sql"));
    session.set_text(
        "SELECT count(id), 12, 1.5, 'txt', TRUE, NULL FROM orders o -- note\n"
        "WHERE a = 1 AND b IS NOT NULL;\n"
        "CREATE TABLE t (x INT);\n");
    session.reparse();
    struct Case {
        std::string_view needle;
        std::string capture;
    };
    const Case cases[] = {
        {"SELECT", "keyword"},
        {"FROM", "keyword"},
        {"AND", "keyword.operator"},
        {"INT", "type.builtin"},
        {"NULL FROM", "type.builtin"},
        {"TRUE", "boolean"},
        {"'txt'", "string"},
        {"12,", "number"},
        {"1.5", "float"},
        {"count", "function.call"},
        {"orders", "type"},
        {"o --", "variable"},
        {"-- note", "spell"},
        {";", "punctuation.delimiter"},
        {"(id", "punctuation.bracket"},
        {"= 1", "operator"},
    };
    for (const auto& c : cases) EXPECT_EQ(top_capture(session, c.needle), c.capture) << c.needle;
    const auto comment = session.captures_at(session.text().find("-- note"));
    EXPECT_NE(std::find(comment.begin(), comment.end(), "comment"), comment.end());
}

TEST(HighlighterLanguages, JsonCapturesAndNoSqlKeywords) {
    HighlightSession session(LanguageRegistry::global().find("json"));
    session.set_text(R"({"select": [1, true, null, "a\n"]})");
    session.reparse();
    EXPECT_EQ(top_capture(session, "\"select\""), "property");
    EXPECT_EQ(top_capture(session, "1,"), "number");
    EXPECT_EQ(top_capture(session, "true"), "boolean");
    EXPECT_EQ(top_capture(session, "null"), "constant.builtin");
    EXPECT_EQ(top_capture(session, "\\n"), "string.escape");
    EXPECT_EQ(top_capture(session, "["), "punctuation");
}

TEST(HighlightSession, EditsReparseIncrementallyAndReportTheChangedLines) {
    HighlightSession session(LanguageRegistry::global().find("sql"));
    std::string text;
    for (int i = 0; i < 200; ++i) text += "SELECT a FROM t" + std::to_string(i) + ";\n";
    session.set_text(text);
    const auto full = session.reparse();
    EXPECT_EQ(full.start, 0u);
    EXPECT_EQ(full.end, text.size());

    const auto line = text.find("SELECT a FROM t100;");
    session.insert(line + 7, "b, ");
    const auto changed = session.reparse();
    EXPECT_LE(changed.start, line + 7);
    EXPECT_GE(changed.end, line + 10);
    EXPECT_LT(changed.end - changed.start, 200u) << "only the edited line is restyled";
    EXPECT_EQ(top_capture(session, "b, "), "field");

    // An unclosed quote changes how the rest reads; taking it out restores the keywords.
    const auto quote_at = session.text().find("t50;");
    session.insert(quote_at, "'");
    const auto opened = session.reparse();
    EXPECT_LE(opened.start, quote_at);
    EXPECT_GT(opened.end, quote_at);
    session.erase(quote_at, 1);
    const auto closed = session.reparse();
    EXPECT_LE(closed.start, quote_at);
    EXPECT_EQ(session.text(), text.substr(0, line + 7) + "b, " + text.substr(line + 7));
    EXPECT_EQ(top_capture(session, "SELECT a FROM t60"), "keyword");
}

std::vector<std::uint8_t> paint_all(const HighlightSession& session) {
    const auto& names = session.language().capture_names;
    std::vector<std::uint8_t> capture_styles(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        capture_styles[i] = static_cast<std::uint8_t>(i + 1);
    std::vector<std::uint8_t> styles(session.text().size());
    session.paint({0, session.text().size()}, capture_styles, styles);
    return styles;
}

// Expects every byte painted as a fresh parse of the session's text paints it; returns how many
// parses that took.
std::size_t expect_paints_as_fresh(const HighlightSession& session, const std::string& what) {
    HighlightSession fresh(session.shared_language(), session.dialect());
    fresh.set_text(session.text());
    fresh.reparse();
    const auto a = paint_all(session);
    const auto b = paint_all(fresh);
    std::size_t d = 0;
    while (d < a.size() && a[d] == b[d]) ++d;
    EXPECT_EQ(d, a.size()) << what << ": differs at " << d;
    return fresh.parse_count();
}

// The styles of a plain parse of `text`, its query run from the root over the whole tree: what
// a session whose tree is that parse paints over any span.
std::vector<std::uint8_t> styles_queried_from_the_root(const LanguageConfig& language,
                                                       const std::string& text) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, language.grammar);
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
    TSQueryCursor* cursor = ts_query_cursor_new();
    ts_query_cursor_exec(cursor, language.highlights, ts_tree_root_node(tree));
    struct Found {
        std::uint32_t start, end, pattern, capture;
    };
    std::vector<Found> found;
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        const auto node_text = [&](std::uint32_t capture) {
            for (std::uint16_t k = 0; k < match.capture_count; ++k)
                if (match.captures[k].index == capture) {
                    const TSNode node = match.captures[k].node;
                    return text.substr(ts_node_start_byte(node),
                                       ts_node_end_byte(node) - ts_node_start_byte(node));
                }
            return std::string();
        };
        const bool passes =
            std::ranges::all_of(language.checks[match.pattern_index], [&](const MatchCheck& check) {
                return std::regex_search(node_text(check.capture), check.expression);
            });
        if (!passes) continue;
        for (std::uint16_t k = 0; k < match.capture_count; ++k)
            found.push_back({ts_node_start_byte(match.captures[k].node),
                             ts_node_end_byte(match.captures[k].node), match.pattern_index,
                             match.captures[k].index});
    }
    ts_query_cursor_delete(cursor);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.pattern < b.pattern; });
    std::vector<std::uint8_t> styles(text.size());
    for (const auto& f : found)
        std::fill(styles.begin() + f.start, styles.begin() + f.end,
                  static_cast<std::uint8_t>(f.capture + 1));
    return styles;
}

// Error recovery can leave any node right under the root, an aliased one too (a `field` is a
// hidden rule under another name): each line paints as the query from the root reads it.
TEST(HighlightSession, EachLinePaintsWhatTheQueryFromTheRootPaints) {
    const struct {
        const char* language;
        std::string text;
    } cases[] = {
        {"sql",
         "SELEC FROM WHERE x, ( ;\na(b, c(( d WHERE\nUPDATE SET = , ) ;\nSELEC FROM WHERE x, ( "
         ";\na(b, c(( d"},
        {"sql", velmo::test::with_erroneous_lines("", velmo::test::erroneous_kinds()[3], 3000)},
        {"sql", velmo::test::with_erroneous_lines("", velmo::test::erroneous_kinds()[1], 3000)},
        {"sql", "/* a\nb */ SELECT a, 'x\ny' FROM t; -- c\nSELECT count(1.5) FROM u;\n"},
        {"sql", ""},
        {"json", "{\"a\": [1, true, null, \"x\\n\"],\n \"b\": {\"c\": \"d\"}}\n"},
        {"json", "db.c.find({a: 1, b: {$gt: 2}})\n}} ]] ,, \"k\": \"v\n[1, \"s\", tru]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + (" of " + std::to_string(c.text.size()) + " bytes"));
        const auto language = LanguageRegistry::global().find(c.language);
        HighlightSession session(language);
        session.set_text(c.text);
        session.reparse();
        const auto expected = styles_queried_from_the_root(*language, c.text);
        EXPECT_EQ(paint_all(session), expected);
        std::vector<std::uint8_t> capture_styles(language->capture_names.size());
        for (std::size_t i = 0; i < capture_styles.size(); ++i)
            capture_styles[i] = static_cast<std::uint8_t>(i + 1);
        for (std::size_t at = 0; at < c.text.size();) {
            const std::size_t end = std::min(c.text.find('\n', at), c.text.size());
            std::vector<std::uint8_t> line(end - at);
            session.paint({at, end}, capture_styles, line);
            EXPECT_TRUE(std::equal(line.begin(), line.end(), expected.begin() + at))
                << "the line at " << at;
            at = end + 1;
        }
    }
}

TEST(HighlightSession, ChunkedEditsPaintWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    HighlightSession session(sql);
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "SELECT a, 'q" + std::to_string(i) + "' FROM t WHERE b = " + std::to_string(i) +
                "; -- c\n";
    session.set_text(text);
    session.reparse();
    ASSERT_GT(session.chunk_count(), 4u);

    auto same_as_fresh = [&](const std::string& what) { expect_paints_as_fresh(session, what); };

    // A comment opened in one chunk runs over the next ones until it is closed.
    const auto open_at = session.text().find("SELECT a, 'q10'");
    session.insert(open_at, "/*");
    session.reparse();
    const auto close_at = session.text().find("SELECT a, 'q400'");
    session.insert(close_at, "*/");
    session.reparse();
    EXPECT_EQ(top_capture(session, "SELECT a, 'q300'"), "comment");
    EXPECT_EQ(top_capture(session, "SELECT a, 'q401'"), "keyword");
    same_as_fresh("closed comment");
    session.erase(session.text().find("/*"), 2);
    session.erase(session.text().find("*/"), 2);
    session.reparse();
    EXPECT_EQ(session.text(), text);
    EXPECT_EQ(top_capture(session, "SELECT a, 'q300'"), "keyword");
    same_as_fresh("comment taken out");

    // Whole constructs that hold statement ends, added at line starts or as select items, and
    // whole lines deleted: the text stays well-formed, so chunk ends cannot change its reading.
    const std::string_view line_pieces[] = {"/* x; y\n */", "-- z;\n", "SELECT 1;\n", "\n"};
    const std::string_view item_pieces[] = {"'a;b', ", "$$ ; $$, ", "E'\\';', "};
    std::uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int step = 0; step < 40; ++step) {
        const auto& current = session.text();
        const auto line = current.find("SELECT a, ", next() % current.size());
        if (line == std::string::npos) continue;
        switch (next() % 3) {
            case 0:
                session.insert(line, line_pieces[next() % std::size(line_pieces)]);
                break;
            case 1:
                session.insert(line + 10, item_pieces[next() % std::size(item_pieces)]);
                break;
            default:
                session.erase(line, current.find('\n', line) + 1 - line);
        }
        session.reparse();
        same_as_fresh("edit " + std::to_string(step));
    }
}

// A whole parse run in slices of time, edited while it is still going on: once over, every byte
// paints as a fresh parse paints it, and a slice goes on with the parse the last one left.
TEST(HighlightSession, ASlicedPassEditedMidwayPaintsWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "SELECT 'q" + std::to_string(i) + "' FROM t;\n";
    // One statement on one line, far more than one slice parses.
    for (int i = 0; i < 1500; ++i)
        text += (i ? " UNION ALL SELECT n FROM t WHERE n > " : "SELECT n FROM t WHERE n > ") +
                std::to_string(i);
    text += ";\n";
    for (int i = 0; i < 200; ++i) text += "SELECT 'r" + std::to_string(i) + "' FROM u;\n";
    // The long statement left in error recovery: a resumed parse can recover otherwise.
    std::string quoted = text;
    quoted.insert(quoted.find("n > 700 ") + 4, "'");

    struct Case {
        const char* name;
        std::function<void(HighlightSession&)> edit;
        const std::string* text = nullptr;
    };
    const auto at = [](HighlightSession& session, std::string_view needle) {
        return session.text().find(needle);
    };
    const Case cases[] = {
        {"none", [](HighlightSession&) {}},
        {"quote inside the long statement", [](HighlightSession&) {}, &quoted},
        {"quote inside the long statement, key typed after it",
         [&](HighlightSession& s) { s.insert(at(s, "n > 1400 ") + 4, "1"); }, &quoted},
        {"quote typed early in the long statement",
         [&](HighlightSession& s) { s.insert(at(s, "n > 100 ") + 4, "'"); }},
        {"quote typed late in the long statement",
         [&](HighlightSession& s) { s.insert(at(s, "n > 1400 ") + 4, "'"); }},
        {"quote opened where the pass has been",
         [&](HighlightSession& s) { s.insert(at(s, "'q50'"), "'"); }},
        {"key typed in the statement being parsed",
         [&](HighlightSession& s) { s.insert(at(s, "n > 700 ") + 4, "1"); }},
        {"comment opened where the pass has yet to go",
         [&](HighlightSession& s) { s.insert(at(s, "SELECT 'r20'"), "/*"); }},
        {"statement end deleted in the long statement",
         [&](HighlightSession& s) { s.erase(at(s, "n > 1499;") + 8, 1); }},
        {"lines cut across the long statement",
         [&](HighlightSession& s) {
             const auto from = at(s, "SELECT 'q150'");
             s.erase(from, at(s, "n > 300 ") - from);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(sql);
        session.set_text(c.text ? *c.text : text);
        int steps = 0;
        bool edited = false;
        for (; steps < 100'000; ++steps) {
            const auto step = session.reparse_for(1);
            if (step.done) break;
            // Once some slices have run, the long statement is still being parsed.
            if (steps == 20) {
                c.edit(session);
                edited = true;
            }
        }
        EXPECT_TRUE(edited) << "the pass ended within 20 slices";
        ASSERT_LT(steps, 100'000) << "the pass never ended";
        EXPECT_EQ(session.pending_bytes(), 0u);

        const auto fresh_parses = expect_paints_as_fresh(session, c.name);
        // Not edited, each chunk was parsed once however many slices it took.
        if (std::string_view(c.name) == "none") {
            EXPECT_EQ(session.parse_count(), fresh_parses);
        }
    }
}

// Text full of syntax errors between two statements, of each kind.
struct ErroneousText {
    const char* name;
    std::string text;
};
std::vector<ErroneousText> erroneous_texts(std::size_t bytes) {
    std::vector<ErroneousText> out;
    for (const auto& kind : test::erroneous_kinds())
        out.push_back({kind.name, test::with_erroneous_lines("SELECT a FROM t;\n", kind, bytes) +
                                      "\nSELECT 'after' FROM t;\n"});
    return out;
}

// Runs sliced passes as the editor does, each fresh parse handed out run and taken in at once,
// until nothing is left to do.
void settle_with_fresh_parses(HighlightSession& session, std::uint64_t slice) {
    for (int round = 0; round < 100; ++round) {
        int steps = 0;
        while (steps < 100'000 && !session.reparse_for(slice).done) ++steps;
        ASSERT_LT(steps, 100'000) << "the pass never ended";
        auto jobs = session.take_fresh_parses();
        if (jobs.empty()) return;
        for (const auto& job : jobs) session.apply_fresh(HighlightSession::parse_fresh(job));
    }
    FAIL() << "fresh parses kept coming";
}

// Keys typed and deleted in text with syntax errors, each pass in slices (too short for any
// fresh parse to fit, or as the editor's) or whole: once over, every byte paints as a fresh parse
// of the text paints it, however the slices fell and whatever tree the edits started from.
TEST(HighlightSession, EditsInErroneousTextPaintWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    for (const auto& c : erroneous_texts(12'000)) {
        for (const std::uint64_t slice : {1u, 4000u, 0u}) {
            SCOPED_TRACE(std::string(c.name) + ", slice " + std::to_string(slice));
            HighlightSession session(sql);
            session.set_parse_elsewhere(slice != 0);
            session.set_text(c.text);
            settle_with_fresh_parses(session, slice);
            const auto key = [&](std::size_t at, std::string_view bytes) {
                session.insert(at, bytes);
                settle_with_fresh_parses(session, slice);
            };
            const std::size_t middle = c.text.find('\n', c.text.size() / 2) + 1;
            key(middle, "x");
            expect_paints_as_fresh(session, "a letter typed");
            key(middle + 1, "(");
            expect_paints_as_fresh(session, "a bracket opened");
            key(c.text.find('\n', c.text.size() / 4) + 1, ")");
            expect_paints_as_fresh(session, "a bracket closed above");
            session.erase(middle, 2);
            settle_with_fresh_parses(session, slice);
            expect_paints_as_fresh(session, "the keys deleted");
        }
    }
}

// Keys in text with syntax errors, each parsed whole at once: error recovery given the edited
// tree can build another tree than a fresh parse, which the styles must not show.
TEST(HighlightSession, KeysInErroneousTextParsedWholePaintWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    struct Key {
        std::size_t at;
        std::string_view bytes;
    };
    struct Case {
        const char* name;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"a bracket closed, then a quote opened below", {{379, ")"}, {570, "'"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(sql);
        session.set_text(
            test::with_erroneous_lines("SELECT a FROM t;\n", test::erroneous_kinds()[3], 800));
        session.reparse();
        for (const auto& key : c.keys) {
            session.insert(key.at, key.bytes);
            session.reparse();
            expect_paints_as_fresh(session, "key at " + std::to_string(key.at));
        }
    }
}

// A fresh parse handed out by a pass that resumed its parse (a new text) or by one that kept
// the edited tree (a key), and back out of time, as the pool gives it when its budget runs out:
// the chunk gives up as it would in a fresh open, and is not handed out again.
TEST(HighlightSession, AFreshParseOutOfTimeGivesTheChunkUp) {
    const auto sql = LanguageRegistry::global().find("sql");
    const auto text = erroneous_texts(40'000)[2].text;
    const std::size_t middle = text.find('\n', text.size() / 2) + 1;
    struct Case {
        const char* name;
        bool key;  // the job comes from a key typed into the chunk's fresh tree
    };
    for (const Case c : {Case{"a new text", false}, Case{"a key typed", true}}) {
        SCOPED_TRACE(c.name);
        HighlightSession session(sql);
        session.set_parse_elsewhere(true);
        session.set_text(text);
        if (c.key) {
            session.reparse();
            session.insert(middle, "x");
        }
        int handed_out = 0;
        for (int round = 0; round < 5; ++round) {
            while (!session.reparse_for(1).done) {
            }
            auto jobs = session.take_fresh_parses();
            if (jobs.empty()) break;
            ASSERT_EQ(jobs.size(), 1u);
            ++handed_out;
            HighlightSession::FreshTree out{jobs[0].id, jobs[0].text, nullptr, jobs[0].cancelled};
            EXPECT_TRUE(session.apply_fresh(std::move(out)).reparse);
        }
        EXPECT_EQ(handed_out, 1) << "a fresh parse out of time is handed out again";
        EXPECT_TRUE(session.captures_at(middle).empty()) << "the stretch gave up";
        EXPECT_EQ(top_capture(session, "SELECT a FROM t;"), "keyword") << "the statement before";
    }
}

// A fresh parse's tree whose chunk was edited after it was handed out is dropped, whenever it
// comes back: before or after the edit's own pass, and even once the edit is undone; one whose
// chunk an edit elsewhere left alone is taken in. An edited chunk's parse is told to stop.
TEST(HighlightSession, AFreshTreeForAnEditedChunkIsDropped) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string text;
    for (int i = 0; i < 400; ++i) text += "SELECT a FROM t" + std::to_string(i) + ";\n";
    text += erroneous_texts(12'000)[2].text;
    const std::size_t middle = text.find('\n', text.size() / 2) + 1;
    struct Case {
        const char* name;
        std::function<void(HighlightSession&)> edit;
        bool settle;  // the edit's pass, and its own fresh parses, run before the old tree comes
        bool taken;
    };
    const Case cases[] = {
        {"key typed, its pass yet to run", [&](HighlightSession& s) { s.insert(middle, "x"); },
         false, false},
        {"key typed and parsed", [&](HighlightSession& s) { s.insert(middle, "x"); }, true, false},
        {"key typed and deleted",
         [&](HighlightSession& s) {
             s.insert(middle, "x");
             s.reparse_for(1);
             s.erase(middle, 1);
         },
         true, false},
        {"whole text set again", [&](HighlightSession& s) { s.set_text(s.text()); }, true, false},
        {"key typed in a statement before it",
         [&](HighlightSession& s) { s.insert(s.text().find("a FROM t1;"), "b, "); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(sql);
        session.set_parse_elsewhere(true);
        session.set_text(text);
        while (!session.reparse_for(1).done) {
        }
        auto jobs = session.take_fresh_parses();
        ASSERT_EQ(jobs.size(), 1u) << "the stretch without statement ends";
        // Parsed before the edit, its tree is on its way back when the edit comes.
        auto fresh = HighlightSession::parse_fresh(jobs.front());
        ASSERT_NE(fresh.tree, nullptr);
        c.edit(session);
        if (!c.taken) {
            EXPECT_EQ(HighlightSession::parse_fresh(jobs.front()).tree, nullptr)
                << "a parse of the edited chunk is stopped";
        }
        if (c.settle) settle_with_fresh_parses(session, 1);
        const auto before = paint_all(session);
        const auto applied = session.apply_fresh(std::move(fresh));
        if (c.taken) {
            session.reparse_for(0);
            expect_paints_as_fresh(session, "taken in");
        } else {
            EXPECT_TRUE(applied.changed.empty());
            EXPECT_EQ(paint_all(session), before) << "no stale styles";
        }
        settle_with_fresh_parses(session, 1);
        expect_paints_as_fresh(session, c.name);
    }
}

// The time a parse may take counts over all its slices: junk that outlasts it gives up in a
// sliced pass as in a whole one, and the statement beside it is styled.
// Long statements damaged by a cut and a stray quote, between lines of strings: however the
// slices fall, the pass ends painting as one straight parse.
TEST(HighlightSession, ASlicedPassOverDamagedStatementsPaintsWhatAFreshParsePaints) {
    const auto unions = [](int terms) {
        std::string out = "SELECT n FROM t";
        for (int i = 1; i < terms; ++i)
            out += " UNION ALL SELECT n FROM t WHERE n > " + std::to_string(i);
        return out + ";\n";
    };
    std::string text = unions(600);
    for (int i = 0; i < 300; ++i)
        text += "SELECT 'row \xC3\xA4 " + std::to_string(i) + "' FROM t; -- c\n";
    text += unions(300);
    const auto cut = text.find(" UNION ALL SELECT n FROM t WHERE n > 217 ");
    text.erase(cut, text.find("ON ALL SELECT n FROM t WHERE n > 221 ") - cut);
    text.insert(text.find("n > 413 ") + 6, "'");
    for (const std::uint64_t slice : {1u, 100u}) {
        SCOPED_TRACE(slice);
        HighlightSession session(LanguageRegistry::global().find("sql"));
        session.set_text(text);
        int steps = 0;
        while (steps < 100'000 && !session.reparse_for(slice).done) ++steps;
        ASSERT_LT(steps, 100'000) << "the pass never ended";
        EXPECT_GT(steps, 1) << "the pass ran in slices";
        expect_paints_as_fresh(session, "sliced");
    }
}

TEST(HighlightSession, ASlicedPassGivesUpOnJunkWithinTheBudget) {
    std::string junk = "SELECT 1 FROM a;\n";
    while (junk.size() < (1u << 20)) junk += "SELECT (";
    // MySQL ends a statement inside brackets, so the junk is one statement on its own.
    HighlightSession session(LanguageRegistry::global().find("sql"), db::driver::kDialectMySql);
    session.set_parse_budget(50'000);
    session.set_text(junk);
    int steps = 0;
    while (steps < 10'000 && !session.reparse_for(2000).done) ++steps;
    ASSERT_LT(steps, 10'000) << "the junk's parse never gave up";
    EXPECT_TRUE(session.captures_at(junk.find("SELECT (")).empty());
    EXPECT_EQ(top_capture(session, "FROM"), "keyword");
}

TEST(HighlightSession, PaintsTheLaterPatternOverTheEarlier) {
    HighlightSession session(LanguageRegistry::global().find("sql"));
    session.set_text("SELECT 42");
    session.reparse();
    const auto& names = session.language().capture_names;
    std::vector<std::uint8_t> styles(names.size(), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "string") styles[i] = 3;
        if (names[i] == "number") styles[i] = 4;
        if (names[i] == "keyword") styles[i] = 5;
    }
    std::vector<std::uint8_t> painted(9);
    session.paint({0, 9}, styles, painted);
    EXPECT_EQ(painted, (std::vector<std::uint8_t>{5, 5, 5, 5, 5, 5, 0, 4, 4}));
}

// The captures of every byte after `item`, in a session reading the text as `dialect`.
std::vector<std::string> captures_after(std::uint8_t dialect, const std::string& item) {
    HighlightSession session(LanguageRegistry::global().find("sql"), dialect);
    const std::string head = "SELECT " + item;
    session.set_text(head + ", 2 FROM t;\nSELECT count(x), 'txt' FROM t WHERE a = 1;\n");
    session.reparse();
    std::vector<std::string> out;
    for (std::size_t at = head.size(); at < session.text().size(); ++at) {
        const auto captures = session.captures_at(at);
        out.push_back(captures.empty() ? "" : captures.back());
    }
    return out;
}

TEST(HighlightSession, ReadsEachEnginesQuotesAndEscapes) {
    namespace d = db::driver;
    struct Case {
        std::uint8_t dialect;
        std::string item;
        std::string plain;  // a plain item of the same kind
    };
    const Case cases[] = {
        {d::kDialectClickHouse, "`a\\`;b`", "`ab`"},
        {d::kDialectClickHouse, "'a\\';b'", "'ab'"},
        {d::kDialectMySql, "'a\\';b'", "'ab'"},
        {d::kDialectMySql, "\"a\\\";b\"", "'ab'"},
        {d::kDialectMySql, "`a``;b`", "`ab`"},
        {d::kDialectSqlServer, "[a'b]", "[ab]"},
        {d::kDialectSqlServer, "[a]]';b]", "[ab]"},
        {d::kDialectPostgres, "E'a\\';b'", "'ab'"},
        {d::kDialectPostgres, "$f$ it's; $f$", "$f$ab$f$"},
        {d::kDialectPostgres, "\"a\"\"';b\"", "\"ab\""},
        {d::kDialectSqlite, "[a'b]", "\"ab\""},
        {d::kDialectSqlite, "`a'b`", "\"ab\""},
        {d::kDialectSqlite, "\"a'b\"", "\"ab\""},
        {d::kDialectSqlite, "'a'';b'", "'ab'"},
        {d::kDialectDuckDb, "\"a';b\"", "\"ab\""},
        {d::kDialectMySql, "# it's\n", "-- ab\n"},
        {d::kDialectPostgres, "/* a /* b */ it's */", "/* ab */"},
        {d::kDialectSqlServer, "-- it's\r", "/* ab */"},
    };
    for (const auto& c : cases) {
        const auto plain = captures_after(c.dialect, c.plain);
        EXPECT_EQ(captures_after(c.dialect, c.item), plain) << c.item;
        // The plain reading colours the next statement's keywords and string.
        ASSERT_GT(plain.size(), 12U);
        EXPECT_EQ(plain[12], "keyword") << c.plain;
    }
}

// A `#` comment right after a minus stays apart from it: the minus reads as it does before spaces.
TEST(HighlightSession, AMinusBeforeALineCommentStaysCode) {
    namespace d = db::driver;
    const auto minus_and_after = [](const std::string& text) {
        HighlightSession session(LanguageRegistry::global().find("sql"), d::kDialectMySql);
        session.set_text(text);
        session.reparse();
        std::vector<std::vector<std::string>> out;
        out.push_back(session.captures_at(text.find('-')));
        out.push_back(session.captures_at(text.find('2')));
        return out;
    };
    const auto plain = minus_and_after("SELECT 1-     \n2;\n");
    for (const std::string text : {"SELECT 1-#x\n2;\n", "SELECT 1-#xyzw\n2;\n"})
        EXPECT_EQ(minus_and_after(text)[0], plain[0]) << text;
}

// The MySQL family runs the body of an executable comment, so it is coloured as code there; a
// plain block comment, and the same text on any other engine, stays a comment.
TEST(HighlightSession, ColoursAnExecutableCommentsBodyAsCodeOnTheMySqlFamily) {
    namespace d = db::driver;
    struct Case {
        std::uint8_t dialect;
        std::string text;
        bool code;
    };
    const Case cases[] = {
        {d::kDialectMySql, "SELECT 1 /*! , count(x) FROM t */;\n", true},
        {d::kDialectMySql, "SELECT 1 /*!50100 , count(x) FROM t */;\n", true},
        {d::kDialectMySql, "SELECT 1 /*M!100100 , count(x) FROM t */;\n", true},
        {d::kDialectMySql, "SELECT 1 /*!, count(x) FROM t*/;\n", true},
        {d::kDialectMySql, "SELECT 1 /* , count(x) FROM t */;\n", false},
        {d::kDialectPostgres, "SELECT 1 /*! , count(x) FROM t */;\n", false},
        {d::kDialectSqlite, "SELECT 1 /*!50100 , count(x) FROM t */;\n", false},
        {d::kDialectDuckDb, "SELECT 1 /*! , count(x) FROM t */;\n", false},
        {d::kDialectClickHouse, "SELECT 1 /*! , count(x) FROM t */;\n", false},
        {d::kDialectSqlServer, "SELECT 1 /*! , count(x) FROM t */;\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HighlightSession session(LanguageRegistry::global().find("sql"), c.dialect);
        session.set_text(c.text);
        session.reparse();
        const auto last_capture = [&](std::string_view word) {
            const auto captures = session.captures_at(c.text.find(word));
            return captures.empty() ? std::string() : captures.back();
        };
        EXPECT_EQ(last_capture("count"), c.code ? "function.call" : "comment");
        EXPECT_EQ(last_capture("FROM"), c.code ? "keyword" : "comment");
        // The statement after the comment reads as code either way.
        EXPECT_EQ(last_capture("SELECT"), "keyword");
    }
}

TEST(HighlightSession, ColoursAFunctionsDollarQuotedBody) {
    const std::string text =
        "CREATE FUNCTION f() RETURNS int AS $$ BEGIN SELECT count(x) FROM t; RETURN 1; END; $$ "
        "LANGUAGE plpgsql;\nSELECT 1;\n";
    HighlightSession session(LanguageRegistry::global().find("sql"), db::driver::kDialectPostgres);
    session.set_text(text);
    session.reparse();
    const auto last_capture = [&](std::string_view word) {
        const auto captures = session.captures_at(text.find(word));
        return captures.empty() ? std::string() : captures.back();
    };
    EXPECT_EQ(last_capture("BEGIN"), "keyword");
    EXPECT_EQ(last_capture("SELECT"), "keyword");
    EXPECT_EQ(last_capture("count"), "function.call");
    EXPECT_EQ(last_capture("FROM"), "keyword");
}

// The grammar knows only a trigger that ends EXECUTE FUNCTION f(): its error recovery took a
// BEGIN ... END body whole, so the statements inside lost their colours, and how much it took
// depended on where the chunk holding the trigger started. One DELIMITER line at the top holds for
// every chunk after it.
TEST(HighlightSession, ColoursEveryTriggersBeginBodyAsItsStatements) {
    const auto sql = LanguageRegistry::global().find("sql");
    const struct {
        const char* name;
        std::uint8_t dialect;
        std::string top;     // what the script starts with
        std::string before;  // what opens a trigger, the rest of the script a statement a time
        std::string head;
        std::string after;
        std::string end;  // of the statements between the triggers
    } dialects[] = {
        {"sqlite", db::driver::kDialectSqlite, "", "", "CREATE TRIGGER IF NOT EXISTS", ";\n", ";"},
        {"mysql", db::driver::kDialectMySql, "", "DELIMITER //\n",
         "CREATE DEFINER = CURRENT_USER TRIGGER", "//\nDELIMITER ;\n", ";"},
        {"mysql, one DELIMITER line", db::driver::kDialectMySql, "DELIMITER //\n", "",
         "CREATE TRIGGER", "//\n", "//"},
    };
    // Each word of a trigger and what it shows as.
    const std::pair<std::string_view, std::string_view> words[] = {
        {"TRIGGER", "keyword"}, {"audit", "type"},   {"AFTER", "keyword"}, {"INSERT ON", "keyword"},
        {"items", "type"},      {"EACH", "keyword"}, {"BEGIN", "keyword"}, {"UPDATE", "keyword"},
        {"stock", "type"},      {"SET", "keyword"},  {"'new'", "string"},  {"NEW.id", "type"},
        {"log", "type"},        {"42", "number"},    {"END", "keyword"},
    };
    for (const auto& d : dialects) {
        SCOPED_TRACE(d.name);
        std::string script = d.top;
        std::vector<std::size_t> triggers;
        // Enough statements between the triggers that some start a chunk and some do not.
        for (int i = 0; i < 120; ++i) {
            for (int k = 0; k < i % 7; ++k)
                script +=
                    "SELECT a, 'b' FROM t" + std::to_string(k) + " WHERE c = 1" + d.end + "\n";
            script += d.before;
            triggers.push_back(script.size());
            script += d.head +
                      " audit AFTER INSERT ON items FOR EACH ROW BEGIN UPDATE stock SET state = "
                      "'new' WHERE id = NEW.id; INSERT INTO log VALUES (42); END" +
                      d.after;
        }
        HighlightSession session(sql, d.dialect);
        session.set_text(script);
        session.reparse();
        ASSERT_GT(session.chunk_count(), 4U);
        const auto one =
            script.substr(triggers[0], script.find(d.after, triggers[0]) - triggers[0]);
        for (const auto at : triggers) {
            SCOPED_TRACE("trigger at " + std::to_string(at));
            for (const auto& [word, capture] : words) {
                const auto captures = session.captures_at(at + one.find(word));
                EXPECT_EQ(captures.empty() ? "" : captures.back(), capture) << word;
            }
            for (std::size_t k = 0; k < one.size(); ++k)
                ASSERT_EQ(session.captures_at(at + k), session.captures_at(triggers[0] + k))
                    << "byte " << k << " of " << one;
        }
    }
}

// The MySQL family's procedures, functions and events between DELIMITER lines: each body is
// coloured byte for byte as the same body of a trigger, labelled or not, wherever its chunk
// starts, its compound statements' words (DECLARE, IF ... END IF) as keywords; the DELIMITER
// lines show their word as a keyword and their delimiter, and every statement's delimiter, of
// one byte or two, shows whole.
TEST(HighlightSession, ColoursEveryRoutinesBeginBodyAsATriggersBody) {
    const auto sql = LanguageRegistry::global().find("sql");
    const std::string body =
        "BEGIN\n  DECLARE x INT DEFAULT 0;\n  IF n > 0 THEN\n    SET x = 'a;b';\n  END IF;\n"
        "  UPDATE stock SET state = 'new' WHERE id = x;\nEND";
    const std::pair<std::string, std::string> kinds[] = {
        {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\n", ""},
        {"CREATE DEFINER=`root`@`%` PROCEDURE `p`(IN n INT)\n", ""},
        {"CREATE FUNCTION f(n INT) RETURNS INT DETERMINISTIC\n", ""},
        {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO\n", ""},
        {"CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\n", "body"},
        {"CREATE PROCEDURE p(IN n INT) SQL SECURITY INVOKER\n", "body"},
    };
    std::string script;
    std::vector<std::size_t> bodies;
    std::vector<std::size_t> lines;  // where each DELIMITER line starts
    std::vector<std::string> delimiters;
    for (int i = 0; i < 120; ++i) {
        for (int k = 0; k < i % 7; ++k)
            script += "SELECT a, 'b' FROM t" + std::to_string(k) + " WHERE c = 1;\n";
        const std::string delimiter = i % 3 == 0 ? "//" : i % 3 == 1 ? "$$" : ";;";
        const auto& [head, label] = kinds[static_cast<std::size_t>(i) % std::size(kinds)];
        lines.push_back(script.size());
        delimiters.push_back(delimiter);
        script += "DELIMITER " + delimiter + "\n" + head + (label.empty() ? "" : label + ": ");
        bodies.push_back(script.size());
        script += body + (label.empty() ? "" : " " + label) + delimiter + "\n";
        lines.push_back(script.size());
        delimiters.push_back(";");
        script += "DELIMITER ;\n";
    }
    HighlightSession session(sql, db::driver::kDialectMySql);
    session.set_text(script);
    session.reparse();
    ASSERT_GT(session.chunk_count(), 4U);
    const auto top = [&](std::size_t at) {
        const auto captures = session.captures_at(at);
        return captures.empty() ? std::string() : captures.back();
    };
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        SCOPED_TRACE("body at " + std::to_string(bodies[b]));
        for (std::size_t k = 0; k < body.size(); ++k)
            ASSERT_EQ(session.captures_at(bodies[b] + k), session.captures_at(bodies[0] + k))
                << "byte " << k << " of " << body;
        // The compound statements' words, which the grammar has no rules for.
        EXPECT_EQ(top(bodies[b] + body.size() - 3), "keyword") << "the body's END";
        for (const std::string_view word : {"DECLARE", "IF n", "END IF", "IF;"})
            for (std::size_t k = 0; k < word.size(); ++k)
                if (word[k] != ' ' && word[k] != ';' && (word != "IF n" || k < 2)) {
                    EXPECT_EQ(top(bodies[b] + body.find(word) + k), "keyword") << word;
                }
    }
    for (std::size_t l = 0; l < lines.size(); ++l) {
        SCOPED_TRACE("DELIMITER line at " + std::to_string(lines[l]));
        for (std::size_t k = 0; k < 9; ++k) ASSERT_EQ(top(lines[l] + k), "keyword");
        for (std::size_t k = 0; k < delimiters[l].size(); ++k)
            EXPECT_EQ(top(lines[l] + 10 + k), "punctuation.delimiter");
    }
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        const std::size_t end = script.find(delimiters[2 * b] + "\n", bodies[b] + body.size());
        EXPECT_EQ(top(end), "punctuation.delimiter");
        EXPECT_EQ(top(end + 1), "punctuation.delimiter") << "the delimiter's second byte";
    }
}

// A function spelled as a compound statement's word (IF, REPEAT) is a call in a routine's body as
// outside it; the loop of that name stays a keyword.
TEST(HighlightSession, AFunctionNamedAsACompoundWordIsACallInABody) {
    const auto sql = LanguageRegistry::global().find("sql");
    const std::string calls = "SELECT IF(n > 0, 1, 2), REPEAT('a', 3), LEFT('ab', 1);";
    const std::string text =
        "SELECT 1;\nDELIMITER $$\nCREATE PROCEDURE p(IN n INT) BEGIN " + calls +
        " REPEAT SET n = n - 1; UNTIL n < 0 END REPEAT; END$$\nDELIMITER ;\n" + calls + "\n";
    HighlightSession session(sql, db::driver::kDialectMySql);
    session.set_text(text);
    session.reparse();
    const auto top = [&](std::size_t at) {
        const auto captures = session.captures_at(at);
        return captures.empty() ? std::string() : captures.back();
    };
    const std::size_t in_body = text.find(calls);
    const std::size_t outside = text.rfind(calls);
    for (const std::string word : {"IF", "REPEAT", "LEFT"}) {
        SCOPED_TRACE(word);
        const std::size_t at = calls.find(word + "(");
        EXPECT_EQ(top(outside + at), "function.call");
        EXPECT_EQ(top(in_body + at), top(outside + at));
    }
    const std::size_t loop = text.find("REPEAT SET");
    EXPECT_EQ(top(loop), "keyword");
    EXPECT_EQ(top(text.find("END REPEAT") + 4), "keyword");
}

// A DELIMITER line inside a comment or a string is no command: the chunks after it read their
// statements with the delimiter in effect, as where the line is spelled otherwise.
TEST(HighlightSession, ADelimiterLineInACommentOrStringSetsNothing) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string statements;
    for (int i = 0; i < 400; ++i)
        statements += "SELECT a, 'b' FROM t" + std::to_string(i) + " WHERE c = 1$$\n";
    for (const char* around : {"/* a note\n%\n*/\n", "SELECT 'a\n%\nb'$$\n", "SELECT `a\n%\nb`$$\n",
                               "SELECT \"a\n%\nb\"$$\n"}) {
        SCOPED_TRACE(around);
        const auto painted = [&](std::string_view line) {
            std::string script =
                "DELIMITER $$\n" + statements.substr(0, 4500) + around + statements.substr(4500);
            script.replace(script.find('%'), 1, line);
            HighlightSession session(sql, db::driver::kDialectMySql);
            session.set_text(script);
            session.reparse();
            EXPECT_GT(session.chunk_count(), 2U);
            return paint_all(session);
        };
        EXPECT_EQ(painted("DELIMITER ;"), painted("DELIMITEX ;"));
    }
}

// The delimiter a DELIMITER line sets holds for the chunks after it: an edit of that line, or
// its removal and retyping, repaints them as a fresh parse of the text paints them. The line
// stands at the top, or closes a chunk of its own (ending where it does under either delimiter).
TEST(HighlightSession, DelimiterLineEditsRepaintTheChunksAfterThem) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string triggers;
    for (int i = 0; i < 120; ++i) {
        for (int k = 0; k < i % 7; ++k)
            triggers += "SELECT a, 'b' FROM t" + std::to_string(k) + " WHERE c = 1//\n";
        triggers +=
            "CREATE TRIGGER audit AFTER INSERT ON items FOR EACH ROW BEGIN UPDATE stock "
            "SET state = 'new' WHERE id = NEW.id; INSERT INTO log VALUES (42); END//\n";
    }
    // 108 statements of 38 bytes reach the 4 KB a chunk is cut after.
    std::string first_chunk;
    for (int i = 0; i < 108; ++i)
        first_chunk += "SELECT a, 'b' FROM t" + std::to_string(100 + i) + " WHERE c = 12;\n";
    const std::string line = "DELIMITER //\n";
    for (const auto& before : {std::string(), first_chunk}) {
        SCOPED_TRACE(before.empty() ? "at the top" : "after a chunk");
        HighlightSession session(sql, db::driver::kDialectMySql);
        session.set_text(before + line + triggers);
        session.reparse();
        ASSERT_GT(session.chunk_count(), 4U);
        const auto fresh_paint = [&] {
            HighlightSession fresh(sql, db::driver::kDialectMySql);
            fresh.set_text(session.text());
            fresh.reparse();
            return paint_all(fresh);
        };
        const std::size_t at = before.size();
        const struct {
            const char* name;
            std::function<void()> edit;
        } steps[] = {
            {"its delimiter changed",
             [&] { session.erase(at + 10, 2), session.insert(at + 10, "$$"); }},
            {"its delimiter changed back",
             [&] { session.erase(at + 10, 2), session.insert(at + 10, "//"); }},
            {"the line removed", [&] { session.erase(at, line.size()); }},
            {"the line typed back a key at a time",
             [&] {
                 for (std::size_t k = 0; k < line.size(); ++k) {
                     session.insert(at + k, line.substr(k, 1));
                     session.reparse();
                 }
             }},
            {"a statement typed before it on its line", [&] { session.insert(at, "SELECT 1; "); }},
            {"the line break put back", [&] { session.insert(at + 10, "\n"); }},
            // The word made whole again by an edit that does not hold it.
            {"a letter of the word erased", [&] { session.erase(at + 12, 1); }},
            {"the letter put back", [&] { session.insert(at + 12, "E"); }},
            {"a line break put inside the word", [&] { session.insert(at + 16, "\n"); }},
            {"the line break taken out", [&] { session.erase(at + 16, 1); }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.edit();
            session.reparse();
            ASSERT_EQ(paint_all(session), fresh_paint());
        }
    }
}

// A comment or a string opened or closed far above a DELIMITER line hides or shows that line,
// though the edit's own line names no DELIMITER: the chunks after it paint as a fresh parse does.
TEST(HighlightSession, AFarCommentOrQuoteEditHidingADelimiterLineRepaintsAfterIt) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string head;
    for (int i = 0; i < 300; ++i)
        head += "SELECT a, 'b' FROM t" + std::to_string(i) + " WHERE c = 1;\n";
    std::string tail;
    for (int i = 0; i < 300; ++i)
        tail += "SELECT a, 'b' FROM u" + std::to_string(i) + " WHERE c = 1$$ ;\n";
    // The line, then where the comment or the string opened above it ends.
    const std::string line = "DELIMITER $$\n-- */\n";
    const std::string quoted = "DELIMITER $$\n-- '\n";
    const struct {
        const char* name;
        std::string text;
        std::string erased;    // at its first place, where not empty
        std::string inserted;  // before "SELECT 7;", where not empty
    } cases[] = {
        {"a far comment closed", "/*\n" + head + line + tail, "/*", ""},
        {"a far comment opened", "SELECT 7;\n" + head + line + tail, "", "/* "},
        {"a far string opened", "SELECT 7;\n" + head + quoted + tail, "", "'"},
        {"a far string closed", "SELECT '7;\n" + head + quoted + tail, "'7", ""},
        {"a comment closed just above", head + "/*\n" + line + tail, "/*", ""},
        // Below the line nothing it reads changes, and the lines after the edit still move.
        {"a string opened below the line", head + line + tail + "SELECT 7;\n" + head, "", "'"},
        {"a comment opened below the line", head + line + tail + "SELECT 7;\n" + head, "", "/* "},
        {"a comment closed below the line", head + line + "/*\n" + tail + "*/ SELECT 1$$\n" + tail,
         "/*", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(sql, db::driver::kDialectMySql);
        session.set_text(c.text);
        session.reparse();
        paint_all(session);
        ASSERT_GT(session.chunk_count(), 3U);
        if (!c.erased.empty()) session.erase(session.text().find(c.erased), c.erased.size());
        if (!c.inserted.empty()) session.insert(session.text().find("SELECT 7;"), c.inserted);
        session.reparse();
        HighlightSession fresh(sql, db::driver::kDialectMySql);
        fresh.set_text(session.text());
        fresh.reparse();
        EXPECT_TRUE(paint_all(session) == paint_all(fresh));
    }
}

// A labelled body's END label is looked for up to its own END: one ending without its label
// takes no later statement's block's, and blocks and CASE inside it are passed over.
TEST(BodyHeaders, FindTheEndLabelOnlyAtTheBodysOwnEnd) {
    const struct {
        std::string text;
        std::string end_label;  // of the first header, empty where none
    } cases[] = {
        {"CREATE PROCEDURE p() lbl: BEGIN SELECT 1; END;\n"
         "CREATE PROCEDURE q() BEGIN lbl: BEGIN SELECT 2; END lbl; END;",
         ""},
        {"CREATE PROCEDURE p() lbl: BEGIN BEGIN SELECT 1; END; SELECT CASE WHEN x.end THEN 2 END;"
         " CASE n WHEN 1 THEN SELECT 3; END CASE; IF n THEN SELECT 4; END IF; END lbl;",
         "lbl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto headers = body_headers(c.text, true);
        ASSERT_FALSE(headers.empty());
        const auto& h = headers.front();
        EXPECT_EQ(c.text.substr(h.end, h.body - h.end), "lbl: ");
        EXPECT_EQ(c.text.substr(h.end_label, h.end_label_end - h.end_label), c.end_label);
    }
}

// Only a statement that starts as a trigger (or, in the MySQL family, a procedure, function or
// event) has a header, and it ends at its body's BEGIN, or the label before it: TRIGGER and BEGIN
// as names elsewhere, or a column named begin, are no header's.
TEST(BodyHeaders, StartOnlyWhereAStatementCreatesABodyOfItsOwn) {
    const struct {
        bool mysql;
        std::string text;
        std::string header;       // empty where there is none
        std::string label{};      // its body's, up to the BEGIN
        std::string end_label{};  // after the body's END
    } cases[] = {
        {false, "CREATE TRIGGER t AFTER INSERT ON x BEGIN SELECT 1; END;",
         "CREATE TRIGGER t AFTER INSERT ON x "},
        {false, "create temporary trigger t after insert on x begin select 1; end;",
         "create temporary trigger t after insert on x "},
        {false, "CREATE TEMP TRIGGER \"on\" AFTER INSERT ON \"x y\" BEGIN SELECT 1; END;",
         "CREATE TEMP TRIGGER \"on\" AFTER INSERT ON \"x y\" "},
        {false, "CREATE TRIGGER t AFTER UPDATE OF begin ON x BEGIN SELECT 1; END;",
         "CREATE TRIGGER t AFTER UPDATE OF begin ON x "},
        {false, "CREATE TRIGGER t AFTER UPDATE ON x WHEN new.begin > 0 BEGIN SELECT 1; END;",
         "CREATE TRIGGER t AFTER UPDATE ON x WHEN new.begin > 0 "},
        {false, "CREATE VIEW v AS SELECT trigger, begin FROM t;", ""},
        {false, "SELECT trigger, begin FROM t;", ""},
        {false, "CREATE TABLE trigger (begin int, on_x int);", ""},
        {false, "CREATE DEFINER = CURRENT_USER TRIGGER t AFTER INSERT ON x BEGIN SELECT 1; END;",
         ""},
        {true,
         "CREATE DEFINER = 'u'@'h' TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET @a = 1; END",
         "CREATE DEFINER = 'u'@'h' TRIGGER t BEFORE INSERT ON x FOR EACH ROW "},
        {true,
         "CREATE OR REPLACE TRIGGER t BEFORE INSERT ON db.x FOR EACH ROW FOLLOWS db.o BEGIN END",
         "CREATE OR REPLACE TRIGGER t BEFORE INSERT ON db.x FOR EACH ROW FOLLOWS db.o "},
        {true, "CREATE DEFINER = u@localhost PROCEDURE trigger() BEGIN SELECT 1; END",
         "CREATE DEFINER = u@localhost PROCEDURE trigger() "},
        {true, "CREATE PROCEDURE begin(IN n INT) COMMENT 'x' SQL SECURITY INVOKER BEGIN END",
         "CREATE PROCEDURE begin(IN n INT) COMMENT 'x' SQL SECURITY INVOKER "},
        {true,
         "CREATE FUNCTION IF NOT EXISTS f(a INT) RETURNS VARCHAR(9) DETERMINISTIC BEGIN RETURN "
         "'a'; END",
         "CREATE FUNCTION IF NOT EXISTS f(a INT) RETURNS VARCHAR(9) DETERMINISTIC "},
        {true, "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t; END",
         "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO "},
        {true, "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW body: BEGIN END body",
         "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW ", "body: ", "body"},
        {true,
         "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW PRECEDES o b: BEGIN IF 1 THEN SET @a = "
         "1; END IF; END B;",
         "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW PRECEDES o ", "b: ", "B"},
        {true, "CREATE PROCEDURE p() outer_block : BEGIN inner: BEGIN END inner; END outer_block",
         "CREATE PROCEDURE p() ", "outer_block : ", "outer_block"},
        {true, "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO l: BEGIN END",
         "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO ", "l: "},
        {true, "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a := 1", ""},
        {true,
         "CREATE FUNCTION f() RETURNS VARCHAR(9) CHARACTER SET utf8mb4 READS SQL DATA BEGIN "
         "RETURN 'a'; END",
         "CREATE FUNCTION f() RETURNS VARCHAR(9) CHARACTER SET utf8mb4 READS SQL DATA "},
        {true, "CREATE PROCEDURE p() SELECT begin FROM t", ""},
        {true, "CREATE PROCEDURE p() SET @begin = 1", ""},
        {true, "CREATE FUNCTION f() RETURNS INT RETURN (SELECT begin FROM t)", ""},
        {true, "CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO UPDATE t SET begin = 1", ""},
        {true, "CREATE VIEW v AS SELECT 1 AS begin", ""},
        {false, "CREATE PROCEDURE p() BEGIN END", ""},
        {true, "CREATE TRIGGER t BEFORE UPDATE ON x FOR EACH ROW SET NEW.begin = 1;", ""},
        {true, "CREATE TRIGGER t BEFORE UPDATE ON x FOR EACH ROW UPDATE y SET begin = 1;", ""},
        {true, "CREATE TEMP TRIGGER t AFTER INSERT ON x FOR EACH ROW BEGIN END", ""},
        {true, "CREATE VIEW v AS SELECT `trigger`, begin FROM t;", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto headers = body_headers(c.text, c.mysql);
        if (c.header.empty()) {
            EXPECT_TRUE(headers.empty());
            continue;
        }
        ASSERT_EQ(headers.size(), 1u);
        const auto& h = headers[0];
        EXPECT_EQ(c.text.substr(h.start, h.end - h.start), c.header);
        EXPECT_EQ(c.text.substr(h.end, h.body - h.end), c.label);
        EXPECT_TRUE(same_word(c.text.substr(h.body, 5), "BEGIN"));
        EXPECT_EQ(c.text.substr(h.end_label, h.end_label_end - h.end_label), c.end_label);
    }
}

// TRIGGER and BEGIN as names, in a script without triggers, colour as any name: as a dialect
// without trigger headers paints them. A column named begin ends no trigger header.
TEST(HighlightSession, TriggerAndBeginAsNamesColourAsNames) {
    const auto sql = LanguageRegistry::global().find("sql");
    const std::string plain =
        "CREATE VIEW v AS SELECT trigger, begin FROM t;\nSELECT trigger, begin FROM t;\n"
        "CREATE TABLE w (begin int, trigger int);\nUPDATE t SET begin = 1 WHERE trigger = 2;\n";
    for (const auto dialect : {db::driver::kDialectSqlite, db::driver::kDialectMySql}) {
        SCOPED_TRACE(int(dialect));
        const auto painted = [&](std::uint8_t as, const std::string& text) {
            HighlightSession session(sql, as);
            session.set_text(text);
            session.reparse();
            return paint_all(session);
        };
        EXPECT_EQ(painted(dialect, plain), painted(db::driver::kDialectPostgres, plain));
    }
    // From its ON on, a trigger on a column named begin colours as one on a column named a.
    const auto from_on = [&](const std::string& column) {
        const std::string text = "CREATE TRIGGER t AFTER UPDATE OF " + column +
                                 " ON items BEGIN UPDATE stock SET a = 'z'; END;\n";
        HighlightSession session(sql, db::driver::kDialectSqlite);
        session.set_text(text);
        session.reparse();
        const auto styles = paint_all(session);
        return std::vector<std::uint8_t>(styles.begin() + text.find(" ON "), styles.end());
    };
    EXPECT_EQ(from_on("begin"), from_on("a"));
    const std::string text =
        "CREATE TRIGGER t AFTER UPDATE OF begin ON items BEGIN UPDATE stock SET a = 'z'; END;\n";
    HighlightSession session(sql, db::driver::kDialectSqlite);
    session.set_text(text);
    session.reparse();
    const auto last_capture = [&](std::string_view word) {
        const auto captures = session.captures_at(text.find(word));
        return captures.empty() ? std::string() : captures.back();
    };
    EXPECT_EQ(last_capture("items"), "type");
    EXPECT_EQ(last_capture("BEGIN"), "keyword");
    EXPECT_EQ(last_capture("stock"), "type");
    EXPECT_EQ(last_capture("'z'"), "string");
}

// A trigger typed a key at a time into a script, then its name and BEGIN edited: after each
// reparse the session paints what a fresh parse of the text paints, and so does the paint ahead
// of the first parse.
TEST(HighlightSession, TriggerEditsPaintWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    const struct {
        const char* name;
        std::uint8_t dialect;
        std::string trigger;
    } dialects[] = {
        {"sqlite", db::driver::kDialectSqlite,
         "CREATE TRIGGER tr AFTER UPDATE OF v ON t WHEN (NEW.v > 1)\nBEGIN\n  INSERT INTO log "
         "VALUES ('x;y');\nEND;\n"},
        {"mysql", db::driver::kDialectMySql,
         "DELIMITER //\nCREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.v = 'a;b'; "
         "END//\nDELIMITER ;\n"},
        {"mysql, labelled", db::driver::kDialectMySql,
         "DELIMITER //\nCREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW body: BEGIN SET NEW.v = "
         "'a;b'; END body//\nDELIMITER ;\n"},
        {"mysql procedure", db::driver::kDialectMySql,
         "DELIMITER $$\nCREATE PROCEDURE tr (IN n INT)\nBEGIN\n  DECLARE x INT;\n  IF n > 0 THEN "
         "SET x = 'a;b'; END IF;\nEND$$\nDELIMITER ;\n"},
        {"mysql event", db::driver::kDialectMySql,
         "DELIMITER ;;\nCREATE EVENT tr ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM t WHERE v = "
         "'a;b'; END;;\nDELIMITER ;\n"},
    };
    const auto fresh_paint = [&](std::uint8_t dialect, const std::string& text) {
        HighlightSession fresh(sql, dialect);
        fresh.set_text(text);
        fresh.reparse();
        return paint_all(fresh);
    };
    for (const auto& d : dialects) {
        SCOPED_TRACE(d.name);
        std::string script;
        for (int i = 0; i < 150; ++i)
            script += "SELECT a, 'b' FROM t" + std::to_string(i) + " WHERE c = 1;\n";
        HighlightSession session(sql, d.dialect);
        session.set_text(script);
        session.reparse();
        const std::size_t at = script.find("SELECT a, 'b' FROM t75 ");
        for (std::size_t k = 0; k < d.trigger.size(); ++k) {
            session.insert(at + k, d.trigger.substr(k, 1));
            session.reparse();
            if (k % 7 == 0 || k + 1 == d.trigger.size()) {
                ASSERT_EQ(paint_all(session), fresh_paint(d.dialect, session.text()))
                    << "typed " << d.trigger.substr(0, k + 1);
            }
        }
        const auto edit = [&](std::string_view word, std::string_view by) {
            const auto where = session.text().find(word, at);
            session.erase(where, word.size());
            session.insert(where, by);
            session.reparse();
        };
        edit("tr ", "renamed ");
        EXPECT_EQ(paint_all(session), fresh_paint(d.dialect, session.text())) << "renamed";
        // Without its BEGIN the trigger is no SQL, read otherwise where chunks end otherwise;
        // given it back, it reads as a fresh parse reads it.
        edit("BEGIN", "BEGUN");
        edit("BEGUN", "BEGIN");
        EXPECT_EQ(paint_all(session), fresh_paint(d.dialect, session.text())) << "BEGIN again";
        HighlightSession ahead(sql, d.dialect);
        ahead.set_text(session.text());
        const ByteSpan all{0, session.text().size()};
        std::vector<std::uint8_t> capture_styles(sql->capture_names.size());
        for (std::size_t i = 0; i < capture_styles.size(); ++i)
            capture_styles[i] = static_cast<std::uint8_t>(i % 250 + 1);
        std::vector<std::vector<std::uint8_t>> styles;
        ahead.paint_ahead(std::span(&all, 1), 0, capture_styles, styles);
        ahead.reparse();
        std::vector<std::uint8_t> parsed(all.end);
        ahead.paint(all, capture_styles, parsed);
        EXPECT_EQ(styles[0], parsed);
    }
}

// PostgreSQL's triggers end EXECUTE FUNCTION and keep the grammar's own reading.
TEST(HighlightSession, ColoursAPostgresTriggerAsTheGrammarReadsIt) {
    const std::string text =
        "CREATE TRIGGER audit AFTER INSERT ON items FOR EACH ROW EXECUTE FUNCTION log_it();\n"
        "SELECT 'begin';\n";
    HighlightSession session(LanguageRegistry::global().find("sql"), db::driver::kDialectPostgres);
    session.set_text(text);
    session.reparse();
    EXPECT_EQ(top_capture(session, "audit"), "type");
    EXPECT_EQ(top_capture(session, "EXECUTE"), "keyword");
    EXPECT_EQ(top_capture(session, "log_it"), "type");
    EXPECT_EQ(top_capture(session, "'begin'"), "string");
}

std::vector<std::vector<std::string>> all_captures(const HighlightSession& session) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t at = 0; at < session.text().size(); ++at)
        out.push_back(session.captures_at(at));
    return out;
}

// What a session that parses `text` at once paints.
std::vector<std::vector<std::string>> fresh_captures(const SharedLanguage& sql,
                                                     std::uint8_t dialect,
                                                     const std::string& text) {
    HighlightSession fresh(sql, dialect);
    fresh.set_text(text);
    fresh.reparse();
    return all_captures(fresh);
}

TEST(HighlightSession, AnEditThatTurnsAQuoteIntoAnEscapePaintsWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    const std::string plain = "SELECT `a` AS x, 'y';\nSELECT count(x) FROM t;\n";
    HighlightSession session(sql, db::driver::kDialectClickHouse);
    session.set_text(plain);
    session.reparse();
    // `a\` AS x, ... : the backquote is escaped and the name runs on to the end.
    session.insert(plain.find('`') + 2, "\\");
    session.reparse();
    EXPECT_EQ(all_captures(session),
              fresh_captures(sql, db::driver::kDialectClickHouse, session.text()));
    session.erase(plain.find('`') + 2, 1);
    session.reparse();
    EXPECT_EQ(session.text(), plain);
    EXPECT_EQ(all_captures(session), fresh_captures(sql, db::driver::kDialectClickHouse, plain));
}

// Typing the mark that makes a block comment run, and taking it out again, paints what a fresh
// parse paints, on the lines after the edit too.
TEST(HighlightSession, AnEditThatMakesACommentRunPaintsWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    const std::string plain = "SELECT 1 /*\n, count(x) FROM t\n*/;\nSELECT 'y' FROM t;\n";
    for (const std::string mark : {"!", "!50100", "M!100100"}) {
        SCOPED_TRACE(mark);
        HighlightSession session(sql, db::driver::kDialectMySql);
        session.set_text(plain);
        session.reparse();
        session.insert(plain.find("/*") + 2, mark);
        session.reparse();
        EXPECT_EQ(all_captures(session),
                  fresh_captures(sql, db::driver::kDialectMySql, session.text()));
        session.erase(plain.find("/*") + 2, mark.size());
        session.reparse();
        EXPECT_EQ(session.text(), plain);
        EXPECT_EQ(all_captures(session), fresh_captures(sql, db::driver::kDialectMySql, plain));
    }
}

// A megabyte of text that is no SQL, however it is cut into lines, is parsed without the parser
// giving up on the process, and the text stays as it came.
TEST(HighlightSession, AMegabyteOfJunkIsParsedAndKeptWhole) {
    const auto sql = LanguageRegistry::global().find("sql");
    const auto repeated = [](std::string_view piece) {
        std::string text;
        while (text.size() < (1u << 20)) text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"words on lines", repeated("junk text here\n")},
        {"one long line", repeated("junk ")},
        {"brackets", repeated("((")},
        {"subqueries opened", repeated("SELECT (")},
        {"calls opened", repeated("a(")},
        {"comments", repeated("/**/")},
        {"symbols", repeated("#@!%^&*~`|<>?\\")},
        {"one letter", std::string(1u << 20, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(sql);
        session.set_text(c.text);
        session.reparse();
        EXPECT_EQ(session.text(), c.text);
        session.insert(c.text.size() / 2, "SELECT 1;");
        session.reparse();
        EXPECT_EQ(session.text().size(), c.text.size() + 9);
        session.erase(c.text.size() / 2, 9);
        session.reparse();
        EXPECT_EQ(session.text(), c.text);
    }
}

// A stretch whose parse ran out of time is not parsed again on each key that leaves it as it
// was to the parser; a statement end typed into it, or halving it, is parsed, and the valid text
// beside it is styled.
TEST(HighlightSession, AStretchThatGaveUpIsParsedAgainOnlyWhenAnEditCouldChangeTheOutcome) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string junk;
    while (junk.size() < (1u << 20)) junk += "SELECT (";
    struct Case {
        const char* name;
        std::string before;
    };
    const Case cases[] = {{"junk alone", ""}, {"after a statement", "SELECT 1 FROM a;\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MySQL ends a statement inside brackets, as PostgreSQL does not.
        HighlightSession session(sql, db::driver::kDialectMySql);
        // Short enough that the junk runs out of it wherever this runs.
        session.set_parse_budget(50'000);
        session.set_text(c.before + junk);
        session.reparse();
        const auto at = c.before.size();
        ASSERT_TRUE(session.captures_at(at).empty()) << "the junk was parsed in the budget";
        if (!c.before.empty()) {
            EXPECT_EQ(top_capture(session, "FROM"), "keyword");
        }
        const auto parses = session.parse_count();
        for (int i = 0; i < 5; ++i) {
            session.erase(session.text().size() - 1, 1);
            session.reparse();
            session.erase(at + 1000, 1);
            session.reparse();
            session.insert(at + 2000, "x");
            session.reparse();
        }
        EXPECT_EQ(session.parse_count(), parses);

        session.insert(session.text().size(), ";\nSELECT 2 FROM b;");
        session.reparse();
        EXPECT_GT(session.parse_count(), parses);
        EXPECT_EQ(top_capture(session, "FROM b"), "keyword");

        // Halved, the parse may fit: tried again (a few bytes of it do).
        session.set_text(c.before + junk);
        session.reparse();
        ASSERT_TRUE(session.captures_at(at).empty());
        session.erase(at + 1000, junk.size() - 1000);
        session.reparse();
        EXPECT_EQ(top_capture(session, "SELECT (", 0), "keyword");
    }
}

// A session whose pass is no longer wanted (its text edited or its editor closed) stops parsing
// once told, though each statement of a script alone takes too few steps for the parser to look
// at the flag: a pass of short statements would otherwise go on to the end, one by one.
TEST(HighlightSession, AStoppedSessionParsesNoMore) {
    std::string script;
    for (int i = 0; script.size() < 64 * 1024; ++i)
        script += "SELECT 'row " + std::to_string(i) + "' FROM t;\n";
    const std::pair<const char*, bool> cases[] = {{"before its pass", false},
                                                  {"midway through a sliced pass", true}};
    for (const auto& [name, midway] : cases) {
        SCOPED_TRACE(name);
        HighlightSession session(LanguageRegistry::global().find("sql"));
        auto stop = std::make_shared<std::size_t>(0);
        session.set_cancellation(stop);
        session.set_text(script);
        if (midway) session.reparse_for(1);
        const auto parses = session.parse_count();
        *stop = 1;
        session.reparse();
        EXPECT_EQ(session.parse_count(), parses);
        EXPECT_TRUE(session.captures_at(script.rfind("FROM")).empty());
    }
}

// A paste, a cut, an undo or a deleted selection gives a stretch that gave up other text: it is
// parsed again, so valid text left by the edit is styled.
TEST(HighlightSession, AStretchThatGaveUpIsParsedAgainAfterAnEditBiggerThanAKeystroke) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string valid = "SELECT a";
    // Longer than half of what the parser is given.
    while (valid.size() < 100'000) valid += ", a";
    std::string junk;
    while (junk.size() < (1u << 20)) junk += "SELECT (";
    struct Case {
        const char* name;
        std::string before;
        std::size_t paste_at;  // where the junk is pasted into it, npos for none
        // Makes the text the valid statement through edits bigger than a keystroke.
        std::function<void(HighlightSession&)> edit;
    };
    constexpr auto kNoPaste = std::string::npos;
    const Case cases[] = {
        {"undo of pasted junk", valid, valid.size(),
         [&](HighlightSession& s) { s.erase(valid.size(), junk.size()); }},
        {"paste over the whole junk", junk, kNoPaste,
         [&](HighlightSession& s) {
             s.erase(0, s.text().size());
             s.insert(0, valid);
         }},
        {"cut of junk pasted into a statement", valid, 8,
         [&](HighlightSession& s) { s.erase(8, junk.size()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // PostgreSQL reads the junk and the statement before it as one statement.
        HighlightSession session(sql, db::driver::kDialectPostgres);
        session.set_text(c.before);
        if (c.paste_at != kNoPaste) {
            session.reparse();
            ASSERT_EQ(top_capture(session, "SELECT"), "keyword");
            session.insert(c.paste_at, junk);
        }
        // Short enough that the parse runs out of it wherever this runs, as the junk does of two
        // seconds.
        session.set_parse_budget(1'000);
        session.reparse();
        ASSERT_EQ(top_capture(session, "SELECT"), "") << "the junk was parsed in the budget";
        session.set_parse_budget(2'000'000);
        c.edit(session);
        session.reparse();
        ASSERT_EQ(session.text(), valid);
        EXPECT_EQ(top_capture(session, "SELECT"), "keyword") << "valid text left unstyled";
    }
}

// A statement longer than the parser is given keeps its tree while it is edited past what was
// parsed: only an edit within it, or a statement end, is parsed.
TEST(HighlightSession, AStatementPastTheParsedBoundIsParsedAgainOnlyWhenEditedWithinIt) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string text = "SELECT a";
    while (text.size() < (1u << 20)) text += ", a";
    HighlightSession session(sql, db::driver::kDialectMySql);
    session.set_text(text);
    session.reparse();
    EXPECT_EQ(top_capture(session, "SELECT"), "keyword");
    const auto parses = session.parse_count();
    for (int i = 0; i < 5; ++i) {
        session.erase(session.text().size() - 1, 1);
        session.reparse();
        session.insert(session.text().size(), "b");
        session.reparse();
    }
    EXPECT_EQ(session.parse_count(), parses);

    session.erase(0, 6);
    session.reparse();
    EXPECT_EQ(session.parse_count(), parses + 1);
    session.insert(0, "SELECT");
    session.reparse();
    EXPECT_EQ(top_capture(session, "SELECT"), "keyword");
    session.insert(session.text().size(), ";\nSELECT 2 FROM b;");
    session.reparse();
    EXPECT_EQ(top_capture(session, "FROM b"), "keyword");
}

// What shows ahead of the whole parse, from a parse cut short inside a long dollar-quoted string:
// its words are never painted as code the whole parse paints as a string.
TEST(HighlightSession, APaintAheadCutInsideADollarStringLeavesItsWordsPlain) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::vector<std::uint8_t> capture_styles(sql->capture_names.size());
    for (std::size_t i = 0; i < capture_styles.size(); ++i)
        capture_styles[i] = static_cast<std::uint8_t>(i + 1);
    std::string text = "SELECT $$start\n";
    for (int i = 0; i < 600; ++i) text += "select word from t where x;\n";
    text += "end$$;\n";
    HighlightSession session(sql);
    session.set_text(text);
    const ByteSpan shown[] = {{0, text.find('\n', 100) + 1}};
    std::vector<std::vector<std::uint8_t>> ahead;
    ASSERT_TRUE(session.paint_ahead(shown, 4096, capture_styles, ahead));
    session.reparse();
    const auto whole = paint_all(session);
    const auto body = text.find("select word");
    ASSERT_EQ(top_capture(session, "select word"), "string");
    for (std::size_t i = body; i < shown[0].end; ++i)
        EXPECT_TRUE(ahead[0][i] == 0 || ahead[0][i] == whole[i]) << "byte " << i;
    EXPECT_EQ(top_capture(session, "SELECT $$"), "keyword");
    EXPECT_EQ(ahead[0][0], whole[0]) << "the code before the string";
}

// Brackets opened past the bound are painted plain, so painting walks no deeper a tree; nesting
// within the bound is styled to its end.
TEST(HighlightSession, PaintsBracketsOpenedPastTheBoundPlain) {
    const auto sql = LanguageRegistry::global().find("sql");
    const std::vector<std::uint8_t> capture_styles(sql->capture_names.size(), 1);
    const std::string text(1u << 20, '(');
    HighlightSession session(sql);
    session.set_text(text);
    session.reparse();
    std::vector<std::uint8_t> styles(64 * 1024);
    session.paint({0, styles.size()}, capture_styles, styles);
    const auto bound = static_cast<std::ptrdiff_t>(HighlightSession::kDeepestBracket);
    EXPECT_EQ(std::count(styles.begin(), styles.begin() + bound, 0), 0);
    EXPECT_EQ(std::count(styles.begin() + bound, styles.end(), 1), 0);
    std::vector<std::vector<std::uint8_t>> ahead;
    const ByteSpan shown[] = {{0, styles.size()}};
    session.paint_ahead(shown, 0, capture_styles, ahead);
    EXPECT_EQ(ahead.front(), styles);

    std::string nested =
        "SELECT " + std::string(200, '(') + "x" + std::string(200, ')') + " FROM t;";
    session.set_text(nested);
    session.reparse();
    EXPECT_FALSE(session.captures_at(nested.find('x')).empty());
    EXPECT_FALSE(session.captures_at(nested.rfind(')')).empty());
    EXPECT_FALSE(session.captures_at(nested.find("FROM")).empty());
}

// Nesting of other kinds past the bound is painted plain as well: a JSON script's brackets, SQL's
// CASE ... END; within the bound it is styled to the outermost closer.
TEST(HighlightSession, PaintsNestingOfEveryKindPastTheBoundPlain) {
    const auto depth = HighlightSession::kDeepestBracket;
    const auto nested = [](std::string_view open, std::string_view inner, std::string_view close,
                           std::size_t levels) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += open;
        text += inner;
        for (std::size_t i = 0; i < levels; ++i) text += close;
        return text;
    };
    struct Case {
        const char* name;
        const char* language;
        std::string text;
        // The openers at a depth within the bound, at one past it, and the outermost closer.
        std::size_t inside, past, outer_closer;
        std::string style, closer_style;
    };
    const std::size_t arrays = 20000;
    const std::string case_open = "CASE WHEN a THEN ";
    const std::size_t cases_deep = 5000;
    std::vector<Case> cases = {
        {"json arrays", "json", nested("[", "1", "]", arrays), depth - 1, depth, 2 * arrays,
         "punctuation", "punctuation"},
        {"json objects", "json", nested("{\"a\":", "1", "}", 2000), (depth - 1) * 5, depth * 5, 0,
         "punctuation", "punctuation"},
        {"sql case", "sql", "SELECT " + nested(case_open, "1", " END", cases_deep) + ";",
         7 + (depth - 1) * case_open.size(), 7 + depth * case_open.size(), 0, "conditional",
         "keyword"},
    };
    const std::string body_start = "CREATE FUNCTION f() RETURNS int AS $$ SELECT ";
    cases.push_back({"sql dollar body", "sql",
                     body_start + nested("(", "1", ")", 2000) + " $$ LANGUAGE sql;",
                     body_start.size() + depth - 1, body_start.size() + depth, 0,
                     "punctuation.bracket", "punctuation.bracket"});
    cases[1].outer_closer = cases[1].text.size() - 1;
    cases[2].outer_closer = cases[2].text.size() - 4;
    cases[3].outer_closer = body_start.size() + 2 * 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(LanguageRegistry::global().find(c.language));
        session.set_text(c.text);
        session.reparse();
        const auto top = [&](std::size_t at) {
            const auto captures = session.captures_at(at);
            return captures.empty() ? std::string() : captures.back();
        };
        EXPECT_EQ(top(c.inside), c.style);
        EXPECT_EQ(top(c.past), "");
        EXPECT_EQ(top(c.outer_closer), c.closer_style);
    }
}

// Brackets opened in a dollar-quoted body count toward the bound as any others: past it they
// reached the parser, which corrupted its heap and aborted the program.
TEST(HighlightSession, DeepNestingInADollarBodyIsPaintedWithoutAbort) {
    const std::size_t deep = 100'000;
    const struct {
        const char* name;
        std::string text;
        const char* styled;  // a keyword the parse still reaches
    } cases[] = {
        {"brackets opened after $$", "SELECT $$ " + std::string(2 * deep, '('), "SELECT"},
        {"a function body nested deep",
         "SELECT 1 FROM a;\nCREATE FUNCTION f() RETURNS int AS $$ SELECT " +
             std::string(deep, '(') + "1" + std::string(deep, ')') +
             " $$ LANGUAGE sql;\nSELECT 1 FROM b;",
         "FROM b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(LanguageRegistry::global().find("sql"),
                                 db::driver::kDialectPostgres);
        session.set_text(c.text);
        session.reparse();
        std::vector<std::uint8_t> styles(c.text.size());
        session.paint({0, c.text.size()}, std::vector<std::uint8_t>(64, 1), styles);
        EXPECT_EQ(top_capture(session, c.styled), "keyword");
    }
}

// A MongoDB script's brackets are counted as JavaScript reads them: those in a template's text,
// a regular expression or a string stay apart from the code's, so code after many unbalanced
// ones keeps its colours, and none of them reaches the parser nested past a bound.
TEST(HighlightSession, ScriptLiteralsFullOfBracketsKeepTheCodeAfterThemStyled) {
    const auto json = LanguageRegistry::global().find("json");
    const std::vector<std::uint8_t> capture_styles(json->capture_names.size(), 1);
    const auto styles_of = [&](const std::string& text) {
        HighlightSession session(json);
        session.set_text(text);
        session.reparse();
        std::vector<std::uint8_t> styles(text.size());
        session.paint({0, text.size()}, capture_styles, styles);
        return styles;
    };
    const std::string code = "\ndb.c.insertOne({\"a\": [1, 2, {\"b\": true}], \"c\": null});\n";
    const std::size_t past = HighlightSession::kDeepestBracket + 44;
    const std::string braces(past, '{');
    const struct {
        const char* name;
        std::string literal;
    } cases[] = {
        {"template text", "`" + braces + "`"},
        {"template after a substitution", "`${a}" + braces + "${`" + braces + "`}`"},
        {"regular expression", "/" + braces + "/"},
        {"regular expression in a class", "x = /[/" + braces + "]/"},
        {"regular expression after return", "function f() { return /" + braces + "/ }"},
        {"single-quoted string", "'" + braces + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string filler = c.literal;
        std::replace(filler.begin(), filler.end(), '{', 'x');
        const auto with_braces = styles_of("const t = " + c.literal + ";" + code);
        const auto with_filler = styles_of("const t = " + filler + ";" + code);
        EXPECT_TRUE(std::equal(with_braces.end() - static_cast<std::ptrdiff_t>(code.size()),
                               with_braces.end(),
                               with_filler.end() - static_cast<std::ptrdiff_t>(code.size())));
    }
    // A division is no pattern: brackets after it are the code's.
    const std::string division = "x = a / " + braces + "1/2;" + code;
    const auto divided = styles_of(division);
    EXPECT_EQ(divided[division.find('{') + HighlightSession::kDeepestBracket], 0);
}

// Brackets the grammar nests within literals are bounded too: a megabyte of them in any literal
// reached the parser, which corrupted its heap and aborted the program.
TEST(HighlightSession, ScriptLiteralsNestedAMegabyteDeepArePaintedWithoutAbort) {
    const std::string deep(1u << 20, '[');
    // The parser is given the first 128 KiB only: the code stands before the literal.
    const std::string code = "{\"key\": 1}\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"single-quoted string", code + "'" + deep + "'"},
        {"double-quoted string the grammar reads as code", code + "'\"' + \"" + deep + "\""},
        {"template text", code + "`" + deep + "`"},
        {"regular expression", code + "x = /" + deep + "/"},
        {"comment", code + "// " + deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HighlightSession session(LanguageRegistry::global().find("json"));
        session.set_text(c.text);
        session.reparse();
        std::vector<std::uint8_t> styles(c.text.size());
        session.paint({0, c.text.size()}, std::vector<std::uint8_t>(64, 1), styles);
        EXPECT_EQ(top_capture(session, "\"key\""), "property");
    }
}

// A `/` that may start a pattern is read up to its line's end: where none closed, each later one
// on the line read it again, so one long line cost the square of its length on every keystroke.
TEST(HighlightSession, ScriptPatternsThatNeverCloseReadEachLineOnce) {
    // Each `/` follows an operator; the first opens a class that no line end closes.
    for (const std::size_t lines : {std::size_t{1}, std::size_t{40}}) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        std::string text;
        for (std::size_t l = 0; l < lines; ++l) {
            for (std::size_t k = 0; k < 40'000 / lines; ++k) text += "x=[/";
            text += '\n';
        }
        std::string out(text.size(), '\0');
        std::size_t read = 0;
        mask_script_nesting(text, out.data(), HighlightSession::kDeepestBracket, &read);
        EXPECT_LE(read, text.size());
    }
    // Past a pattern that failed, a later `/` on its line divides: its braces are the code's.
    const std::string open = "x = /[ " + std::string(HighlightSession::kDeepestBracket, '[');
    const std::string text = open + " y = /{{/;\nz = /{/;";
    std::string out(text.size(), '\0');
    mask_script_nesting(text, out.data(), HighlightSession::kDeepestBracket);
    EXPECT_EQ(out[text.find('{')], ' ');
    EXPECT_EQ(out[text.rfind('{')], '{') << "a pattern on the next line";
}

// Statements cut apart beside a stretch whose parse ran out are chunked again once an edit leaves
// valid text: a body the grammar reads across statement ends (a trigger's BEGIN ... END, a
// procedure between DELIMITER lines) parsed a statement at a time was styled otherwise than a
// fresh open styles it.
TEST(HighlightSession, AnEditThatEndsAStretchThatGaveUpStylesAsAFreshOpen) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::vector<std::uint8_t> capture_styles(sql->capture_names.size());
    for (std::size_t i = 0; i < capture_styles.size(); ++i)
        capture_styles[i] = static_cast<std::uint8_t>(i % 250 + 1);
    const auto paint_all = [&](const HighlightSession& session) {
        std::vector<std::uint8_t> styles(session.text().size());
        session.paint({0, styles.size()}, capture_styles, styles);
        return styles;
    };
    std::string common;
    std::string postgres;
    std::string mysql;
    std::string sqlite;
    for (int i = 0; i < 40; ++i) {
        const auto n = std::to_string(i);
        common += "SELECT a, CASE WHEN b > 1 THEN 'x;y' ELSE 2 END AS c FROM t" + n +
                  " WHERE d IN (1, 2); -- n;\n"
                  "/* block ; */ INSERT INTO t VALUES (1, 'a''b');\n"
                  "WITH x AS (SELECT 1) SELECT * FROM x;\n";
        postgres += "CREATE FUNCTION f" + n +
                    "() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END;\n"
                    "CREATE FUNCTION g" +
                    n + "() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql;\n";
        mysql += "DELIMITER //\nCREATE PROCEDURE p" + n +
                 "() BEGIN SELECT 1; SELECT 2; END//\nDELIMITER ;\n";
        sqlite += "CREATE TRIGGER tr" + n +
                  " AFTER INSERT ON t BEGIN UPDATE t SET a = 1; DELETE FROM u; END;\n";
    }
    std::string junk;
    while (junk.size() < 200'000) junk += "SELECT (";
    const struct {
        const char* name;
        std::uint8_t dialect;
        std::string script;
    } dialects[] = {
        {"postgres", db::driver::kDialectPostgres, common + postgres + common},
        {"mysql", db::driver::kDialectMySql, common + mysql + common},
        {"sqlite", db::driver::kDialectSqlite, common + sqlite + common},
    };
    const auto fresh_styles = [&](std::uint8_t dialect, const std::string& text) {
        HighlightSession fresh(sql, dialect);
        fresh.set_text(text);
        fresh.reparse();
        return paint_all(fresh);
    };
    for (const auto& dialect : dialects) {
        const auto& script = dialect.script;
        const auto whole = fresh_styles(dialect.dialect, script);
        // At the top, before the bodies, amid them, at the end; as a statement or glued to the
        // next one.
        for (const std::size_t at :
             {std::size_t{0}, common.size(), script.size() / 2, script.size()}) {
            for (const auto& pasted : {junk + ";\n", junk}) {
                // The paste undone, or erased with all before it from an uncut chunk on.
                for (const std::size_t from : {at, std::size_t{0}}) {
                    SCOPED_TRACE(std::string(dialect.name) + " at " + std::to_string(at) +
                                 (pasted == junk ? ", glued" : "") + ", erased from " +
                                 std::to_string(from));
                    HighlightSession session(sql, dialect.dialect);
                    session.set_text(script);
                    session.reparse();
                    session.insert(at, pasted);
                    // Short enough that the junk runs out of it wherever this runs.
                    session.set_parse_budget(1'000);
                    session.reparse();
                    ASSERT_TRUE(session.captures_at(at + 1).empty())
                        << "the junk was parsed in the budget";
                    session.set_parse_budget(2'000'000);
                    session.erase(from, at - from + pasted.size());
                    session.reparse();
                    const auto left = script.substr(0, from) + script.substr(at);
                    ASSERT_EQ(session.text(), left);
                    EXPECT_EQ(paint_all(session),
                              from == at ? whole : fresh_styles(dialect.dialect, left));
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmo::ui::sql_editor

namespace velmo::ui::sql_editor {
namespace {

// Lines typed and deleted again above text with syntax errors leave its chunks starting and
// ending elsewhere than a fresh text's, and error recovery reads by where they do: once parsed,
// every byte paints as a fresh parse of the text paints it, the passes whole or in slices with
// fresh parses handed out. The text is a long script as edited in the editor, a name left
// quoted open at its end.
TEST(HighlightSession, LinesTypedAndDeletedAboveErrorsPaintWhatAFreshParsePaints) {
    const auto sql = LanguageRegistry::global().find("sql");
    std::string text;
    for (int i = 0; text.size() < 48 * 1024; ++i)
        text += "SELECT 'caf\xc3\xa9 " + std::to_string(i) +
                "', \"\xe5\x90\x8d\xe5\x89\x8d\" FROM t /* \xe6\x97\xa5\xe6\x9c\xac */ WHERE n = " +
                std::to_string(i) + "; -- \xf0\x9f\x98\x80 \xc3\xa9\n";
    const struct {
        std::size_t at, erased;
        const char* typed;
    } edits[] = {
        {0, 0, "\xe6\x97\xa5\xe6\x9c\xac"},
        {7, 78, ""},
        {86, 407, ""},
        {2047, 0, "--"},
        {2099, 0, "/*"},
        {9136, 27, ""},
        {15172, 0, "--"},
        {18206, 0, "x"},
        {18472, 375, ""},
        {19947, 327, ""},
        {20456, 66, ""},
        {23604, 46, ""},
        {26362, 326, ""},
        {29884, 0, "'"},
        {30435, 4, "("},
        {30861, 4, "'"},
        {37457, 380, ""},
        {37922, 0, ")"},
        {39155, 0, "*/"},
        {49205, 0, "\xe6\x97\xa5\xe6\x9c\xac\""},
    };
    for (const auto& edit : std::views::reverse(edits))
        text.replace(edit.at, edit.erased, edit.typed);
    for (const std::size_t near : {23500u, 24100u}) {
        const std::size_t at = text.find('\n', near) + 1;
        std::size_t end = at;
        for (int line = 0; line < 4; ++line) end = text.find('\n', end) + 1;
        const std::string lines = text.substr(at, end - at);
        for (const std::uint64_t slice : {0u, 4000u}) {
            SCOPED_TRACE("lines at " + std::to_string(at) + ", slice " + std::to_string(slice));
            HighlightSession session(sql);
            session.set_parse_elsewhere(slice != 0);
            session.set_text(text.substr(0, at) + lines + text.substr(at));
            settle_with_fresh_parses(session, slice);
            session.erase(at, lines.size());
            settle_with_fresh_parses(session, slice);
            EXPECT_EQ(session.text(), text);
            expect_paints_as_fresh(session, "lines deleted");
        }
    }
}

}  // namespace
}  // namespace velmo::ui::sql_editor
