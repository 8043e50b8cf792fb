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

}  // namespace
}  // namespace velmo::db::mongo
