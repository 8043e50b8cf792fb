/*
 * Signs in to the PostgreSQL test server through libpq under different TLS and channel binding
 * settings, and checks which attempts are refused and why. Each case describes one attempt, which
 * the connect helper combines with the looked-up server data. The handle comes back even after a
 * failure, because the refusal cases read their message from it.
 */
#include <libpq-fe.h>

#include <memory>

#include "servers/test_servers.h"

namespace velmo::test_servers {
namespace {

struct ConnectionCloser {
    // PQfinish() is required after a failed attempt too, since libpq still allocates the
    // connection object.
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

// What varies between cases; the address, port, user, database and CA file come from the looked-up
// server.
struct Attempt {
    std::string host;
    std::string sslmode;
    std::string channel_binding;
    std::string password;
};

Connection connect(const PostgresServer& pg, const Attempt& a) {
    const std::string port = std::to_string(pg.port);
    // Entry i here belongs to entry i of the values below, and a null ends both lists, so a new
    // option must go into both at the same position. With hostaddr given, libpq connects to that
    // address and uses host for the certificate check, so "db.invalid" is never resolved.
    const char* keys[] = {"host",
                          "hostaddr",
                          "port",
                          "user",
                          "password",
                          "dbname",
                          "sslmode",
                          "sslrootcert",
                          "channel_binding",
                          "connect_timeout",
                          nullptr};
    const char* values[] = {a.host.c_str(),
                            pg.host.c_str(),
                            port.c_str(),
                            pg.user.c_str(),
                            a.password.c_str(),
                            pg.database.c_str(),
                            a.sslmode.c_str(),
                            pg.ca_file.c_str(),
                            a.channel_binding.c_str(),
                            "5",
                            nullptr};
    // The 0 turns off expansion of dbname, so the database name is not parsed as a connection
    // string.
    return Connection(PQconnectdbParams(keys, values, 0));
}

// A failed query, or a result without exactly one row, comes back as text starting with "error: ",
// so the caller's comparison fails and prints the server's message.
std::string single_value(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    std::string value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                            ? PQgetvalue(r, 0, 0)
                            : std::string("error: ") + PQerrorMessage(c);
    // The value was copied into a string above, as PQgetvalue() points into the result freed here.
    PQclear(r);
    return value;
}

TEST(PostgresTestServer, SignsInWithScram) {
    VELMO_REQUIRE_SERVER(pg, postgres());
    struct Case {
        Attempt attempt;
        bool tls;
    };
    // channel_binding=require succeeds only through SCRAM-SHA-256-PLUS over TLS, and the two
    // verify-full cases prove the certificate names both "localhost" and the loopback address.
    const Case cases[] = {
        {{"localhost", "verify-full", "require", pg.password}, true},
        {{"127.0.0.1", "verify-full", "require", pg.password}, true},
        {{"localhost", "disable", "disable", pg.password}, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.attempt.host + " sslmode=" + c.attempt.sslmode;
        Connection conn = connect(pg, c.attempt);
        ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK)
            << label << ": " << PQerrorMessage(conn.get());
        EXPECT_EQ(PQsslInUse(conn.get()) == 1, c.tls) << label;
        EXPECT_EQ(single_value(conn.get(), "SELECT current_user"), pg.user) << label;
        EXPECT_EQ(single_value(conn.get(), "SELECT current_database()"), pg.database) << label;
        // This setting governs how new passwords are stored, not how this session signed in; the
        // proof of SCRAM is channel_binding=require in the TLS cases.
        EXPECT_EQ(single_value(conn.get(), "SHOW password_encryption"), "scram-sha-256") << label;
    }
}

TEST(PostgresTestServer, RefusesAWrongPasswordAndAnUnknownCertificateName) {
    VELMO_REQUIRE_SERVER(pg, postgres());
    struct Case {
        Attempt attempt;
        std::string_view error;
    };
    // The "db.invalid" row has the right password and differs from a working attempt only in the
    // host name, so the refusal must come from the certificate check.
    const Case cases[] = {
        {{"localhost", "verify-full", "require", pg.password + "x"},
         "password authentication failed"},
        {{"localhost", "disable", "disable", ""}, "no password supplied"},
        {{"db.invalid", "verify-full", "require", pg.password}, "does not match host name"},
    };
    for (const auto& c : cases) {
        Connection conn = connect(pg, c.attempt);
        const std::string error = PQerrorMessage(conn.get());
        EXPECT_NE(PQstatus(conn.get()), CONNECTION_OK) << c.attempt.host;
        // libpq puts its own context around the reason, so only a part of the message is compared.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace velmo::test_servers
