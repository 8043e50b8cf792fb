/*
 * Checks the status bar in three layers. security_item turns a security state and a tunnel flag
 * into texts, an icon and a colour key; status_bar_for fills a plain ConnectionStatusBar from a
 * stored record and the session; ConnectionStatusBarView draws that state and takes a new one
 * through apply. The approval window opener, the AI activity source and the locale are shared by
 * the whole process, so tests that set them also put them back.
 */
#include "ui/connection_status/status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "lib/i18n.h"
#include "storage/connection_record.h"
#include "support/qt_application.h"
#include "ui/kit/ai_tag.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"
#include "ui/kit/windows.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connection_status {
namespace {

TEST(SecurityItem, TextsIconAndColourFollowTheSessionAndTheTunnel) {
    struct Case {
        std::optional<ConnectionSecurity> security;
        bool tunnel;
        std::string short_text, long_label;
        std::string_view icon, color;
    };
    // A tunnel changes the short text only for a plain session, which then counts as protected. A
    // local file ignores it, and TLS keeps its short text and adds the tunnel to the long label.
    // The short text also normalises the version, so "TLSv1.3" and "1.3" both read "TLS 1.3".
    const Case cases[] = {
        {Plain{}, true, "SSH Tunnel", "SSH Tunnel", "icons/lock.svg", "success.background"},
        {Plain{}, false, "Unencrypted", "Unencrypted", "icons/lock-open.svg", "warning.background"},
        {LocalFile{}, true, "Local File", "Local File", "icons/hard-drive.svg", "muted.foreground"},
        {LocalFile{}, false, "Local File", "Local File", "icons/hard-drive.svg",
         "muted.foreground"},
        {Tls{}, false, "TLS", "TLS Encrypted", "icons/lock.svg", "success.background"},
        {Tls{"TLSv1.2"}, false, "TLS 1.2", "TLSv1.2 Encrypted", "icons/lock.svg",
         "success.background"},
        {Tls{"TLSv1.3"}, true, "TLS 1.3", "TLSv1.3 Encrypted · SSH Tunnel", "icons/lock.svg",
         "success.background"},
        {Tls{"1.3"}, false, "TLS 1.3", "1.3 Encrypted", "icons/lock.svg", "success.background"},
        // What the drivers report: none is plain, an empty text TLS of an unknown version.
        {reported_security(std::nullopt), false, "Unencrypted", "Unencrypted",
         "icons/lock-open.svg", "warning.background"},
        {reported_security(std::string()), false, "TLS", "TLS Encrypted", "icons/lock.svg",
         "success.background"},
        {reported_security("TLSv1.3"), false, "TLS 1.3", "TLSv1.3 Encrypted", "icons/lock.svg",
         "success.background"},
    };
    for (const auto& c : cases) {
        const auto item = security_item(c.security, c.tunnel);
        // An assertion, because the item is dereferenced below.
        ASSERT_TRUE(item.has_value()) << c.long_label;
        EXPECT_EQ(item->short_text, c.short_text);
        EXPECT_EQ(item->long_label, c.long_label);
        EXPECT_EQ(item->icon, c.icon);
        // The item carries a theme key and not a finished colour, so the colour is looked up in
        // the theme by whoever draws it.
        EXPECT_EQ(item->color_key, c.color) << c.long_label;
    }
    // With no security state there is nothing to show, and a tunnel alone does not bring the item
    // back.
    EXPECT_FALSE(security_item(std::nullopt, true).has_value());
}

// A driver reports an unknown version as the empty text: the bar then says "TLS" once.
TEST(SecurityItem, ADriversReportReadsAsItsState) {
    const struct {
        std::optional<std::string> reported;
        std::string short_text;
    } cases[] = {{std::nullopt, "Unencrypted"}, {"", "TLS"}, {"TLSv1.3", "TLS 1.3"}};
    for (const auto& c : cases) {
        const auto item = security_item(reported_security(c.reported), false);
        ASSERT_TRUE(item.has_value());
        // The word "none" keeps a missing report apart from an empty one in the failure message.
        EXPECT_EQ(item->short_text, c.short_text) << c.reported.value_or("none");
    }
}

// A record with a user and a host but no path, SSH settings or AI access set, so each case can
// change just the field it is about.
storage::StoredConnectionConfig record() {
    storage::StoredConnectionConfig r;
    r.id = "c1";
    r.kind = storage::DbKind::Postgres;
    r.user = "alice";
    r.host = "db.local";
    return r;
}

TEST(StatusBarFor, OwnersFillTheBarFromTheRecordAndTheSession) {
    // The same activity is offered in each case, yet only the record with AI access switched on is
    // expected to show it. In the others ai_busy stays empty and ai_pending 0, so the record
    // decides and not the source.
    const auto activity = [](const std::string& id) {
        EXPECT_EQ(id, "c1");
        return AiActivity{true, 2};
    };
    struct Case {
        const char* name;
        std::function<void(storage::StoredConnectionConfig&)> edit;
        bool session_open;
        std::optional<std::string> login;
        std::optional<bool> busy;
        std::uint64_t pending;
        bool tunnel;
    };
    // A login needs an open session, a user and no file path. The database file case still has the
    // user "alice" and a host, but its path alone is enough to leave the login out.
    const Case cases[] = {
        {"open session with a user", [](auto&) {}, true, "alice@db.local", std::nullopt, 0, false},
        {"session not open yet", [](auto&) {}, false, std::nullopt, std::nullopt, 0, false},
        {"no user", [](auto& r) { r.user.clear(); }, true, std::nullopt, std::nullopt, 0, false},
        {"a database file", [](auto& r) { r.path = "/tmp/x.db"; }, true, std::nullopt, std::nullopt,
         0, false},
        {"AI access on", [](auto& r) { r.ai_access = storage::AiAccess::ReadOnly; }, true,
         "alice@db.local", true, 2, false},
        {"through SSH", [](auto& r) { r.ssh = storage::SshConfig{}; }, true, "alice@db.local",
         std::nullopt, 0, true},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that one edit does not carry over into the next.
        auto r = record();
        c.edit(r);
        const ConnectionStatusBar bar = status_bar_for(&r, c.session_open, Tls{}, activity);
        EXPECT_EQ(bar.login, c.login) << c.name;
        EXPECT_EQ(bar.ai_busy, c.busy) << c.name;
        EXPECT_EQ(bar.ai_pending, c.pending) << c.name;
        EXPECT_EQ(bar.via_ssh_tunnel, c.tunnel) << c.name;
        EXPECT_EQ(bar.security, std::optional<ConnectionSecurity>(Tls{})) << c.name;
    }
    // With a null record the login, AI state and tunnel stay unset, although the session counts as
    // open and an activity function is given.
    const ConnectionStatusBar none = status_bar_for(nullptr, true, std::nullopt, activity);
    EXPECT_FALSE(none.login || none.ai_busy || none.via_ssh_tunnel);
}

class StatusBarViewTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::init_icons(); }
    // The opener set by a test captures that test's locals by reference, so it must not stay
    // installed after the test has ended.
    void TearDown() override { set_approval_window_opener({}); }
};

