// The Back Up / Restore window open at a live switch of light and dark looks as one opened after
// it: its failure, hint and read-only warning lines and its empty note.

#include <gtest/gtest.h>

#include <QLabel>

#include "support/theme_follow.h"
#include "ui/appearance/application_look.h"
#include "ui/welcome/transfer_picker/transfer_window.h"
#include "welcome_fixture.h"

namespace velmo::ui::welcome::transfer_picker {
namespace {

using storage::DbKind;
using testing::connection;

TEST(TransferTheme, AWindowOpenAtAThemeSwitchLooksAsOneOpenedAfterIt) {
    lib::i18n::set_locale("en");
    appearance::install_application_look();
    // A server that refuses, never reached over the network.
    const DatabaseLister refused = [](storage::ConnectionManager*,
                                      const storage::StoredConnectionConfig&) -> DatabaseAnswer {
        return std::unexpected(
            storage::StorageError::database(db::driver::DbError::connection("refused")));
    };
    auto locked = connection("r", "Locked", std::nullopt, DbKind::Sqlite);
    locked.write_protection = storage::WriteProtection::ReadOnly;
    using Line = QLabel* (TransferSourceView::*)() const;
    // Gives back a factory and not a window, so that expect_views_follow_theme_switch can build a
    // view whenever it needs one. All is captured by copy, as the factory runs after this call's
    // arguments are gone.
    const auto host = [](TransferMode mode, std::vector<storage::StoredConnectionConfig> records,
                         DatabaseLister lister, Line shown) {
        return [=](QWidget* parent) {
            // The first record is chosen from the start. With no records, as in the second view,
            // nothing is chosen, and that view waits for the hint line.
            const std::optional<std::string> first =
                records.empty() ? std::nullopt : std::optional(records.front().id);
            auto* window = new TransferHost(mode, nullptr, records, first, lister, parent);
            window->resize(640, 420);
            // The line may come up only once the lister's answer is in, and a window handed back
            // sooner would lack it. isHidden() reads the label's own flag, so the wait does not
            // depend on the window being shown already.
            EXPECT_TRUE(test::process_events_until(
                [&] { return !(window->source_view()->*shown)()->isHidden(); }));
            return static_cast<QWidget*>(window);
        };
    };
    const std::vector<test::SizedView> views{
        {"back up, connection refused", host(TransferMode::Backup, {connection("down", "Down")},
                                             refused, &TransferSourceView::failure_label)},
        {"restore, no connections",
         host(TransferMode::Restore, {}, list_databases, &TransferSourceView::hint_label)},
        {"restore, read-only connection",
         host(TransferMode::Restore, {locked}, list_databases, &TransferSourceView::warning_label)},
    };
    test::expect_views_follow_theme_switch(views);
}

}  // namespace
}  // namespace velmo::ui::welcome::transfer_picker
