// What the users tab waits for on a PostgreSQL role with 5,000 object grants: user_details beside
// psql's \dp over the same tables in the same run, both as whole processes alternating who goes
// first (Velmo's is this program started again with --side: start, connect, read the role's
// details, exit), and the statements of a one-privilege change;
// and redact_secrets on a 4 KB error text that holds a SCRAM verifier. Needs the VELMO_TEST_PG_*
// variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "db/postgres/driver.h"
#include "db/sql/account_text.h"
#include "postgres_bench_table.h"
#include "postgres_grants_fixture.h"
#include "ui_pair.h"

namespace {

using velmo::bench::granted_role;
using velmo::bench::kGrantsRole;
using velmo::bench::kGrantsSchema;
using velmo::bench::kGrantTables;
constexpr int kTables = kGrantTables;
const std::string kSchema = kGrantsSchema;
const std::string kRole = kGrantsRole;

// Velmo's side: a new connection reads the role's details; 0 when every grant came.
int user_details_side() {
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    auto details = (*driver)->user_details(kRole, std::nullopt);
    return details && details->privileges.size() >= static_cast<std::size_t>(kTables) ? 0 : 1;
}

void BM_UserDetailsOf5000GrantsBesidePsqlDp(benchmark::State& state) {
    if (!granted_role()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    velmo::bench::run_pair(
        state, fmt::format("details of a role with {} grants / psql \\dp", kTables),
        velmo::bench::side_command({"user-details"}),
        velmo::bench::psql_command("-c " + velmo::bench::shell_word("\\dp " + kSchema + ".*")),
        velmo::bench::postgres_env());
}

// The statements of granting one more privilege to the role (aim: under 50 ms).
void BM_OnePrivilegeChangeStatements(benchmark::State& state) {
    auto driver = granted_role();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    auto users = driver->list_users();
    auto details = driver->user_details(kRole, std::nullopt);
    if (!users || !details) {
        state.SkipWithError("the role could not be read");
        return;
    }
    velmo::db::driver::UserState loaded;
    for (const auto& account : users->accounts)
        if (account.name == kRole) loaded.attributes = account.attributes;
    loaded.name = kRole;
    loaded.privileges = details->privileges;
    loaded.memberships = details->memberships;
    loaded.default_privileges = details->default_privileges;
    auto edited = loaded;
    edited.privileges.push_back(
        {"INSERT", {velmo::db::driver::PrivilegeScope::Table{kSchema, "t1"}}, false});
    std::size_t built = 0;
    for (auto _ : state) {
        auto statements = driver->account_change_statements(
            {velmo::db::driver::UserChange::Save{edited, loaded, {}}});
        built = statements ? statements->size() : 0;
        benchmark::DoNotOptimize(statements);
    }
    state.counters["statements"] = static_cast<double>(built);
}

// A 4 KB server error that repeats the statement, SCRAM verifier included (aim: under 5 ms).
void BM_RedactSecretsOf4KbError(benchmark::State& state) {
    const std::string verifier =
        "SCRAM-SHA-256$4096:c2FsdHNhbHRzYWx0c2FsdA==$dGhlU3RvcmVkS2V5dGhlU3RvcmVkS2V5dGhlU3RvcmU=:"
        "dGhlU2VydmVyS2V5dGhlU2VydmVyS2V5dGhlU2VydmVyS2U=";
    velmo::db::sql::users::AccountStatement statement{
        "ALTER ROLE \"ann\" PASSWORD '" + verifier + "'",
        "ALTER ROLE \"ann\" PASSWORD '********'",
        {"correct horse battery staple", verifier}};
    std::string text;
    while (text.size() < 4096)
        text += "ERROR: could not apply ALTER ROLE \"ann\" PASSWORD '" + verifier +
                "' near position 17; ";
    for (auto _ : state) {
        auto redacted = velmo::db::sql::users::redact_secrets(
            statement, velmo::db::driver::DbError::query(text));
        benchmark::DoNotOptimize(redacted);
    }
    state.counters["error_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_UserDetailsOf5000GrantsBesidePsqlDp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_OnePrivilegeChangeStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactSecretsOf4KbError)->Unit(benchmark::kMillisecond);

}  // namespace

// With --side user-details, one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 && args[0] == "user-details" ? user_details_side() : 2;
    });
}
