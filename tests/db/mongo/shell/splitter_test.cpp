/*
 * Checks how shell text is cut into statements and how a single token is skipped. Tables pair an
 * input with the pieces or offsets it must give, and the failing input is printed with the
 * mismatch. One split test compares the cut text, another the raw offsets, so both the content and
 * the exact bounds of a statement are pinned down. A last test feeds very long runs of blank and
 * comment lines, where a scanner that goes back over earlier lines would become slow.
 */
#include "db/mongo/shell/splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::mongo::shell {
namespace {

// Turns ranges back into text. The end of a range is exclusive, so {1, 12} stands for 11
// characters.
std::vector<std::string> statements(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& range : split_statements(text))
        out.emplace_back(text.substr(range.start, range.end - range.start));
    return out;
}

using List = std::vector<std::string>;

TEST(SplitStatements, CutsAtSemicolonsAndLineFeedsOutsideBrackets) {
    struct Case {
        std::string_view text;
        List expected;
    };
    // A line feed does not cut while a bracket, a template string or a block comment is open, nor
    // when the next text after any blank lines starts with a dot. A comment line breaks that
    // chain: `// why` begins a new statement, which then holds `.sort({a: 1})`. An opening that is
    // never closed takes the rest of the text, `;` included, while a surplus `)` leaves the next
    // line feed free to cut.
    const Case cases[] = {
        {"", {}},
        {"  \n\t ", {}},
        {"// only a note\n/* and a block */\n", {}},
        {"use test\ndb.users.find()", {"use test", "db.users.find()"}},
        {"db.users.find({\na: 1\n})", {"db.users.find({\na: 1\n})"}},
        {"db.c.find()\n  .sort({a: 1})\n  .limit(5)",
         {"db.c.find()\n  .sort({a: 1})\n  .limit(5)"}},
        {"db.c.find()\n\n\n  .sort({a: 1})", {"db.c.find()\n\n\n  .sort({a: 1})"}},
        {"db.c.find()\n// why\n.sort({a: 1})", {"db.c.find()", "// why\n.sort({a: 1})"}},
        {"db.a.find(); db.b.find()", {"db.a.find()", "db.b.find()"}},
        {"db.a.find();", {"db.a.find()"}},
        {"db.a.find();;", {"db.a.find()"}},
        {"// note\ndb.c.find()", {"// note\ndb.c.find()"}},
        {"db.c.insertOne({s: 'a;b', t: 'x)'})", {"db.c.insertOne({s: 'a;b', t: 'x)'})"}},
        {"db.c.find(/* ; */)", {"db.c.find(/* ; */)"}},
        {"db.c.find({a: /x;y/})", {"db.c.find({a: /x;y/})"}},
        {"db.c.find({a: /[/;]/})", {"db.c.find({a: /[/;]/})"}},
        {"x = 4 / 2; y", {"x = 4 / 2", "y"}},
        {"db.c.find())\ndb.d.find()", {"db.c.find())", "db.d.find()"}},
        {"db.c.find({\ndb.d.find()\n; x", {"db.c.find({\ndb.d.find()\n; x"}},
        {"db.c.find('abc\n; x", {"db.c.find('abc\n; x"}},
        {"db.c.find() /* open\n; x", {"db.c.find() /* open\n; x"}},
        {"\xC2\xA0", {}},
        {"db.a.find()\r\ndb.b.find()\r\n", {"db.a.find()", "db.b.find()"}},
        {"  db.a.find()  ;  db.b.find()  ", {"db.a.find()", "db.b.find()"}},
        {"db.c.find(`a;\nb`)", {"db.c.find(`a;\nb`)"}},
        {"db.c.find(\"a\\\";b\")", {"db.c.find(\"a\\\";b\")"}},
    };
    for (const auto& c : cases) EXPECT_EQ(statements(c.text), c.expected) << c.text;
}

TEST(SplitStatements, RangesNeverCarryTheirEndingOrWhiteSpace) {
    // The first statement starts after one space at 1 and has 11 characters, so it ends at 12,
    // before the space and the `;` at 13. Two line feeds and a space fill 14 to 16, which puts the
    // second at 17 to 28.
    const std::string_view text = " db.a.find() ;\n\n db.b.find()\n";
    const auto ranges = split_statements(text);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (StatementRange{1, 12}));
    EXPECT_EQ(ranges[1], (StatementRange{17, 28}));
}

TEST(SkipToken, StringsCommentsAndRegularExpressions) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        std::optional<std::size_t> end;
    };
    const Case cases[] = {
        {"'a\\'b' x", 0, 6},   {"\"abc", 0, 4},        {"/* a */b", 0, 7},
        {"/*/ x", 0, 5},       {"// a\nb", 0, 4},      {"// a\rb", 0, 4},
        {"// a", 0, 4},        {"(/a[/]b/gi)", 1, 10}, {"x /a/", 2, std::nullopt},
        {"= /a\nb/", 2, 4},    {"(/", 1, 2},           {"abc", 1, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(skip_token(c.text, c.offset), c.end) << c.text;
}

TEST(SplitStatements, ManyBlankLinesCostLinearTime) {
    // Each of a hundred thousand line feeds must not rescan the lines before it.
    std::string text = "db.c.find()";
    text.append(200000, '\n');
    text += ".limit(1)";
    std::string comments;
    for (int i = 0; i < 50000; ++i) comments += "// note\n";
    const auto a = split_statements(text);
    // The comment lines belong to the statement that follows them, so the one range has to start
    // at 0 and not at `db`.
    const auto b = split_statements(comments + "db.c.find()");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].start, 0u);
}

}  // namespace
}  // namespace velmo::db::mongo::shell
