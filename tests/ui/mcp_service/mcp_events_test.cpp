#include "ui/mcp_service/mcp_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <optional>

#include "support/qt_application.h"
#include "ui/approval/approval_dialog.h"
#include "ui/kit/button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::mcp_service {
namespace {

using mcp::proposals::StatusWord;

// A pending proposal for a connection that no window shows.
std::uint64_t insert_pending(std::string statement) {
    Proposal p;
    p.client = "Claude";
    p.connection_id = "nowhere-open";
    p.connection_name = "shop";
    p.change.texts = {std::move(statement)};
    p.created_at = std::chrono::system_clock::now();
    return proposal_store()->insert(p);
}

// The program's window, shown and active as the user works in it.
void show_active(QWidget& window) {
    window.resize(900, 700);
    window.show();
    window.activateWindow();
}

TEST(McpEvents, ANewProposalOpensTheApprovalWindowAndARejectionReachesTheStore) {
    QWidget window;
    show_active(window);
    const auto id = insert_pending("UPDATE t SET a = 1 WHERE id = 1");

    handle_event(mcp::ClientConnected{"Claude", 4});
    EXPECT_EQ(status_model().client_names(), std::vector<std::string>{"Claude"});
    handle_event(mcp::ProposalsChanged{});
    auto* dialog = approval::ApprovalDialog::find_open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->model().shown_id(), id);

    QTest::mouseClick(dialog->findChild<kit::Button*>("ai-approval-reject"), Qt::LeftButton);
    auto* note = dialog->findChild<QLineEdit*>("ai-approval-note");
    note->setText("not now");
    QTest::mouseClick(dialog->findChild<kit::Button*>("ai-approval-reject"), Qt::LeftButton);
    const auto decided = proposal_store()->snapshot(id);
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->status.word, StatusWord::Rejected);
    EXPECT_EQ(decided->status.note, "not now");
    EXPECT_TRUE(test::process_events_until(
        [] { return approval::ApprovalDialog::find_open() == nullptr; }));

    // A decision on a proposal that is no longer pending changes nothing.
    decide_proposal(id, true, std::nullopt);
    EXPECT_EQ(proposal_store()->snapshot(id)->status.word, StatusWord::Rejected);
    handle_event(mcp::ClientDisconnected{4});
    EXPECT_TRUE(status_model().client_names().empty());
}

// With no window of the program active, the host window is restored and activated before the
// approval dialog opens over it.
TEST(McpEvents, AProposalBringsTheHostWindowForwardBeforeItsDialogShows) {
    struct ShowWatch : QObject {
        QWidget* host = nullptr;
        std::optional<bool> host_minimised_at_show;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show &&
                watched->objectName() == QLatin1String("ai-approval") && !host_minimised_at_show)
                host_minimised_at_show = host->isMinimized();
            return false;
        }
    };
    QWidget window;
    window.resize(900, 700);
    window.showMinimized();
    test::run_queued_events();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    ShowWatch watch;
    watch.host = &window;
    qApp->installEventFilter(&watch);

    const auto id = insert_pending("DELETE FROM t WHERE id = 2");
    handle_event(mcp::ProposalsChanged{});
    qApp->removeEventFilter(&watch);

    auto* dialog = approval::ApprovalDialog::find_open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(watch.host_minimised_at_show, std::optional<bool>(false)) << "shown while minimised";
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(test::process_events_until([&] {
        QWidget* active = QApplication::activeWindow();
        return active == &window || active == dialog;
    }));

    decide_proposal(id, false, std::nullopt);
    EXPECT_TRUE(test::process_events_until(
        [] { return approval::ApprovalDialog::find_open() == nullptr; }));
}

// The outcome of an approval made in the approval window is told in the window behind it: a
// toast in the dialog would cover the buttons of the next proposal.
TEST(McpEvents, OutcomesOfAConnectionWithoutWindowAreToldBehindTheApprovalWindow) {
    QWidget window;
    show_active(window);
    const auto first = insert_pending("UPDATE t SET a = 1 WHERE id = 1");
    const auto second = insert_pending("UPDATE t SET a = 2 WHERE id = 2");
    handle_event(mcp::ProposalsChanged{});
    auto* dialog = approval::ApprovalDialog::find_open();
    ASSERT_NE(dialog, nullptr);
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(test::process_events_until([&] { return QApplication::activeWindow() == dialog; }));
    EXPECT_EQ(target_window("nowhere-open"), &window);

    decide_proposal(first, false, std::nullopt);
    decide_proposal(second, false, std::nullopt);
    EXPECT_TRUE(test::process_events_until(
        [] { return approval::ApprovalDialog::find_open() == nullptr; }));
}

// Every window paints again after an event of the AI service, not only the views that listen.
TEST(McpEvents, EveryWindowPaintsAgainAfterAnEvent) {
    struct PaintCount : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    PaintCount other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(test::process_events_until([&] { return other.paints > 0; }));
    const int before = other.paints;
    handle_event(mcp::Activity{"some-connection", true});
    EXPECT_TRUE(test::process_events_until([&] { return other.paints > before; }));
    handle_event(mcp::Activity{"some-connection", false});
}

}  // namespace
}  // namespace velmo::ui::mcp_service
