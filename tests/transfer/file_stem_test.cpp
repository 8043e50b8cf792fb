#include "transfer/file_stem.h"

#include <gtest/gtest.h>

namespace velmo::transfer {
namespace {

TEST(FileStem, NamesWhatAFileCreatesAfterItsStem) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/sales.jsonl", "sales"},
        {"/data/sales.2024.csv", "sales.2024"},  // only the last extension goes
        {"/data/ orders .csv", "orders"},        // blanks around the stem go
        {"relative/report", "report"},
        {"/data/ .csv", "imported"},  // nothing left: the fallback
        {"/data/", "imported"},
        {"", "imported"},
        {"/data/.jsonl", ".jsonl"},  // a dot file is its own stem
        {"/data/caf\xC3\xA9.csv", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_stem_or(c.path, "imported"), c.expected) << c.path;
}

}  // namespace
}  // namespace velmo::transfer
