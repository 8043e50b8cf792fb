// The rename and New Table forms offscreen on the PostgreSQL test server: the names typed in them
// checked before the preview.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "db/sql/quoting.h"
#include "servers/test_servers.h"
#include "support/postgres_long_names.h"
#include "support/qt_application.h"
#include "ui/kit/background_task.h"
#include "ui/object_ops/create_table_form.h"
#include "ui/object_ops/engines/job_fixture.h"
#include "ui/object_ops/menu_entries.h"
#include "ui/object_ops/table_name_form.h"

namespace velmo::ui::object_ops {
namespace {

VELMO_QT_TEST_APPLICATION();

class FormNameCheck : public testing::JobFixture {
  protected:
    void TearDown() override { kit::wait_for_background_jobs(); }
};

// A name PostgreSQL would cut is refused in the form's own error line and nothing is handed on to
// the preview; a name it keeps whole goes on as typed.
TEST_F(FormNameCheck, PostgresFormsRefuseANameTheServerWouldCutBeforeThePreview) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string prefix = test::run_prefix();
    const std::string s = prefix + "_form";
    auto r = postgres_record(pg, "pgform");
    ASSERT_TRUE(manager().save_connection(r, pg.password));
    const auto drop_schema = [&] {
        first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, s) + " CASCADE");
    };
    drop_schema();
    const test::Cleanup cleanup(drop_schema);
    first_cell(r, "CREATE SCHEMA " + db::sql::quote_ident(1, s));
    first_cell(r, "CREATE TABLE " + db::sql::qualified_name(1, s, "t") + " (id int)");
    const auto opener = make_driver_opener(context(r));
    const std::string cut = prefix + std::string(64 - prefix.size(), 'x');
    for (const std::string& name : {cut, cut.substr(0, 63)}) {
        const bool kept = name.size() == 63;
        SCOPED_TRACE(name);
        const auto refused = [&](const std::string& error, const std::string& field) {
            return error.find(test::refusal_start(field, name)) != std::string::npos &&
                   error.find("PostgreSQL keeps at most 63 bytes") != std::string::npos;
        };

        std::vector<RenameStatements> handed;
        TableNameForm rename(
            kRenameTable, s, 1, "t",
            [&](RenameStatements built, std::optional<std::string>) { handed.push_back(built); },
            opener);
        rename.input()->setText(QString::fromStdString(name));
        rename.submit();
        ASSERT_TRUE(test::process_events_until([&] { return !rename.busy(); }, 60000));
        const std::string rename_error = rename.error()->text().toStdString();
        if (kept) {
            ASSERT_EQ(handed.size(), 1u) << rename_error;
            EXPECT_EQ(handed[0].new_name, name);
        } else {
            EXPECT_TRUE(handed.empty());

            EXPECT_TRUE(refused(rename_error, "New table name")) << rename_error;
        }

        std::vector<create_table_form::CreateTablePlan> plans;
        CreateTableForm table(
            s, 1, db::driver::kDefaultCapabilities, opener,
            [&](create_table_form::CreateTablePlan plan) { plans.push_back(std::move(plan)); });
        table.table_name_input()->setText(QString::fromStdString(name));
        table.submit();
        ASSERT_TRUE(test::process_events_until(
            [&] { return !plans.empty() || table.error().has_value(); }, 60000));
        if (kept) {
            ASSERT_EQ(plans.size(), 1u) << table.error().value_or("");
            EXPECT_EQ(plans[0].table_name, name);
        } else {
            EXPECT_TRUE(plans.empty());
            EXPECT_TRUE(refused(table.error().value_or(""), "Table name"))
                << table.error().value_or("");
            EXPECT_TRUE(refused(table.footer_left()->text().toStdString(), "Table name"));
        }
    }
    EXPECT_EQ(first_cell(r, "SELECT count(*) FROM pg_class WHERE relnamespace = " +
                                db::sql::quote_string_literal(s) + "::regnamespace"),
              "1");
}

}  // namespace
}  // namespace velmo::ui::object_ops
