/*
 * Checks how completion candidates are filtered, ordered, cut to a limit and turned into editor
 * entries. Match quality against the typed prefix comes first, then the kind of item as weighted
 * by the clause, and lastly finer rules such as the secondary rank and the name. The later tests
 * cover the inserted text, which depends on typed case and dialect, and the characters that open
 * the list. No database is involved; candidates are built by hand.
 */
#include "db/sql/completion/ranking.h"

#include <gtest/gtest.h>

#include "db/sql/completion/provider.h"

namespace velmo::db::sql::completion {
namespace {

constexpr SqlDialect My = 0, Pg = 1, Ch = 4;

// Without an insert argument the inserted text is worked out from the label; with one it is used
// as given. A secondary of 1 ranks an item behind those of its kind that have 0.
CompletionItem item(std::string label, CompletionKind kind, std::uint8_t secondary = 0,
                    std::optional<std::string> insert = std::nullopt, std::string detail = {}) {
    CompletionItem out;
    out.label = std::move(label);
    out.kind = kind;
    out.secondary = secondary;
    out.insert_text = std::move(insert);
    out.detail = std::move(detail);
    return out;
}

std::vector<std::string> labels(const std::vector<CompletionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.label);
    return out;
}

using K = CompletionKind;

TEST(CompletionRanking, MatchQualityOrdersBeforeKind) {
    // All three items match "oli" in different ways: olive starts with it, order_line_items has it
    // as initials, and foliage only contains it. They share a kind, so the order shows match
    // quality alone.
    const std::vector items = {item("foliage", K::Table), item("order_line_items", K::Table),
                               item("olive", K::Table)};
    EXPECT_EQ(labels(rank_items(TableClause{}, "oli", items, 100)),
              (std::vector<std::string>{"olive", "order_line_items", "foliage"}));
    EXPECT_TRUE(rank_items(TableClause{}, "xyz", items, 100).empty());
    EXPECT_EQ(initials("order_line_items"), "oli");
    // The empty part between two underscores adds no letter.
    EXPECT_EQ(initials("a__b"), "ab");
    EXPECT_EQ(match_prefix("ORD", "orders").quality, 0);
}

TEST(CompletionRanking, TextAfterTheDotMatchesToo) {
    const auto ranked =
        rank_items(TableClause{}, "ord", {item("sales.orders", K::Table, 0, "sales.orders")}, 100);
    ASSERT_EQ(ranked.size(), 1u);
    // Zero is the best quality, so a match right after the dot counts as much as one at the start
    // of the label.
    EXPECT_EQ(score_item("ord", TableClause{}, ranked[0])->quality, 0);
}

TEST(CompletionRanking, KindOrdersPerClause) {
    // With no prefix each item matches equally, so kind and secondary decide: tables come before
    // schemas, and 0 before 1 within each. The unqualified orders also precedes sales.orders.
    const std::vector items = {
        item("ext", K::Schema, 1),
        item("public", K::Schema),
        item("sales.orders", K::Table, 0, "sales.orders"),
        item("orders", K::Table),
        item("ext_table", K::Table, 1),
    };
    EXPECT_EQ(labels(rank_items(TableClause{}, "", items, 100)),
              (std::vector<std::string>{"orders", "sales.orders", "ext_table", "public", "ext"}));

    // Each label starts with "sel" when case is ignored, which leaves only the kind to set the
    // order: snippet, keyword, function, column, table.
    const std::vector general = {
        item("SELECT", K::Keyword), item("sel_table", K::Table), item("select_col", K::Column),
        item("sel", K::Snippet, 0, "SELECT 1"), item("SELECTIVITY", K::Function)};
    EXPECT_EQ(
        labels(rank_items(GeneralClause{}, "sel", general, 100)),
        (std::vector<std::string>{"sel", "SELECT", "SELECTIVITY", "select_col", "sel_table"}));
    const std::vector column = {item("id", K::Column),
                                item("o.id = c.id", K::Join, 0, "o.id = c.id")};
    EXPECT_EQ(labels(rank_items(ColumnClause{}, "", column, 100)),
              (std::vector<std::string>{"o.id = c.id", "id"}));
}

TEST(CompletionRanking, AdjacentDuplicatesAndLimit) {
    // Items count as duplicates when label and kind agree, even if the detail differs, and the
    // first one stays. LENGTH and length differ in case, and the two t items in kind, so both
    // pairs survive.
    const std::vector items = {item("id", K::Column, 0, {}, "a · int"),
                               item("id", K::Column, 0, {}, "b · int"),
                               item("LENGTH", K::Function),
                               item("length", K::Function),
                               item("t", K::Table),
                               item("t", K::Schema)};
    const auto ranked = rank_items(ColumnClause{}, "", items, 100);
    EXPECT_EQ(labels(ranked), (std::vector<std::string>{"id", "LENGTH", "length", "t", "t"}));
    EXPECT_EQ(ranked[0].detail, "a · int");

    std::vector<CompletionItem> many;
    // Starting at 1000 gives each label four digits, so name order equals number order. Of c1000
    // to c1149 the limit of 100 keeps those up to c1099.
    for (int i = 0; i < 150; ++i) many.push_back(item("c" + std::to_string(1000 + i), K::Column));
    const auto limited = rank_items(ColumnClause{}, "c", many, 100);
    ASSERT_EQ(limited.size(), 100u);
    EXPECT_EQ(limited.front().label, "c1000");
    EXPECT_EQ(limited.back().label, "c1099");
}

TEST(CompletionRanking, InsertTextFollowsTypedCaseAndQuoting) {
    struct Case {
        CompletionItem item;
        SqlDialect dialect;
        std::string_view prefix, inserted;
    };
    // A typed prefix without capitals lowers keywords and functions, so "arg" turns argMax into
    // "argmax("; one capital, or an empty prefix, keeps the label's spelling. Functions gain an
    // opening parenthesis. Names are quoted by dialect, whereas join conditions and ready-made
    // insert texts pass unchanged, as quoting them whole would break them.
    const Case cases[] = {
        {item("SELECT", K::Keyword), Pg, "sel", "select"},
        {item("SELECT", K::Keyword), Pg, "Sel", "SELECT"},
        {item("SELECT", K::Keyword), Pg, "SEL", "SELECT"},
        {item("SELECT", K::Keyword), Pg, "", "SELECT"},
        {item("COUNT", K::Function), Pg, "cou", "count("},
        {item("COUNT", K::Function), Pg, "COU", "COUNT("},
        {item("argMax", K::Function), Ch, "arg", "argmax("},
        {item("argMax", K::Function), Ch, "argM", "argMax("},
        {item("Users", K::Table), Pg, "us", "\"Users\""},
        {item("Users", K::Table), My, "us", "Users"},
        {item("order", K::Column), My, "or", "`order`"},
        {item("public", K::Schema), Pg, "", "public"},
        {item("a.b = c.d", K::Join), Pg, "", "a.b = c.d"},
        {item("s", K::Snippet, 0, "SELECT 1"), Pg, "s", "SELECT 1"},
        {item("sales.orders", K::Table, 0, "sales.\"Orders\""), Pg, "", "sales.\"Orders\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(insert_text_for(c.item, c.dialect, c.prefix), c.inserted)
            << c.item.label << " / " << c.prefix;
}

TEST(CompletionProvider, TriggersAndEditorItems) {
    struct Case {
        std::string_view text;
        bool trigger;
    };
    // The character before the cursor decides. A blank triggers but a line break does not, and an
    // empty text has no such character. The last row shows that a multi-byte letter counts as a
    // letter.
    const Case cases[] = {{"a", true},   {"1", true}, {" ", true},       {".", true},
                          {"$", true},   {"_", true}, {",", false},      {"(", false},
                          {"\n", false}, {"", false}, {"\xC3\xA9", true}};
    for (const auto& c : cases) EXPECT_EQ(is_trigger(c.text, c.text.size()), c.trigger) << c.text;

    const auto entry = to_editor_item(item("Orders", K::Table), Pg, "ord", 10, 13);
    EXPECT_EQ(entry.editor_kind, 7);
    EXPECT_EQ(entry.insert_text, "\"Orders\"");
    EXPECT_EQ(entry.matched_prefix, "Ord");
    EXPECT_EQ(entry.replace_start, 10u);
    // The label matches "ord" only in its middle, so there is no leading part to report and the
    // matched prefix is empty.
    EXPECT_EQ(to_editor_item(item("x_ord", K::Table), Pg, "ord", 0, 0).matched_prefix, "");
    // An accented letter does not match its plain form, though the next check shows that case is
    // ignored for accented letters too. The prefix returned there is the label's capital, both
    // bytes of it.
    EXPECT_EQ(to_editor_item(item("\xC3\xA9t\xC3\xA9", K::Column), Pg, "e", 0, 0).matched_prefix,
              "");
    EXPECT_EQ(
        to_editor_item(item("\xC3\x89t\xC3\xA9", K::Column), Pg, "\xC3\xA9", 0, 0).matched_prefix,
        "\xC3\x89");
}

}  // namespace
}  // namespace velmo::db::sql::completion
