// The rename, copy and New Table forms offscreen on the PostgreSQL test server: the names typed
// in them checked before the preview, and an answer for a name edited meanwhile left unapplied.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    void TearDown() override {
        kit::wait_for_background_jobs();
        for (const auto& drop : drops_) drop();
    }
    // A saved connection of the test server and, in a schema of its own dropped at the end, the
    // table "t" of `columns`; the opener the forms ask through.
    DriverOpener table_t(const test_servers::PostgresServer& pg, const std::string& id,
                         const std::string& schema, const std::string& columns) {
        auto r = postgres_record(pg, id);
        EXPECT_TRUE(manager().save_connection(r, pg.password));
        const auto drop = [this, r, schema] {
            first_cell(r, "DROP SCHEMA IF EXISTS " + db::sql::quote_ident(1, schema) + " CASCADE");
        };
        drop();
        drops_.emplace_back(drop);
        first_cell(r, "CREATE SCHEMA " + db::sql::quote_ident(1, schema));
        first_cell(r, "CREATE TABLE " + db::sql::qualified_name(1, schema, "t") + " " + columns);
        records_.push_back(r);
        return make_driver_opener(context(r));
    }
    // The checks' jobs have ended and their answers were handed to the forms.
    static void take_answers() {
        kit::wait_for_background_jobs();
        ASSERT_TRUE(test::run_queued_events());
    }
    std::vector<storage::StoredConnectionConfig> records_;

  private:
    std::vector<std::function<void()>> drops_;
};

// A name PostgreSQL would cut is refused in the form's own error line and nothing is handed on to
// the preview; a name it keeps whole goes on as typed.
TEST_F(FormNameCheck, PostgresFormsRefuseANameTheServerWouldCutBeforeThePreview) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string prefix = test::run_prefix();
    const std::string s = prefix + "_form";
    const auto opener = table_t(pg, "pgform", s, "(id int)");
    const auto& r = records_.back();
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

// The check's answer comes after the name was edited: the form applies neither the old name's
// refusal nor its acceptance to the text it now holds, and its next submit asks about that text.
// The answer is held back by the order of events alone: the edit is made before the UI thread
// runs again, and the answer is taken in once the check's job has ended.
TEST_F(FormNameCheck, AnAnswerForANameEditedMeanwhileIsNotApplied) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string prefix = test::run_prefix();
    const auto opener = table_t(pg, "pgstale", prefix + "_stale", "(id int, v text)");
    const std::string s = prefix + "_stale";
    const std::string cut = prefix + std::string(64 - prefix.size(), 'x');
    const std::string kept = prefix + "_kept";
    struct Case {
        std::string first;   // submitted
        std::string edited;  // typed before its answer came
    };
    for (const Case& c : {Case{cut, kept}, Case{kept, cut}}) {
        const bool edited_kept = c.edited == kept;
        SCOPED_TRACE(c.first + " then " + c.edited);
        for (const auto mode : {kRenameTable, kCopyTable}) {
            SCOPED_TRACE(mode == kRenameTable ? "rename" : "copy");
            std::vector<RenameStatements> handed;
            TableNameForm form(
                mode, s, 1, "t",
                [&](RenameStatements built, std::optional<std::string>) {
                    handed.push_back(std::move(built));
                },
                opener);
            form.input()->setText(QString::fromStdString(c.first));
            form.submit();
            ASSERT_TRUE(form.busy());
            form.input()->setText(QString::fromStdString(c.edited));
            take_answers();
            EXPECT_FALSE(form.busy());
            EXPECT_TRUE(handed.empty());
            EXPECT_TRUE(form.error()->text().isEmpty()) << form.error()->text().toStdString();
            form.submit();
            ASSERT_TRUE(test::process_events_until([&] { return !form.busy(); }, 60000));
            const std::string error = form.error()->text().toStdString();
            if (edited_kept) {
                ASSERT_EQ(handed.size(), 1u) << error;
                EXPECT_EQ(handed[0].new_name, kept);
            } else {
                EXPECT_TRUE(handed.empty());
                EXPECT_NE(error.find(test::refusal_start("New table name", cut)), std::string::npos)
                    << error;
            }
        }

        std::vector<create_table_form::CreateTablePlan> plans;
        CreateTableForm table(
            s, 1, db::driver::kDefaultCapabilities, opener,
            [&](create_table_form::CreateTablePlan plan) { plans.push_back(std::move(plan)); });
        table.table_name_input()->setText(QString::fromStdString(c.first));
        table.submit();
        table.table_name_input()->setText(QString::fromStdString(c.edited));
        take_answers();
        EXPECT_TRUE(plans.empty());
        EXPECT_FALSE(table.error().has_value()) << table.error().value_or("");
        table.submit();
        ASSERT_TRUE(test::process_events_until(
            [&] { return !plans.empty() || table.error().has_value(); }, 60000));
        if (edited_kept) {
            ASSERT_EQ(plans.size(), 1u) << table.error().value_or("");
            EXPECT_EQ(plans[0].table_name, kept);
        } else {
            EXPECT_TRUE(plans.empty());
            EXPECT_NE(table.error().value_or("").find(test::refusal_start("Table name", cut)),
                      std::string::npos)
                << table.error().value_or("");
        }
    }
}

