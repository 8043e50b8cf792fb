// Before the TDS test server judges our client, three independent real clients must read what it
// sends as it meant: FreeTDS tsql, pytds and tedious.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "servers/test_servers.h"

namespace {

using velmo::test_servers::TdsServer;

// Runs a shell command with the password in the environment only; returns its standard output.
std::string run(const std::string& command, const TdsServer& s) {
    ::setenv("VELMO_SMOKE_TDS_PASSWORD", s.password.c_str(), 1);
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    return out;
}

std::string tsql(const TdsServer& s, const std::string& sql,
                 const std::string& password_expr = "\"$VELMO_SMOKE_TDS_PASSWORD\"", int port = 0,
                 const std::string& env = "", const std::string& user = "") {
    // tsql converts to the locale's character set: a fresh install's "C" locale would turn every
    // non-ASCII letter into '?'.
    return run("printf '%s\\ngo\\nexit\\n' '" + sql + "' | " + env +
                   " LC_ALL=C.UTF-8 TDSVER=7.4 timeout 20 tsql -H " + s.host + " -p " +
                   std::to_string(port ? port : s.port) + " -U " + (user.empty() ? s.user : user) +
                   " -P " + password_expr + " -D " + s.database,
               s);
}

// A FreeTDS configuration that trusts only the test CA and checks the host name; `encryption` is
// "require" (everything encrypted) or "request" (the login at least).
std::string freetds_conf(const TdsServer& s, const std::string& encryption) {
    const std::string path = ::testing::TempDir() + "/velmo-freetds-" + encryption + ".conf";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(
            f, "[global]\n\tencryption = %s\n\tca file = %s\n\tcheck certificate hostname = yes\n",
            encryption.c_str(), s.ca_file.c_str());
        std::fclose(f);
    }
    return "FREETDSCONF=" + path;
}

// pytds with TLS: the CA file and the host check (of a DNS name: pytds matches no address);
// login_only encrypts the sign-in alone.
std::string pytds_tls(const TdsServer& s, int port, bool login_only) {
    return run(
        "timeout 20 /usr/bin/python3 -c \"import os, pytds\n"
        "c = pytds.connect('localhost', port=" +
            std::to_string(port) + ", user='" + s.user +
            "', password=os.environ['VELMO_SMOKE_TDS_PASSWORD'], database='" + s.database +
            "', autocommit=True, cafile='" + s.ca_file +
            "', validate_host=True, enc_login_only=" + (login_only ? "True" : "False") +
            ")\n"
            "cur = c.cursor()\ncur.execute('select two sets')\nprint(cur.fetchall())\"",
        s);
}

std::string pytds(const TdsServer& s, const std::string& sql) {
    return run(
        "timeout 20 /usr/bin/python3 -c \"import os, pytds\n"
        "c = pytds.connect('" +
            s.host + "', port=" + std::to_string(s.port) + ", user='" + s.user +
            "', password=os.environ['VELMO_SMOKE_TDS_PASSWORD'], database='" + s.database +
            "', autocommit=True)\n"
            "cur = c.cursor()\ncur.execute('" +
            sql + "')\nprint(cur.fetchall())\"",
        s);
}

std::string tedious(const TdsServer& s, const std::string& sql, const std::string& password = "",
                    const std::string& mode = "", int port = 0) {
    return run("VELMO_SMOKE_TDS_CA='" + s.ca_file + "' timeout 20 node " +
                   std::string(VELMO_SOURCE_DIR) + "/tests/servers/tds/tedious_check.js " +
                   s.tedious_dir + " " + std::to_string(port ? port : s.port) + " " + s.user + " " +
                   (password.empty() ? "\"$VELMO_SMOKE_TDS_PASSWORD\"" : password) + " '" + sql +
                   "' " + mode,
               s);
}

TEST(TdsTestServerWithRealClients, TsqlReadsEveryColumnOfTheMixedRows) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string out = tsql(s, "select mixed");
    EXPECT_NE(out.find("42\t-9007199254740993\t255\t-32768\t1\t2.5\th\xc3\xa9llo w\xc3\xb6rld "
                       "\xe2\x98\x83\tabc\t0001fe"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("NULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL\tNULL"), std::string::npos)
        << out;
    EXPECT_NE(out.find("-1\t9223372036854775807\t0\t32767\t0\t-0.125"), std::string::npos) << out;
    EXPECT_NE(out.find("(3 rows affected)"), std::string::npos) << out;
}

