/*
 * Fixes how table definition values compare, which matters to code that looks for changes by
 * equality, and how catalog facts about an index become a kind.
 */
#include "db/driver/table_definition.h"

#include <gtest/gtest.h>

namespace velmo::db::driver {
namespace {

TEST(TableDefinition, EqualityCoversEveryField) {
    ColumnDef base;
    base.name = "id";
    base.data_type = "int";
    ColumnDef empty_charset = base;
    empty_charset.charset = "";
    EXPECT_NE(base, empty_charset) << "absent differs from an empty text";

    EXPECT_NE(DefaultValue::literal(""), DefaultValue::none());
    EXPECT_NE(DefaultValue::literal("NOW()"), DefaultValue::expression("NOW()"));
    // The text counts for literals and expressions but is ignored for Null, so a leftover text
    // does not make two NULL defaults differ.
    EXPECT_EQ(DefaultValue::null(), (DefaultValue{DefaultValue::Kind::Null, "ignored"}));
    EXPECT_NE(DefaultValue::literal("a"), DefaultValue::literal("b"));

    const IndexColumnDef a{"a", std::nullopt, std::nullopt, false};
    const IndexColumnDef b{"b", std::nullopt, std::nullopt, false};
    // The same two columns in another order make another index, so columns are compared as a
    // sequence.
    EXPECT_NE((IndexDef{"i", IndexKind::Index, {a, b}, ""}),
              (IndexDef{"i", IndexKind::Index, {b, a}, ""}));

    TableOptions no_counter;
    TableOptions zero_counter;
    // A counter of 0 is a value that was set, so the options no longer count as empty.
    zero_counter.auto_increment = 0;
    EXPECT_NE(no_counter, zero_counter);
    EXPECT_TRUE(no_counter.empty());
    EXPECT_FALSE(zero_counter.empty());

    ForeignKeyDef lower;
    lower.on_delete = "cascade";
    ForeignKeyDef upper;
    upper.on_delete = "CASCADE";
    EXPECT_NE(lower, upper) << "case counts";
}

TEST(TableDefinition, IndexKindFromCatalog) {
    struct Case {
        bool primary;
        bool unique;
        const char* type;
        IndexKind kind;
    };
    // Primary wins over unique when both flags are set, and the flags decide for BTREE. The type
    // text is matched with its letter case, so "fulltext" falls back to a plain index, as HASH
    // does.
    const Case cases[] = {
        {true, true, "BTREE", IndexKind::Primary},
        {false, false, "SPATIAL", IndexKind::Spatial},
        {false, false, "FULLTEXT", IndexKind::Fulltext},
        {false, true, "BTREE", IndexKind::Unique},
        {false, false, "HASH", IndexKind::Index},
        {false, false, "fulltext", IndexKind::Index},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index_kind_from_catalog(c.primary, c.unique, c.type), c.kind) << c.type;
    EXPECT_TRUE(index_kind_is_unique(IndexKind::Primary));
    EXPECT_TRUE(index_kind_is_unique(IndexKind::Unique));
    EXPECT_FALSE(index_kind_is_unique(IndexKind::Fulltext));
}

}  // namespace
}  // namespace velmo::db::driver
