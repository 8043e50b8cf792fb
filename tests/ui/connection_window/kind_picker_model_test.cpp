/*
 * Checks the picker's logic without any widget, and the sum that fits a window's height to its
 * display. The model gets an address parser when it is built; each change of the search text
 * either yields an address or filters the kinds. Moves then shift the highlight, and confirming
 * returns an event for the address or the highlighted kind, or nothing when there is neither.
 */
#include "ui/connection_window/kind_picker_model.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "ui/connection_window/window_fit.h"

namespace velmo::ui::connection_window {
namespace {

using storage::DbKind;
using Groups = std::vector<VisibleGroup>;

// Groups are compared by translation key, so the filter tests do not depend on the locale. The
// footer is translated text, and tests that read it in full set the locale first.
constexpr std::string_view kRelational = "connection.connection_window.group_relational";
constexpr std::string_view kDistributed = "connection.connection_window.group_distributed";
constexpr std::string_view kNoSql = "connection.connection_window.nosql";

// Addresses of the form "pg://..." stand for whatever the address parser accepts.
std::optional<DetectedAddress> parse(std::string_view text) {
    // The prefix has to open the text, so the padded address in a later test is only found because
    // the model trims the text before parsing it.
    if (!text.starts_with("pg://")) return std::nullopt;
    return DetectedAddress{DbKind::Postgres, "PostgreSQL · db.example:5432", std::string(text)};
}

KindPickerModel searched(std::string_view text) {
    KindPickerModel model(parse);
    model.on_search_changed(text);
    return model;
}

TEST(KindPickerModel, SearchFiltersByLabelAndAlias) {
    struct Case {
        std::string_view text;
        Groups groups;
        // A search highlights its first visible match, and nothing when there is none.
        std::optional<DbKind> selected;
    };
    // Groups without a match are dropped and the others keep their order: "db" leaves three groups
    // and highlights MariaDB, the first kind of the first group. "  MS " shows that case and outer
    // spaces are ignored.
    const Case cases[] = {
        {"pg", {{kRelational, {DbKind::Postgres}}}, DbKind::Postgres},
        {"sql",
         {{kRelational, {DbKind::Postgres, DbKind::MySql, DbKind::SqlServer, DbKind::Sqlite}}},
         DbKind::Postgres},
        {"db",
         {{kRelational, {DbKind::MariaDb, DbKind::DuckDb}},
          {kDistributed, {DbKind::TiDb, DbKind::CockroachDb}},
          {kNoSql, {DbKind::MongoDb}}},
         DbKind::MariaDb},
        {"  MS ", {{kRelational, {DbKind::SqlServer}}}, DbKind::SqlServer},
        {"postgresql server", {}, std::nullopt},  // neither label nor alias contains it
        {"xyz", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto model = searched(c.text);
        EXPECT_EQ(model.visible_groups(), c.groups) << c.text;
        EXPECT_EQ(model.selected(), c.selected) << c.text;
    }
}

TEST(KindPickerModel, EmptySearchShowsEverythingAndEnterDoesNothing) {
    KindPickerModel model(parse);
    EXPECT_EQ(model.visible_groups().size(), 4u);
    EXPECT_EQ(model.flat_kinds().size(), 12u);
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.footer_line(), "");
    // Nothing is highlighted until the user searches or moves, so there is nothing to confirm.
    EXPECT_FALSE(model.confirm());
    const auto none = searched("xyz");
    EXPECT_FALSE(none.confirm());
    EXPECT_EQ(none.footer_line(), "");
}

TEST(KindPickerModel, FooterNamesTheKindAndItsHint) {
    lib::i18n::set_locale("en");
    EXPECT_EQ(searched("pg").footer_line(), "PostgreSQL · Port 5432 · SSL / SSH tunnel");
    // DuckDB works on a local file, so its hint stands where the others name a port.
    EXPECT_EQ(searched("duck").footer_line(), "DuckDB · Local Database File");
}

TEST(KindPickerModel, ArrowKeysWalkTheRowsWithoutWrapping) {
    struct Step {
        std::optional<DbKind> from;  // none: start with nothing highlighted
        char key;                    // l r u d
        DbKind to;
    };
    // Moving down from DuckDB reaches CockroachDB and from ClickHouse reaches MongoDB, so rows
    // continue from one group into the next. At either end the highlight stays put: down or right
    // from Valkey, up from MySQL, left from PostgreSQL. With no highlight, the first move lands on
    // PostgreSQL.
    const Step steps[] = {
        {DbKind::MariaDb, 'd', DbKind::DuckDb},         {DbKind::DuckDb, 'd', DbKind::CockroachDb},
        {DbKind::CockroachDb, 'd', DbKind::ClickHouse}, {DbKind::ClickHouse, 'd', DbKind::MongoDb},
        {DbKind::Valkey, 'd', DbKind::Valkey},          {DbKind::MySql, 'u', DbKind::MySql},
        {DbKind::Valkey, 'r', DbKind::Valkey},          {DbKind::Postgres, 'l', DbKind::Postgres},
        {DbKind::SqlServer, 'r', DbKind::Sqlite},       {std::nullopt, 'd', DbKind::Postgres},
        {std::nullopt, 'r', DbKind::Postgres},
    };
    for (const auto& s : steps) {
        KindPickerModel model(parse);
        // Reach the starting kind by walking right from the first.
        if (s.from) {
            // The first move highlights PostgreSQL, and the move back leaves it there. The loop
            // then goes right until it meets the wanted kind, which has to be in the list: at the
            // last kind the highlight stops moving and the loop would not end.
            model.move_selection(1);
            model.move_selection(-1);
            while (model.selected() != s.from) model.move_selection(1);
        }
        switch (s.key) {
            case 'l':
                model.move_selection(-1);
                break;
            case 'r':
                model.move_selection(1);
                break;
            case 'u':
                model.move_selection_by_row(-1);
                break;
            case 'd':
                model.move_selection_by_row(1);
                break;
        }
        EXPECT_EQ(model.selected(), s.to)
            << static_cast<int>(s.from.value_or(DbKind::MySql)) << s.key;
    }
}

TEST(KindPickerModel, HighlightFollowsTheSearchOnlyWhileItHasText) {
    KindPickerModel model(parse);
    model.move_selection(1);  // PostgreSQL
    model.on_search_changed("my");
    EXPECT_EQ(model.selected(), DbKind::MySql);  // PostgreSQL is filtered out
    model.on_search_changed("");
    EXPECT_EQ(model.selected(), DbKind::MySql);  // clearing keeps it
    // Text made only of spaces counts as no search: it hides nothing and leaves the highlight
    // alone.
    model.on_search_changed("   ");
    EXPECT_EQ(model.selected(), DbKind::MySql);
    EXPECT_EQ(model.flat_kinds().size(), 12u);
    // Unlike on an untouched picker, Enter works here with an empty search, because the highlight
    // from the earlier search is still set.
    const auto chosen = model.confirm();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->type, KindPickerEvent::Type::Chosen);
    EXPECT_EQ(chosen->kind, DbKind::MySql);
}

TEST(KindPickerModel, APastedAddressShowsEveryKindAndEnterUsesIt) {
    lib::i18n::set_locale("en");
    KindPickerModel model(parse);
    model.on_search_changed("  pg://me@db.example/app ");
    ASSERT_TRUE(model.detected_address());
    EXPECT_EQ(model.flat_kinds().size(), 12u);
    // The highlight goes to the kind the address names, though nothing is filtered.
    EXPECT_EQ(model.selected(), DbKind::Postgres);
    EXPECT_EQ(
        model.footer_line(),
        "Connection address detected: PostgreSQL · db.example:5432 — press ↵ to create with it");
    model.move_selection(1);  // the highlight moves, the address still wins
    const auto event = model.confirm();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, KindPickerEvent::Type::UseAddress);
    ASSERT_TRUE(event->address);
    // The parsed value no longer has the spaces around the pasted text.
    EXPECT_EQ(std::any_cast<std::string>(event->address->parsed), "pg://me@db.example/app");
}

TEST(WindowFit, HeightStaysInsideTheRoomBelowTheTop) {
    struct Case {
        int desired;
        std::optional<DisplayArea> display;
        int top;
        int height;
    };
    // A display is given by its top and height. With 700 of height and a top of 100, 600 remain
    // and the window gets 588, so 12 are kept free. With 500 and a top of 300 only 200 remain, and
    // the minimum applies even though it does not fit. Without a display the desired height is
    // returned, whatever the top.
    const Case cases[] = {
        {699, DisplayArea{0, 1080}, 100, 699}, {699, DisplayArea{0, 700}, 100, 588},
        {699, DisplayArea{0, 500}, 300, 360},   // never under 360
        {699, DisplayArea{200, 900}, 50, 699},  // a top above the display counts from the display
        {699, std::nullopt, 5000, 699},        {420, DisplayArea{0, 1080}, 0, 420},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitted_height(c.desired, c.display, c.top), c.height) << c.top;
}

}  // namespace
}  // namespace velmo::ui::connection_window
