// The parameter values a query session sends, read back by the current engine as they were typed.

#include <gtest/gtest.h>

#include <memory>

#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/session.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;

// Keeps the request a session sends; the engine then runs it as the server would.
class KeptRequest final : public ClickHouseTransport {
  public:
    ClickHouseRequest last;
    std::expected<driver::QueryResult, ClickHouseFailure> send(const ClickHouseRequest& request,
                                                               std::uint64_t) override {
        // The read-only probe is not asked for here: the session opens writable.
        last = request;
        return driver::QueryResult::of_affected(0);
    }
};

std::string hex_of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

TEST(ClickHouseEngineSessionParams, TextValuesReadBackUnchanged) {
    test_chdb::Engine* engine = test_chdb::engine_or_skip();
    if (!engine) return;
    auto transport = std::make_shared<KeptRequest>();
    auto session = session::open(transport, driver::SessionOptions{}, false);
    ASSERT_TRUE(session) << session.error().display();

    struct Case {
        const char* type;
        std::string value;
    };
    const Case cases[] = {
        {"String", "C:\\temp\\new"},           // backslashes are not escapes of the user's
        {"String", "tab\there\nline"},         // control characters
        {"String", "it's"},                    // a quote
        {"Nullable(String)", "ends with \\"},  // a trailing backslash
        {"LowCardinality(String)", "\\N"},     // the NULL spelling, as text
    };
    for (const Case& c : cases) {
        const std::string sql = std::string("SELECT hex({v:") + c.type + "})";
        ASSERT_TRUE((*session)->execute_with_params(sql, {CellValue::from_text(c.value)}, {}));
        Statement sent{transport->last.sql, {transport->last.params}};
        auto answer = engine->run(sent);
        ASSERT_TRUE(answer) << c.value << ": " << answer.error();
        EXPECT_EQ(*answer, hex_of(c.value) + "\n") << c.type << " " << c.value;
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
