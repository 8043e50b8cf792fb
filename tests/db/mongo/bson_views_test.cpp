// Readers of server documents over values whose bytes are no document: a copy of an array or
// document value whose length was zero holds no bytes at all, which libbson aborts on.

#include <gtest/gtest.h>

#include "db/mongo/bson_document.h"
#include "db/mongo/shell/value.h"

namespace velmo::db::mongo {
namespace {

TEST(BsonViews, ContainersWithoutBytesReadAsEmpty) {
    for (const bson_type_t type : {BSON_TYPE_ARRAY, BSON_TYPE_DOCUMENT}) {
        bson_value_t value{};
        value.value_type = type;
        value.value.v_doc.data = nullptr;
        value.value.v_doc.data_len = 0;
        bson_t view;
        EXPECT_FALSE(shell::container_view(value, view));
        EXPECT_TRUE(array_elements(value).empty());
        EXPECT_TRUE(document_elements(value).empty());
        EXPECT_TRUE(bson_empty(document_of(value).get()));
        // Bytes too short for a document are no view either.
        const std::uint8_t short_bytes[] = {4, 0, 0, 0};
        value.value.v_doc.data = const_cast<std::uint8_t*>(short_bytes);
        value.value.v_doc.data_len = sizeof short_bytes;
        EXPECT_FALSE(shell::container_view(value, view));
        EXPECT_TRUE(array_elements(value).empty());
    }
}

}  // namespace
}  // namespace velmo::db::mongo