// While a check is out the text may come back to what was asked, or another submit may come: the
// answer applies only to the text the form holds and was last asked about. A submit refused in
// the form itself drops the check still out, even once the text is typed back; one checked anew
// takes the older check's place. The answers come after the edits by the order of events alone.
TEST_F(FormNameCheck, OnlyTheLastAskedTextTakesItsAnswer) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string prefix = test::run_prefix();
    const auto opener = table_t(pg, "pglast", prefix + "_last", "(id int, v text)");
    const std::string s = prefix + "_last";
    const std::string cut = prefix + std::string(64 - prefix.size(), 'z');
    const std::string kept = prefix + "_kept";
    struct Case {
        const char* label;
        std::string first;   // submitted
        std::string second;  // typed while its check is out
        bool submitted;      // the second text submitted too
        bool back;           // then the first text typed again, not submitted
    };
    const std::vector<Case> cases = {
        {"edited back", cut, kept, false, true},  {"edited back", kept, cut, false, true},
        {"refused between", cut, "", true, true}, {"refused between", kept, "", true, true},
        {"asked anew", cut, kept, true, false},   {"asked anew", kept, cut, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.first + " then '" + c.second + "'");
        // The text whose answer applies; none when the submit refused in between drops it.
        const std::optional<std::string> answered_for =
            c.submitted && c.back ? std::nullopt
                                  : std::optional(c.back || !c.submitted ? c.first : c.second);
        const auto expect_outcome = [&](const std::vector<std::string>& handed,
                                        const std::string& error, const std::string& refused_before,
                                        const char* field) {
            if (!answered_for) {
                EXPECT_TRUE(handed.empty());
                EXPECT_EQ(error, refused_before);
            } else if (*answered_for == kept) {
                EXPECT_EQ(handed, std::vector<std::string>{kept}) << error;
            } else {
                EXPECT_TRUE(handed.empty());
                EXPECT_NE(error.find(test::refusal_start(field, cut)), std::string::npos) << error;
            }
        };
        for (const auto mode : {kRenameTable, kCopyTable}) {
            SCOPED_TRACE(mode == kRenameTable ? "rename" : "copy");
            std::vector<std::string> handed;
            TableNameForm form(
                mode, s, 1, "t",
                [&](RenameStatements built, std::optional<std::string>) {
                    handed.push_back(built.new_name);
                },
                opener);
            form.input()->setText(QString::fromStdString(c.first));
            form.submit();
            ASSERT_TRUE(form.busy());
            form.input()->setText(QString::fromStdString(c.second));
            std::string refused_before;
            if (c.submitted) {
                form.submit();
                refused_before = form.error()->text().toStdString();
            }
            if (c.back) form.input()->setText(QString::fromStdString(c.first));
            take_answers();
            EXPECT_FALSE(form.busy());
            expect_outcome(handed, form.error()->text().toStdString(), refused_before,
                           "New table name");
        }

        std::vector<std::string> planned;
        CreateTableForm table(
            s, 1, db::driver::kDefaultCapabilities, opener,
            [&](create_table_form::CreateTablePlan plan) { planned.push_back(plan.table_name); });
        table.table_name_input()->setText(QString::fromStdString(c.first));
        table.submit();
        table.table_name_input()->setText(QString::fromStdString(c.second));
        std::string refused_before;
        if (c.submitted) {
            table.submit();
            refused_before = table.error().value_or("");
        }
        if (c.back) table.table_name_input()->setText(QString::fromStdString(c.first));
        take_answers();
        expect_outcome(planned, table.error().value_or(""), refused_before, "Table name");
    }
}

}  // namespace
}  // namespace velmo::ui::object_ops