TEST_F(StatusBarViewTest, AnEmptyBarStillShowsAtItsHeightWithOnlyTheSpacer) {
    ConnectionStatusBarView bar(ConnectionStatusBar{});
    // A height of 40 is asked for, but the bar is expected to keep its own.
    bar.resize(300, 40);
    // Qt reports a child as visible only once its window is shown, so without this call the check
    // on the spacer would fail.
    bar.show();
    EXPECT_EQ(bar.height(), kStatusBarHeightPx);
    EXPECT_FALSE(bar.security_item()->isVisible());
    EXPECT_FALSE(bar.ai_tag()->isVisible());
    EXPECT_FALSE(bar.login_item()->isVisible());
    EXPECT_TRUE(bar.spacer()->isVisible());
}

TEST_F(StatusBarViewTest, AiTagShowsBusyStateAndPendingCount) {
    ConnectionStatusBar state;
    // The field has three states: empty means no tag, false a tag at rest and true a busy tag.
    // Setting it to false is therefore what makes the tag appear.
    state.ai_busy = false;
    ConnectionStatusBarView bar(state);
    bar.show();
    ASSERT_TRUE(bar.ai_tag()->isVisible());
    EXPECT_FALSE(bar.ai_tag()->busy());
    EXPECT_FALSE(bar.ai_tag()->pill()->isVisible());
    EXPECT_EQ(bar.ai_tag()->toolTip(), "AI tools can access this connection read-only");

    state.ai_busy = true;
    state.ai_pending = 3;
    // The same view takes the new state, so this covers an update in place and not only the first
    // build.
    bar.apply(state);
    EXPECT_TRUE(bar.ai_tag()->busy());
    ASSERT_TRUE(bar.ai_tag()->pill()->isVisible());
    EXPECT_EQ(bar.ai_tag()->pill()->text(), "3");
    EXPECT_EQ(bar.ai_tag()->toolTip(), "AI tools are querying this connection");
}

TEST_F(StatusBarViewTest, TheSecurityLineAndAiTooltipFollowALanguageChangeAtOnce) {
    ConnectionStatusBar state;
    state.security = Plain{};
    state.ai_busy = false;
    ConnectionStatusBarView bar(state);
    bar.show();
    ASSERT_EQ(bar.security_text()->text(), "Unencrypted");
    lib::i18n::set_locale("zh-CN");
    // Announced after the locale is set, so that widgets which reread their texts now find the new
    // language.
    kit::announce_language_change();
    // Both texts are copied while Chinese is active and compared after English is back, so a
    // failed check does not leave the locale changed for later tests.
    const auto text = bar.security_text()->text().toStdString();
    const auto tooltip = bar.ai_tag()->toolTip().toStdString();
    lib::i18n::set_locale("en");
    kit::announce_language_change();
    EXPECT_EQ(text, lib::i18n::try_translate_in("zh-CN", "shell.sidebar.unencrypted"));
    // Guards against a missing translation: if the lookup gave the English text, the comparison
    // above could pass without any change of language.
    EXPECT_NE(text, "Unencrypted");
    EXPECT_EQ(tooltip, lib::i18n::try_translate_in("zh-CN", "shell.sidebar.ai_access_tooltip"));
    // The bar follows the second announcement as well, back to English.
    EXPECT_EQ(bar.security_text()->text(), "Unencrypted");
    EXPECT_EQ(bar.security_item()->toolTip(), "Unencrypted");
}

