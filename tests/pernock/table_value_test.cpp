// The bytes of a table-valued parameter: its type name, its column metadata and its rows.

#include <gtest/gtest.h>

#include "pernock/rpc.h"
#include "pernock/table_value.h"

namespace velmo::pernock {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const TableValue& t) {
    Bytes out;
    auto r = encode_table_value(t, out);
    EXPECT_TRUE(r) << (r ? "" : error_display(r.error()));
    return out;
}

TypeInfo ti(std::uint8_t type, std::uint32_t length) {
    TypeInfo t;
    t.type = type;
    t.length = length;
    return t;
}

const Bytes names = {0xF3, 0x00, 0x03, 'd', 0, 'b', 0, 'o', 0, 0x01, 'T', 0};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TableValue, NamesMetadataAndRowsInOrder) {
    const TableColumn int4{0x0001, ti(type_byte::Int4, 4)};
    TypeInfo nvarchar = ti(type_byte::NVarchar, 20);
    nvarchar.collation = Collation{0x00D00409, 0x34};
    TypeInfo shift_jis = ti(type_byte::BigVarChar, 10);
    shift_jis.collation = Collation{0x0411, 0};
    struct Case {
        const char* name;
        TableValue table;
        Bytes expected;
    };
    const Case cases[] = {
        {"no columns, no rows", {"dbo", "T", std::nullopt, {}}, join({names, {0xFF, 0xFF, 0x00, 0x00}})},
        {"an int column and one row",
         {"dbo", "T", std::vector{int4}, {{i32_value(258)}}},
         join({names, {0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x38, 0x00}, {0x00}, {0x01, 0x02, 0x01, 0x00, 0x00}, {0x00}})},
        {"columns and no rows", {"dbo", "T", std::vector{int4}, {}},
         join({names, {0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x38, 0x00}, {0x00, 0x00}})},
        // Fewer values than columns: written as they are.
        {"a short row", {"dbo", "T", std::vector{int4, TableColumn{0x0001, nvarchar}}, {{i32_value(1)}}},
         join({names, {0x02, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0x38, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0xE7, 20, 0, 0x09, 0x04,
                       0xD0, 0x00, 0x34, 0x00},
               {0x00}, {0x01, 0x01, 0x00, 0x00, 0x00}, {0x00}})},
        {"text and NULL in their columns",
         {"dbo", "T", std::vector{TableColumn{0x0001, nvarchar}, TableColumn{0x0001, ti(type_byte::Intn, 2)}},
          {{text_value("hi"), ColumnData{ColumnType::Int2, std::monostate{}}}}},
         join({names, {0x02, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0xE7, 20, 0, 0x09, 0x04, 0xD0, 0x00, 0x34, 0x00, 0, 0, 0, 0,
                       0x01, 0x00, 0x26, 0x02, 0x00},
               {0x00}, {0x01, 0x04, 0x00, 'h', 0, 'i', 0, 0x00}, {0x00}})},
        // varchar in the code page of its column's collation.
        {"Japanese varchar", {"dbo", "T", std::vector{TableColumn{0x0001, shift_jis}}, {{text_value("\xE6\x97\xA5\xE6\x9C\xAC")}}},
         join({names, {0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0xA7, 10, 0, 0x11, 0x04, 0x00, 0x00, 0x00, 0x00}, {0x00},
               {0x01, 0x04, 0x00, 0x93, 0xFA, 0x96, 0x7B}, {0x00}})},
        // Without metadata each value goes in its own form.
        {"values in their own form", {"dbo", "T", std::nullopt, {{i32_value(7)}, {text_value(std::nullopt)}}},
         join({names, {0xFF, 0xFF, 0x00}, {0x01, 0x04, 7, 0, 0, 0}, {0x01, 0xFF, 0xFF}, {0x00}})},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.table), c.expected) << c.name;
}

TEST(TableValue, RefusesWhatItCannotWriteBeforeWritingIt) {
    const TableColumn int4{0x0001, ti(type_byte::Int4, 4)};
    struct Case {
        const char* name;
        TableValue table;
        const char* text;
    };
    const Case cases[] = {
        {"a row longer than the columns", {"dbo", "T", std::vector{int4}, {{i32_value(1), i32_value(2)}}},
         "more values than the table has columns"},
        {"a type name over 255 units", {"dbo", std::string(256, 't'), std::nullopt, {}}, "max 255"},
        {"NULL in a fixed-length column", {"dbo", "T", std::vector{int4}, {{ColumnData{ColumnType::Int4, std::monostate{}}}}},
         "a NULL value for a column of a fixed-length type"},
        {"text in an int column", {"dbo", "T", std::vector{int4}, {{text_value("x")}}},
         "the value does not fit its column's type"},
        {"a column type without an encoding", {"dbo", "T", std::vector{TableColumn{0x0001, ti(type_byte::Xml, 0xFFFF)}}, {}},
         "var-len context is not supported"},
    };
    for (const auto& c : cases) {
        Bytes out;
        auto r = encode_table_value(c.table, out);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(error_display(r.error()).find(c.text), std::string::npos) << c.name << ": " << error_display(r.error());
    }
    Bytes out;
    ASSERT_FALSE(encode_table_value({"dbo", "T", std::vector{int4}, {{i32_value(1), i32_value(2)}}}, out));
    EXPECT_TRUE(out.empty());
}

TEST(TableValue, TravelsAsAnRpcParameterInPlaceOfItsValue) {
    RpcRequest request;
    request.params.push_back(RpcParam{"@t", 0, {}, TableValue{"dbo", "T", std::nullopt, {}}});
    auto bytes = encode_rpc(request);
    ASSERT_TRUE(bytes);
    const Bytes tail = join({{0x02, '@', 0, 't', 0, 0x00}, names, {0xFF, 0xFF, 0x00, 0x00}});
    ASSERT_GE(bytes->size(), tail.size());
    EXPECT_EQ(Bytes(bytes->end() - static_cast<std::ptrdiff_t>(tail.size()), bytes->end()), tail);
}

}  // namespace
}  // namespace velmo::pernock
