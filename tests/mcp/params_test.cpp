/*
 * Runs JSON argument objects through the `from_arguments` of several tools' parameter records and
 * checks either the exact error text or the values kept. The first test reduces each result to a
 * string through `read_error`, so success and failure can both be compared by equality. The second
 * test looks into the records themselves, and at a read with no arguments object.
 */
#include "mcp/tools/params.h"

#include <gtest/gtest.h>

namespace velmo::mcp::tools {
namespace {

template <typename Record>
std::string read_error(std::string_view arguments) {
    // A named local, because `from_arguments` takes a pointer; this also lets the last test pass
    // null.
    const Json args = Json::parse(arguments);
    auto r = Record::from_arguments(&args);
    return r ? std::string("ok") : r.error();
}

TEST(ToolParams, ReadingErrorsNameTheFirstFault) {
    struct Case {
        std::string_view arguments;
        std::string_view error;
    };
    // Null is judged by the field: for the required `connection_id` it is a type error, for the
    // optional `max_rows` and `database` it counts as left out. `max_rows` must be written as an
    // integer, so 10.0 fails just as 10.5 does.
    const Case run_select[] = {
        {R"({})", "missing field `connection_id`"},
        {R"({"connection_id":"c"})", "missing field `sql`"},
        {R"({"connection_id":"c","sql":"x","max_rows":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"connection_id":null,"sql":"x"})", "invalid type: null, expected a string"},
        {R"({"connection_id":"c","sql":"x","max_rows":10.5})",
         "invalid type: floating point `10.5`, expected u64"},
        {R"({"connection_id":"c","sql":"x","max_rows":10.0})",
         "invalid type: floating point `10.0`, expected u64"},
        {R"({"connection_id":"c","sql":"x","max_rows":"12"})",
         R"(invalid type: string "12", expected u64)"},
        {R"({"connection_id":"c","sql":"x","max_rows":true})",
         "invalid type: boolean `true`, expected u64"},
        {R"({"connection_id":"c","sql":{}})", "invalid type: map, expected a string"},
        {R"({"connection_id":"c","sql":[1]})", "invalid type: sequence, expected a string"},
        {R"({"connection_id":"c","sql":"a\"b\\c\n"})", "ok"},
        // a wrong type stops before a missing field, the first in request order wins
        {R"({"sql":5,"max_rows":true})", "invalid type: integer `5`, expected a string"},
        // unknown members and other letter case are ignored
        {R"({"connection_id":"c","SQL":"x","limit":[]})", "missing field `sql`"},
        {R"({"connection_id":"c","sql":"","max_rows":null,"database":null})", "ok"},
    };
    for (const auto& c : run_select)
        EXPECT_EQ(read_error<RunSelectParams>(c.arguments), c.error) << c.arguments;

    // An empty `statements` list passes the reader, which goes on to find `reason` missing.
    EXPECT_EQ(read_error<ProposeChangeParams>(R"({"connection_id":"c","statements":[]})"),
              "missing field `reason`");
    EXPECT_EQ(
        read_error<ProposeChangeParams>(R"({"connection_id":"c","statements":[],"reason":null})"),
        "invalid type: null, expected a string");
    EXPECT_EQ(read_error<ProposeChangeParams>(R"({"connection_id":"c","statements":{}})"),
              "invalid type: map, expected a sequence");
    EXPECT_EQ(read_error<ProposeChangeParams>(R"({"connection_id":"c","statements":"x"})"),
              R"(invalid type: string "x", expected a sequence)");
    // The elements are checked too: "a" passes and the 1 after it is reported, without its
    // position in the list.
    EXPECT_EQ(read_error<ProposeChangeParams>(R"({"connection_id":"c","statements":["a",1]})"),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(read_error<RunCommandParams>(R"({"connection_id":"c","command":"GET a"})"), "ok");
    EXPECT_EQ(read_error<RunCommandParams>(R"({"connection_id":"c","command":"x","reason":null})"),
              "ok");
    EXPECT_EQ(read_error<RunCommandParams>(R"({"connection_id":"c","command":"x","database":3})"),
              "invalid type: integer `3`, expected a string");
    EXPECT_EQ(read_error<GetChangeStatusParams>(R"({})"), "missing field `proposal_id`");
}

TEST(ToolParams, ValuesAreKeptAsGiven) {
    // The id is 2^64 - 1, the largest unsigned 64-bit value; a detour through a double or a signed
    // integer would change it. The wait of 1000 seconds comes back uncapped.
    const Json args = Json::parse(R"({"proposal_id":18446744073709551615,"wait_seconds":1000})");
    auto status = GetChangeStatusParams::from_arguments(&args);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->proposal_id, 18446744073709551615ULL);
    EXPECT_EQ(status->wait_seconds, 1000U);

    // The spaces around "a" and the empty reason must survive, since the reader neither trims nor
    // rejects blank text.
    const Json change = Json::parse(
        R"({"statements":[" a ","b"],"reason":"","connection_id":"id","database":"d"})");
    auto proposed = ProposeChangeParams::from_arguments(&change);
    ASSERT_TRUE(proposed);
    EXPECT_EQ(proposed->statements, (std::vector<std::string>{" a ", "b"}));
    EXPECT_EQ(proposed->reason, "");
    EXPECT_EQ(proposed->database, "d");

    // Null arguments read like an empty object: the first required field is reported missing.
    auto none = ListTablesParams::from_arguments(nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "missing field `connection_id`");
}

}  // namespace
}  // namespace velmo::mcp::tools
