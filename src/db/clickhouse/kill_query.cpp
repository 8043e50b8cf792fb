/*
 * Asks the server to stop a statement, first with the id as a bound parameter and, if the server's
 * refusal shows it knows no parameters, once more with the id written into the SQL. Success means
 * only that a request was answered without a failure; the rows of the answer are not looked at.
 */
#include "db/clickhouse/kill_query.h"

#include "db/clickhouse/query_id.h"
#include "db/clickhouse/statements.h"
#include "db/driver/query_session.h"

namespace velmo::db::clickhouse {

namespace {

// ClickHouse's exception code for an unknown setting, which a server without query parameters
// takes param_p1 for.
constexpr std::int64_t kUnknownSetting = 115;

// The code alone could concern some other setting, so the message must also name param_p1 before a
// second attempt is made.
bool takes_no_parameters(const ClickHouseFailure& failure) {
    return failure.kind == ClickHouseFailure::Kind::Server && failure.code == kUnknownSetting &&
           failure.message.find("param_p1") != std::string::npos;
}

}  // namespace

std::expected<void, ClickHouseFailure> kill_query(ClickHouseTransport& transport,
                                                  const std::string& query_id) {
    ClickHouseRequest kill;
    kill.sql = std::string(kKillQueryStatement);
    kill.params.emplace_back("p1",
                             param_value_text(driver::CellValue::from_text(query_id), "String"));
    kill.query_id = new_query_id("velmo-kill");
    auto answer = transport.send(kill, driver::RunOptions::kNoRowLimit);
    if (!answer && takes_no_parameters(answer.error())) {
        kill.sql = literal_kill_query_statement(query_id);
        // A parameter left here would go out with the literal statement and be refused like the
        // first time.
        kill.params.clear();
        kill.query_id = new_query_id("velmo-kill");
        answer = transport.send(kill, driver::RunOptions::kNoRowLimit);
    }
    if (!answer) return std::unexpected(std::move(answer.error()));
    return {};
}

}  // namespace velmo::db::clickhouse