TEST(TdsTestServerWithRealClients, TsqlSeesServerErrorsAndBothResultSets) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string missing = tsql(s, "select missing");
    EXPECT_NE(missing.find("Msg 208 (severity 16, state 1)"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Invalid object name 'missing'."), std::string::npos) << missing;
    const std::string two = tsql(s, "select two sets");
    EXPECT_NE(two.find("a\n1\n2\n(2 rows affected)\nb\nx\n(1 row affected)"), std::string::npos)
        << two;
}

// The account statements the users tab runs come back as plain done tokens; the schema's object
// names as one column of rows.
TEST(TdsTestServerWithRealClients, TsqlRunsAccountStatementsAndReadsTheSchemasNames) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string role = tsql(s, "ALTER SERVER ROLE [sysadmin] ADD MEMBER [ann]");
    EXPECT_EQ(role.find("Msg "), std::string::npos) << role;
    const std::string names =
        tsql(s, "SELECT name FROM sys.objects WHERE schema_id = SCHEMA_ID(@P1)");
    EXPECT_EQ(names.find("Msg "), std::string::npos) << names;
    EXPECT_NE(names.find("> name\n"), std::string::npos) << names;  // the column, without rows
}

// FreeTDS signs in as a Windows account by NTLMv2 ("DOMAIN\\user"); the server checks its proof of
// the password.
TEST(TdsTestServerWithRealClients, TsqlSignsInAsAWindowsAccountByNtlm) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string in =
        tsql(s, "select 1", "\"$VELMO_SMOKE_TDS_PASSWORD\"", 0, "", "'VELMO\\" + s.user + "'");
    EXPECT_NE(in.find("(1 row affected)"), std::string::npos) << in;
    const std::string out =
        tsql(s, "select 1", "not-the-password", 0, "", "'VELMO\\" + s.user + "'");
    EXPECT_NE(out.find("Msg 18452"), std::string::npos) << out;
}

TEST(TdsTestServerWithRealClients, TsqlIsRefusedWithAWrongPassword) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string out = tsql(s, "select 1", "not-the-password");
    EXPECT_NE(out.find("Login failed for user '" + s.user + "'."), std::string::npos) << out;
}

TEST(TdsTestServerWithRealClients, PytdsDecodesTheMixedRowsAsPythonValues) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string out = pytds(s, "select mixed");
    EXPECT_NE(
        out.find("[(42, -9007199254740993, 255, -32768, True, 2.5, 'h\xc3\xa9llo w\xc3\xb6rld "
                 "\xe2\x98\x83', 'abc', "
                 "b'\\x00\\x01\\xfe'), (None, None, None, None, None, None, None, None, None), "
                 "(-1, 9223372036854775807, 0, 32767, False, -0.125, '', '', b'')]"),
        std::string::npos)
        << out;
}

// pytds keeps the transaction the server's ENVCHANGE tokens tell of: as SQL Server sends them,
// only where @@TRANCOUNT leaves or reaches 0, so an inner COMMIT leaves the transaction open.
TEST(TdsTestServerWithRealClients, PytdsSeesANestedTransactionEndOnlyAtItsOuterCommit) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string out =
        run("timeout 20 /usr/bin/python3 -c \"import os, pytds\n"
            "c = pytds.connect('" +
                s.host + "', port=" + std::to_string(s.port) + ", user='" + s.user +
                "', password=os.environ['VELMO_SMOKE_TDS_PASSWORD'], database='" + s.database +
                "_nested', autocommit=True)\n"
                "cur = c.cursor()\n"
                "for t in ('BEGIN TRANSACTION', 'BEGIN TRANSACTION', 'COMMIT TRANSACTION', "
                "'COMMIT TRANSACTION', 'BEGIN TRANSACTION', 'ROLLBACK TRANSACTION'):\n"
                "    cur.execute(t)\n"
                "    print(bool(c._conn.tds72_transaction), end=' ')\"",
            s);
    EXPECT_NE(out.find("True True True False True False"), std::string::npos) << out;
}

