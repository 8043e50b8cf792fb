// The session list read from a currentOp answer of any shape: an "inprog" array whose length
// field says zero (no bytes, not even its own terminator) gives no rows instead of ending the
// program in libbson.

#include <bson/bson.h>
#include <gtest/gtest.h>

#include "db/mongo/driver/admin.h"

namespace velmo::db::mongo {
namespace {

TEST(ProcessRows, AnInprogArrayOfLengthZeroGivesNoRows) {
    // {ok: 1, inprog: <array of length 0>}, as a hostile or broken server may send it.
    const std::uint8_t reply_bytes[] = {0x1a, 0x00, 0x00, 0x00, 0x10, 'o',  'k',  0x00, 0x01,
                                        0x00, 0x00, 0x00, 0x04, 'i',  'n',  'p',  'r',  'o',
                                        'g',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    bson_t reply;
    ASSERT_TRUE(bson_init_static(&reply, reply_bytes, sizeof reply_bytes));
    EXPECT_TRUE(process_rows(reply).empty());
}

// Only an active entry with a numeric operation number runs a stoppable operation; the others
// are listed by their connection number.
TEST(ProcessRows, OnlyANumberedActiveOperationRuns) {
    struct Case {
        const char* entry;
        std::uint64_t id;
        bool running;
    };
    const Case cases[] = {
        {R"({"opid": 5, "connectionId": 9, "client": "c", "active": true})", 5, true},
        {R"({"opid": 5, "client": "c", "active": false})", 5, false},
        {R"({"connectionId": 9, "client": "c", "active": false})", 9, false},
        {R"({"connectionId": 9, "client": "c", "active": true})", 9, false},
        {R"({"opid": "shard0:5", "connectionId": 9, "client": "c", "active": true})", 9, false},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"ok": 1, "inprog": [)") + c.entry + "]}";
        bson_error_t error;
        bson_t* reply = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(json.data()),
                                           static_cast<ssize_t>(json.size()), &error);
        ASSERT_NE(reply, nullptr) << error.message;
        const auto rows = process_rows(*reply);
        bson_destroy(reply);
        ASSERT_EQ(rows.size(), 1u) << c.entry;
        EXPECT_EQ(rows[0].id, c.id) << c.entry;
        EXPECT_EQ(rows[0].running, c.running) << c.entry;
    }
}

}  // namespace
}  // namespace velmo::db::mongo
