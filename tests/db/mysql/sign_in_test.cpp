#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "db/mysql/connection.h"
#include "db/mysql/driver.h"

namespace velmo::db::mysql {
namespace {

using sql::MySqlFlavor;

// Which sign-in text a server's handshake gets, and the flavour the version it reads back gives:
// the one a separate SELECT VERSION() gave each of these servers.
TEST(SignIn, FormAndFlavourOfEachServersVersion) {
    struct Case {
        std::string_view version;
        SignInForm form;
        std::optional<MySqlFlavor> flavor;
    };
    const Case cases[] = {
        {"5.7.44", SignInForm::MySql, MySqlFlavor::MySql57},
        {"5.7.44-log", SignInForm::MySql, MySqlFlavor::MySql57},
        {"8.0.35", SignInForm::MySql, MySqlFlavor::MySql8},
        {"8.0.35-log", SignInForm::MySql, MySqlFlavor::MySql8},
        {"9.1.0", SignInForm::MySql, MySqlFlavor::MySql8},
        {"9.1.0-commercial", SignInForm::MySql, MySqlFlavor::MySql8},
        {"5.7.44-48-log", SignInForm::MySql, MySqlFlavor::MySql57},  // Percona
        {"8.0.36-28", SignInForm::MySql, MySqlFlavor::MySql8},
        {"5.7.25-TiDB-v6.5.0", SignInForm::MySql, MySqlFlavor::TiDb},
        {"8.0.11-TiDB-v7.5.1", SignInForm::MySql, MySqlFlavor::TiDb},
        {"5.7.mysql_aurora.2.11.2", SignInForm::MySql, MySqlFlavor::MySql57},
        {"8.0.mysql_aurora.3.05.2", SignInForm::MySql, MySqlFlavor::MySql8},
        {"10.11.19-MariaDB-0+deb12u1", SignInForm::MariaDb, MySqlFlavor::MariaDb},
        {"11.4.2-MariaDB-log", SignInForm::MariaDb, MySqlFlavor::MariaDb},
        // A MariaDB 10 handshake as the server sends it, before the client strips the prefix.
        {"5.5.5-10.6.12-MariaDB-1:10.6.12+maria~ubu2004", SignInForm::MariaDb,
         MySqlFlavor::MariaDb},
        // No version (NULL reads as empty): the flavour is read apart, as before.
        {"", SignInForm::MySql, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(sign_in_form(c.version), c.form);
        EXPECT_EQ(sign_in_flavor(c.version), c.flavor);
    }
}

}  // namespace
}  // namespace velmo::db::mysql