TEST(TdsTestServerWithRealClients, TsqlAndPytdsReadEveryTypeAsMeant) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string t = tsql(s, "select all types");
    EXPECT_NE(t.find("255\t1\t-2\t2147483647\t-5\t1.5\t-2.25\t-1234.5678\t0.0099\tMar 17 2023 "
                     "01:01AM\tMar 17 2023 01:01AM\t"
                     "-12345678901234.5678\t1.0000\t03020100-0504-0706-0809-0A0B0C0D0E0F\tFeb 29 "
                     "2024 12:00AM\t"),
              std::string::npos)
        << t;
    const std::string p = pytds(s, "select all types");
    EXPECT_NE(
        p.find("[(255, True, -2, 2147483647, -5, 1.5, -2.25, Decimal('-1234.5678'), "
               "Decimal('0.0099'), "
               "datetime.datetime(2023, 3, 17, 1, 1, 1), datetime.datetime(2023, 3, 17, 1, 1), "
               "Decimal('-12345678901234.5678'), Decimal('1'), "
               "UUID('03020100-0504-0706-0809-0a0b0c0d0e0f'), "
               "datetime.date(2024, 2, 29), datetime.time(1, 2, 3, 123456), "
               "datetime.datetime(1999, 12, 31, 1, 0, 0, 5000), datetime.datetime(2000, 1, 1, 3, "
               "30, tzinfo="),
        std::string::npos)
        << p.substr(0, 2000);
    EXPECT_NE(p.find("'<a b=\"1\">x</a>', 'ab ', 77)]"), std::string::npos)
        << p.substr(p.size() > 300 ? p.size() - 300 : 0);
    const std::string nulls = tsql(s, "select null types");
    EXPECT_NE(nulls.find("NULL\t0.0005\tNULL"), std::string::npos) << nulls;
}

// Tables sent as parameters by two real clients: the server reads them and echoes each one as a
// result set, which the same client decodes back to what it sent; long texts cross 512-byte
// packets.
TEST(TdsTestServerWithRealClients, TablesSentByPytdsAndTediousComeBackAsSent) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string p = run("timeout 20 /usr/bin/python3 " + std::string(VELMO_SOURCE_DIR) +
                                  "/tests/servers/tds/pytds_tvp_check.py " + s.host + " " +
                                  std::to_string(s.port) + " " + s.user + " " + s.database,
                              s);
    EXPECT_NE(p.find("'@P1 INT,@P2 dbo.Items READONLY,@P3 Ids READONLY', 7)]"), std::string::npos)
        << p;
    EXPECT_NE(
        p.find("[(1, 'a', 1.5, True, Decimal('12.34'), datetime.date(2024, 1, 2), 'text of 5000', "
               "UUID('12345678-1234-5678-9abc-def012345678'), datetime.datetime(2024, 2, 29, 13, "
               "14, 15, 123456), "
               "datetime.time(1, 2, 3), datetime.datetime(2000, 1, 1, 5, 0, tzinfo="),
        std::string::npos)
        << p;
    EXPECT_NE(p.find("1099511627776), (None, None, None, None, None, None, None, None, None, None, "
                     "None, None)]"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("['@P3.1'] []"), std::string::npos) << p;
    const std::string t = tedious(s, "select echo @t, @e", "", "tvp");
    EXPECT_NE(t.find("[5,\"text of 5000\",\"2024-02-29T13:14:15.125Z\"]\n[null,null,null]\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("{\"done\":3}"), std::string::npos) << t;
}

TEST(TdsTestServerWithRealClients, TediousDecodesRowsErrorsAndRefusals) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string rows = tedious(s, "select mixed");
    EXPECT_NE(
        rows.find(
            "[42,\"-9007199254740993\",255,-32768,true,2.5,\"h\xc3\xa9llo w\xc3\xb6rld "
            "\xe2\x98\x83\",\"abc\",\"hex:0001fe\"]\n"
            "[null,null,null,null,null,null,null,null,null]\n"
            "[-1,\"9223372036854775807\",0,32767,false,-0.125,\"\",\"\",\"hex:\"]\n{\"done\":3}"),
        std::string::npos)
        << rows;
    const std::string missing = tedious(s, "select missing");
    EXPECT_NE(missing.find("{\"error\":\"Invalid object name 'missing'.\",\"number\":208}"),
              std::string::npos)
        << missing;
    // A parameterised statement goes as a call of sp_executesql; the server echoes its parameters.
    const std::string rpc = tedious(s, "select @a, @b", "", "rpc");
    EXPECT_NE(rpc.find("[\"select @a, @b\",\"@a int, @b nvarchar(2)\",5,\"zz\"]"),
              std::string::npos)
        << rpc;
    // A federated sign-in with an access token (FEDAUTH), the right one and a forged one.
    const std::string token = tedious(s, "select 1", s.access_token, "token");
    EXPECT_NE(token.find("[1]\n{\"done\":1}"), std::string::npos) << token;
    const std::string forged = tedious(s, "select 1", "forged", "token");
    EXPECT_NE(forged.find("Login failed for user '<token-identified principal>'."),
              std::string::npos)
        << forged;
    const std::string refused = tedious(s, "select 1", "not-the-password");
    EXPECT_NE(refused.find("Login failed for user '" + s.user + "'."), std::string::npos)
        << refused;
}

