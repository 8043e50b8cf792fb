// The failure hand-off of the real connect flow in an installed application state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "engine_wiring/engine_openers.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "ui/app_state/app_state_fixture.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/kit/dialog.h"
#include "ui/kit/toast.h"

namespace velmo::testing {
namespace {

using namespace ui::app_state;
using storage::SecretKind;

class FailurePrompt : public AppStateTest {
  protected:
    void SetUp() override {
        AppStateTest::SetUp();
        openers_ = std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        connect_flow_ = [](ConnectRequest request) {
            ui::connect_flow::connect_in_background(std::move(request));
        };
        origin_.resize(900, 600);
        origin_.show();
    }
    static ui::kit::Dialog* open_prompt() {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->objectName() == "secret-prompt-dialog" && widget->isVisible())
                return static_cast<ui::kit::Dialog*>(widget);
        }
        return nullptr;
    }
    QStringList toasts() {
        QStringList out;
        if (auto* overlay = ui::kit::ToastOverlay::find(&origin_))
            for (const auto* toast : overlay->toasts()) out << toast->text();
        return out;
    }
    QWidget origin_;
};

// The prompt names a file database by its whole path, as the connections window's list does.
TEST_F(FailurePrompt, ThePromptOfAFileDatabaseShowsItsPath) {
    auto lite = record("lite", "Notes", storage::DbKind::Sqlite);
    lite.path = root_ / "books" / "notes.db";
    auto duck = record("duck", "Sales", storage::DbKind::DuckDb);
    duck.path = root_ / "books" / "sales.duckdb";
    install({lite, duck});
    for (const auto& r : {lite, duck}) {
        SCOPED_TRACE(r.id);
        ui::connect_flow::handle_connect_failure(
            storage::StorageError::need_secret(r.id, SecretKind::DatabasePassword), r.id, r.name,
            {}, &origin_);
        auto* prompt = open_prompt();
        ASSERT_NE(prompt, nullptr);
        auto* subtitle = prompt->findChild<QLabel*>("secret-subtitle");
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->text().toStdString(), r.path->string());
        prompt->reject();
        ASSERT_TRUE(test::process_events_until([] { return open_prompt() == nullptr; }));
    }
}

}  // namespace
}  // namespace velmo::testing