TEST_F(StatusBarViewTest, ClickingTheAiTagOpensTheApprovalWindow) {
    QWidget* opened_for = nullptr;
    set_approval_window_opener([&](QWidget* window) { opened_for = window; });
    ConnectionStatusBar state;
    state.ai_busy = false;
    QWidget window;
    // The bar belongs to window, which deletes it, so the test keeps only a plain pointer.
    auto* bar = new ConnectionStatusBarView(state, &window);
    window.show();
    QTest::mouseClick(bar->ai_tag(), Qt::LeftButton, {}, QPoint(2, 2));
    // The opener receives the window that holds the bar, not the bar or the tag that was clicked.
    EXPECT_EQ(opened_for, &window);
}

TEST_F(StatusBarViewTest, ABarBuiltWithoutActivityFollowsTheProcessSourceAsItChanges) {
    AiActivity now{false, 0};
    // The source reads now by reference, so a later assignment changes its answer without setting
    // the source again.
    set_ai_activity_source([&](const std::string& id) {
        EXPECT_EQ(id, "c1");
        return now;
    });
    auto r = record();
    r.ai_access = storage::AiAccess::ProposeWrites;
    // The empty activity function is what makes the bar turn to the process-wide source.
    ConnectionStatusBarView bar(status_bar_for(&r, true, std::nullopt, {}));
    bar.show();
    ASSERT_TRUE(bar.ai_tag()->isVisible());
    EXPECT_FALSE(bar.ai_tag()->pill()->isVisible());
    now = {true, 2};
    // Assigning to now tells nobody; the bar asks the source again because of this call.
    notify_ai_activity_changed();
    EXPECT_TRUE(bar.ai_tag()->busy());
    EXPECT_EQ(bar.ai_tag()->pill()->text(), "2");
    // A connection closed to AI tools has no tag, whatever the source says.
    r.ai_access = storage::AiAccess::Off;
    bar.apply(status_bar_for(&r, true, std::nullopt, {}));
    // The source still answers busy with 2 pending, so this shows that a later notice does not
    // bring the tag back.
    notify_ai_activity_changed();
    EXPECT_FALSE(bar.ai_tag()->isVisible());
    // The source refers to the local now and must be removed before that goes out of scope.
    // TearDown resets only the window opener.
    set_ai_activity_source({});
}

TEST_F(StatusBarViewTest, LongLoginIsCutAndStaysRightBeforeTheTrailingElements) {
    ConnectionStatusBar state;
    state.security = Tls{"TLSv1.3"};
    state.login = std::string(120, 'u') + "@db.example.com";
    // Made without a parent: the bar adopts the button when it is built and deletes it once the
    // list no longer names it.
    auto* trailing = new QPushButton("New");
    state.trailing.push_back(trailing);
    ConnectionStatusBarView bar(state);
    bar.resize(320, kStatusBarHeightPx);
    bar.show();
    // Lets the layout settle before positions are read.
    QApplication::processEvents();

    EXPECT_EQ(bar.security_text()->text(), "TLS 1.3");
    EXPECT_EQ(bar.security_text()->font().pixelSize(), kit::rem_px(0.75));
    EXPECT_EQ(bar.security_item()->toolTip(), "TLSv1.3 Encrypted");
    EXPECT_EQ(bar.security_icon()->path(), "icons/lock.svg");
    EXPECT_EQ(bar.security_icon()->color(), kit::Theme::global().color("success.background"));
    EXPECT_TRUE(bar.login_label()->shown_text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(bar.login_label()->toolTip().toStdString(), *state.login);
    EXPECT_EQ(trailing->parentWidget(), &bar);
    // QRect::right() is the last pixel inside, so an item from 0 to 199 next to one that starts at
    // 200 passes without overlap.
    EXPECT_LE(bar.login_item()->geometry().right(), trailing->geometry().left());
    // The button ends near the bar's right edge: in a bar 320 px wide its last pixel is at 308 or
    // beyond.
    EXPECT_GE(trailing->geometry().right(), bar.width() - 12);

    // A trailing element no longer listed goes.
    QPointer<QPushButton> gone(trailing);
    state.trailing.clear();
    state.login.reset();
    bar.apply(state);
    // Qt holds back a deleteLater until an event loop runs, and this test has none, so the pending
    // deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(bar.login_item()->isVisible());
}

}  // namespace
}  // namespace velmo::ui::connection_status
