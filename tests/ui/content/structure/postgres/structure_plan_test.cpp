// The structure view's Apply on the PostgreSQL test server, where the server judges the typed
// names while the plan is made: a draft discarded before the plan came back gets neither the
// plan's preview nor its names' refusal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTableWidget>

#include "support/qt_application.h"
#include "support/server_drivers.h"
#include "ui/content/structure/structure_view.h"
#include "ui/kit/background_task.h"
#include "ui/kit/icons.h"
#include "ui/kit/toast.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::structure {
namespace {

// The discard is made before the UI thread runs again, so it precedes the plan's arrival
// whatever the server's speed; the plan is taken in once its job has ended.
TEST(StructurePostgresPlan, APlanForADraftDiscardedMeanwhileIsNotApplied) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    kit::init_icons();
    auto driver = test::postgres_driver_for(pg);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string table = "structure_plan_" + std::to_string(::getpid());
    const auto run = [&](const std::string& sql) {
        auto done = (*driver)->execute("public", sql, 1);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    };
    run("DROP TABLE IF EXISTS public." + table);
    run("CREATE TABLE public." + table + " (id int, note text)");
    struct Case {
        const char* label;
        std::string name;  // the column's new name
    };
    const Case cases[] = {
        {"kept", "remark"},
        {"cut by the server", std::string(64, 'r')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StructureView view;
        view.resize(900, 500);
        view.show();
        view.set_show_preview(false);
        view.set_target(*driver, std::string("pg"), std::string("public"), table);
        QSignalSpy loaded(&view, &StructureView::loaded);
        view.ensure_loaded();
        ASSERT_TRUE(loaded.wait(10000));
        ASSERT_EQ(view.state(), StructureLoadState::Loaded) << view.failure().toStdString();
        view.set_section(StructureSection::Columns);
        int row = -1;
        for (int r = 0; r < view.grid()->rowCount(); ++r)
            if (view.grid()->item(r, 0)->text() == "note") row = r;
        ASSERT_GE(row, 0);
        view.apply_draft_edit(StructureSection::Columns, static_cast<std::size_t>(row), 0, c.name);
        ASSERT_EQ(view.change_count(), 1u);
        view.apply_changes();
        view.discard_changes();
        kit::wait_for_background_jobs();
        ASSERT_TRUE(test::run_queued_events());
        EXPECT_FALSE(view.planned());
        auto* overlay = kit::ToastOverlay::find(&view);
        EXPECT_TRUE(!overlay || overlay->toasts().empty());
        EXPECT_EQ(view.change_count(), 0u);
    }
    run("DROP TABLE IF EXISTS public." + table);
}

}  // namespace
}  // namespace velmo::ui::content::structure