// varchar in the code pages of other collations: pytds reads every column by its collation;
// FreeTDS goes by the locale alone, so the Greek column, whose code page its sort id names, is left
// to pytds.
TEST(TdsTestServerWithRealClients, NonUnicodeTextInTheCodePageOfItsCollation) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string p = pytds(s, "select code pages");
    EXPECT_NE(p.find("[('\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e', "
                     "'\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82', "
                     "'\xe4\xb8\xad\xe6\x96\x87', '\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4', "
                     "'\xe7\xb9\x81\xe9\xab\x94', "
                     "'\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1', "
                     "'\xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0\xb8\x97\xe0"
                     "\xb8\xa2', "
                     "'caf\xc3\xa9 \xe2\x82\xac')]"),
              std::string::npos)
        << p;
    const std::string t = tsql(s, "select code pages");
    EXPECT_NE(t.find("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\t\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0"
                     "\xb5\xd1\x82\t"
                     "\xe4\xb8\xad\xe6\x96\x87\t\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\t\xe7\xb9\x81"
                     "\xe9\xab\x94\t"),
              std::string::npos)
        << t;
}

// The TLS the server speaks inside PRELOGIN packets (its flights cut into packets smaller than a
// record), for the sign-in only or for everything, and refused by a client that checks the peer.
TEST(TdsTestServerWithRealClients, TsqlAndPytdsSpeakTlsInsidePrelogin) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string rows = "1\n2\n(2 rows affected)";
    for (const std::string mode : {"require", "request"}) {
        const std::string out = tsql(s, "select two sets", "\"$VELMO_SMOKE_TDS_PASSWORD\"",
                                     s.tls_port, freetds_conf(s, mode));
        EXPECT_NE(out.find(rows), std::string::npos) << mode << ": " << out;
    }
    const std::string forced = tsql(s, "select two sets", "\"$VELMO_SMOKE_TDS_PASSWORD\"",
                                    s.forced_port, freetds_conf(s, "require"));
    EXPECT_NE(forced.find(rows), std::string::npos) << forced;
    for (const bool login_only : {false, true}) {
        const std::string out = pytds_tls(s, s.tls_port, login_only);
        EXPECT_NE(out.find("[(1,), (2,)]"), std::string::npos) << login_only << ": " << out;
    }
    struct Refusal {
        const char* name;
        int port;
    };
    for (const Refusal r :
         {Refusal{"wrong host", s.wrong_host_port}, Refusal{"self-signed", s.untrusted_port},
          Refusal{"expired", s.expired_port}}) {
        const std::string t = tsql(s, "select two sets", "\"$VELMO_SMOKE_TDS_PASSWORD\"", r.port,
                                   freetds_conf(s, "require"));
        EXPECT_EQ(t.find(rows), std::string::npos) << r.name << ": " << t;
        const std::string p = pytds_tls(s, r.port, false);
        EXPECT_EQ(p.find("[(1,), (2,)]"), std::string::npos) << r.name << ": " << p;
        EXPECT_NE(p.find("ertificate"), std::string::npos) << r.name << ": " << p;
    }
}

TEST(TdsTestServerWithRealClients, TediousSpeaksStrictTds8AndChecksTheCertificate) {
    VELMO_REQUIRE_SERVER(s, velmo::test_servers::tds());
    const std::string out = tedious(s, "select mixed", "", "strict", s.tls_port);
    EXPECT_NE(
        out.find(
            "[-1,\"9223372036854775807\",0,32767,false,-0.125,\"\",\"\",\"hex:\"]\n{\"done\":3}"),
        std::string::npos)
        << out;
    const std::string wrong = tedious(s, "select 1", "", "strict", s.wrong_host_port);
    EXPECT_NE(wrong.find("does not match certificate's altnames"), std::string::npos) << wrong;
    // The plain port has no certificate and ends a connection that opens with TLS.
    const std::string plain = tedious(s, "select 1", "", "strict", s.port);
    EXPECT_NE(plain.find("\"error\""), std::string::npos) << plain;
}

}  // namespace
