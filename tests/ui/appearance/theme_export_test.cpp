/*
 * Runs a theme export at three depths: the JSON text alone through build_theme_export and
 * theme_file_json, the disk step through write_theme_file, and the whole path from dialog to
 * notice through export_current_theme. For the whole path an ExportRun supplies the dialog's
 * answer and records the notices. An export that reaches the disk reports through the event loop,
 * so those tests process events until a notice arrives; a failure ahead of the dialog is reported
 * within the call. The tests work on the fixture's prefs and on the process-wide ThemeRegistry,
 * and those that add configs there remove them at the end.
 */
#include "ui/appearance/theme_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QWidget>
#include <fstream>
#include <sstream>

#include "appearance_fixture.h"
#include "storage/temp_folder.h"
#include "support/file_size_limit.h"
#include "support/qt_application.h"

namespace velmo::ui::appearance {
namespace {

using app_state::ThemePreference;
using test::AppearanceTest;
using Json = nlohmann::ordered_json;

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(AppearanceTest, ExportOfAnUntouchedBuiltInFamily) {
    ensure_builtin_families();
    // The flag picks the preference that names the family, theme_light for false and theme_dark
    // for true. The document holds both modes either way, light at index 0 and dark at index 1.
    const auto exported = build_theme_export(prefs, false);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->suggested_name, "indigo.json");
    const Json file = Json::parse(exported->text);
    EXPECT_EQ(file.at("name"), "Indigo");
    ASSERT_EQ(file.at("themes").size(), 2U);
    const auto original = kit::ThemeRegistry::global().find("Indigo Light");
    const Json& light = file.at("themes").at(0);
    EXPECT_EQ(light.at("name"), "Indigo Light");
    EXPECT_EQ(light.at("mode"), "light");
    EXPECT_EQ(light.at("is_default"), false);
    EXPECT_EQ(light.at("colors"), original->colors);
    EXPECT_EQ(light.at("highlight"), original->highlight);
    EXPECT_FALSE(light.contains("x-velmo-grid"));  // written only with a colour to carry
    EXPECT_EQ(file.at("themes").at(1).at("mode"), "dark");

    // What the export writes, the kit reads back.
    kit::ThemeRegistry registry;
    // A fresh registry takes the text, so the themes of the same names in the global one play no
    // part in the result.
    EXPECT_TRUE(registry.load_family(exported->text));
}

TEST_F(AppearanceTest, ExportCarriesEachModesOverrides) {
    ensure_builtin_families();
    // The last two braced maps are the family's own grid colours, light first and then dark. Here
    // the light map is empty and the dark one colours grid.null, which is why just the dark entry
    // shows "null" below.
    register_family(std::make_shared<const ThemeFamily>(ThemeFamily{
        "custom-my-theme", "My Theme", {}, {{"grid.null", {"#010101", {}, {}}}}, false}));
    // The dereference makes a copy, so renaming it leaves the registered Dawn theme alone. The new
    // names matter: a family finds its themes by its own name followed by " Light" or " Dark".
    auto light = *kit::ThemeRegistry::global().find("Dawn Light");
    light.name = "My Theme Light";
    auto dark = *kit::ThemeRegistry::global().find("Dawn Dark");
    dark.name = "My Theme Dark";
    kit::ThemeRegistry::global().add(std::make_shared<const kit::ThemeConfig>(light));
    kit::ThemeRegistry::global().add(std::make_shared<const kit::ThemeConfig>(dark));

    prefs.theme_dark = "custom-my-theme";
    // Overrides are stored under the family id and then per mode, so this keyword colour must
    // reach the light entry and the two below the dark one.
    prefs.theme_overrides["custom-my-theme"].light["syntax.keyword"] = {"#AAAAAA", {}, {}};
    prefs.theme_overrides["custom-my-theme"].dark["grid.deleted"] = {"#BBBBBB", {}, {}};
    prefs.theme_overrides["custom-my-theme"].dark["editor.selection"] = {"#CCCCCC", {}, {}};
    const auto exported = build_theme_export(prefs, true);
    ASSERT_TRUE(exported);
    // The suggested name is in lower case with a hyphen for the space, and carries nothing of the
    // id's "custom-" prefix.
    EXPECT_EQ(exported->suggested_name, "my-theme.json");
    const Json file = Json::parse(exported->text);
    const Json& l = file.at("themes").at(0);
    const Json& d = file.at("themes").at(1);
    EXPECT_EQ(l.at("highlight").at("syntax").at("keyword").at("color"), "#AAAAAA");
    // The override key and the exported key differ: editor.selection is written as
    // selection.background among the colours.
    EXPECT_EQ(d.at("colors").at("selection.background"), "#CCCCCC");
    // The grid object merges two sources, "deleted" from the user's override and "null" from the
    // family, both without their "grid." prefix.
    EXPECT_EQ(d.at("x-velmo-grid"), Json::parse(R"({"deleted": "#BBBBBB", "null": "#010101"})"));
    EXPECT_FALSE(l.contains("x-velmo-grid"));
    kit::ThemeRegistry::global().remove("My Theme Light");
    kit::ThemeRegistry::global().remove("My Theme Dark");
}

// A theme a user wrote by hand: its members in another order, keys the kit does not know and
// the kit members the built-ins leave out. The export writes the kit's members in the kit's
// order, each style's members in theirs, and leaves the unknown keys behind.
TEST_F(AppearanceTest, ExportWritesTheKitsMembersInTheKitsOrder) {
    // Three of these keys have no place in the kit and must be gone from the export:
    // conflict.background, the syntax style comment.doc and the highlight key conflict.
    const Json hand_written = Json::parse(R"({
        "colors": {"foreground": "#111111", "conflict.background": "#222222",
                   "base.red": "#333333", "background": "#444444", "accent.background": "#555555"},
        "shadow": true,
        "highlight": {"syntax": {"variant": {"font_weight": 700, "color": "#666666"},
                                 "comment.doc": {"color": "#777777"},
                                 "keyword": {"font_style": "underline"}},
                      "hint.border": "#888888", "conflict": "#999999",
                      "editor.background": "#aaaaaa"},
        "mono_font.size": 12, "font.family": "Inter", "radius": 4,
        "mode": "light", "name": "Hand Light", "is_default": true})");
    const auto light = kit::theme_config_from_json(hand_written);
    ASSERT_TRUE(light) << light.error();
    // The dark theme is the same config with its flag turned and keeps the name "Hand Light". That
    // does no harm here, as the test looks at the light entry alone.
    auto dark = *light;
    dark.dark = true;
    // The two maps at the end are the light and the dark grid colours, so grid.null belongs to the
    // entry examined below.
    const auto text =
        theme_file_json("Hand", *light, dark, {{"grid.null", {"#ABCDEF", {}, {}}}}, {});
    ASSERT_TRUE(text);
    const Json entry = Json::parse(*text).at("themes").at(0);
    // is_default comes out false although the source says true.
    const Json expected = Json::parse(R"({
        "is_default": false, "name": "Hand Light", "mode": "light", "font.family": "Inter",
        "mono_font.size": 12, "radius": 4, "shadow": true,
        "colors": {"accent.background": "#555555", "background": "#444444",
                   "foreground": "#111111", "base.red": "#333333"},
        "highlight": {"editor.background": "#aaaaaa", "hint.border": "#888888",
                      "syntax": {"keyword": {"font_style": "underline"},
                                 "variant": {"color": "#666666", "font_weight": 700}}},
        "x-velmo-grid": {"null": "#ABCDEF"}})");
    // Comparing the dumped texts makes the member order count at every depth, and the form of
    // numbers as well: a radius written as 4.0 would equal 4 as a JSON value but differ here.
    EXPECT_EQ(entry.dump(), expected.dump());
}

// Plays the user's part in one export: it answers the save dialog and keeps what was reported.
struct ExportRun {
    explicit ExportRun(std::optional<std::filesystem::path> path = std::nullopt)
        : answer(std::move(path)) {}
    // No path stands for a cancelled dialog.
    std::optional<std::filesystem::path> answer;
    std::vector<ExportNotice> notices;
    // Counted so that a test can prove the dialog was never opened, which the notices alone would
    // not show.
    int dialogs = 0;

    // Both callbacks hold this object's address. It must stay where it is and outlive the export,
    // including a notice that arrives after export_current_theme has returned.
    ExportHooks hooks() {
        return {[this](QWidget*, const QString&) {
                    ++dialogs;
                    return answer;
                },
                [this](QWidget*, ExportNotice n) { notices.push_back(n); }};
    }
};

TEST_F(AppearanceTest, ExportWritesTheFileAndReports) {
    ensure_builtin_families();
    const storage::testing::TempFolder folder;
    QWidget page;
    // A copy to compare with at the end: cancelled, written or refused, an export must not change
    // the preferences.
    const app_state::Preferences before = prefs;

    ExportRun cancelled;
    export_current_theme(&page, prefs, cancelled.hooks());
    // Cancelling is no failure: the dialog was shown once and nothing is reported.
    EXPECT_EQ(cancelled.dialogs, 1);
    EXPECT_TRUE(cancelled.notices.empty());

    ExportRun written(folder / "indigo.json");
    export_current_theme(&page, prefs, written.hooks());
    // The file is read only after the notice has come. Reading it straight after the call could
    // find it missing or half written.
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !written.notices.empty(); }));
    EXPECT_EQ(written.notices, std::vector<ExportNotice>{ExportNotice::Done});
    EXPECT_EQ(read_file(folder / "indigo.json"), build_theme_export(prefs, false)->text);

    // The parent folder does not exist, so opening the target fails with the system error whose
    // text the log line must carry. The notice itself says no more than Failed.
    ExportRun refused(folder / "no-such-folder" / "x.json");
    export_current_theme(&page, prefs, refused.hooks());
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !refused.notices.empty(); }));
    EXPECT_EQ(refused.notices, std::vector<ExportNotice>{ExportNotice::Failed});
    EXPECT_NE(new_log().find("WARN Failed to export theme: No such file or directory"),
              std::string::npos)
        << new_log();
    EXPECT_EQ(prefs, before);
}

// The disk fills up half-way through an export over an earlier one: the earlier file stays whole
// and nothing else is left in the folder.
TEST_F(AppearanceTest, AnExportThatFailsWhileWritingKeepsTheEarlierFile) {
    const storage::testing::TempFolder folder;
    // The temporary stream is destroyed at the end of this statement, so the earlier text is
    // flushed and closed before the size limit begins.
    std::ofstream(folder / "theme.json") << "earlier";
    {
        // The text is 5000 characters against a limit of 1000, so the write cannot finish. The
        // inner block ends the limit before the results are read.
        const velmo::test::FileSizeLimit full(1000);
        EXPECT_FALSE(write_theme_file(folder / "theme.json", std::string(5000, ' ')));
    }
    EXPECT_EQ(read_file(folder / "theme.json"), "earlier");
    // One entry means that theme.json is alone, with no partly written file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(AppearanceTest, ExportOfAFamilyWithoutItsThemesFailsBeforeTheDialog) {
    // The family is listed, but no "Bare Light" or "Bare Dark" is registered, so there is nothing
    // to export.
    register_family(
        std::make_shared<const ThemeFamily>(ThemeFamily{"custom-bare", "Bare", {}, {}, false}));
    prefs.theme_light = "custom-bare";
    // export_current_theme is given no mode, so the global theme is set to light to match the
    // theme_light preference changed above.
    kit::Theme::global().set_dark(false);
    QWidget page;
    ExportRun run(std::filesystem::path("/tmp/never.json"));
    export_current_theme(&page, prefs, run.hooks());
    EXPECT_EQ(run.dialogs, 0);
    // No events are processed before this check, so the notice has to come from within the call.
    EXPECT_EQ(run.notices, std::vector<ExportNotice>{ExportNotice::Failed});
}

// A text that cannot be made is a failure: no dialog, no file, the error notice.
TEST_F(AppearanceTest, ExportWhoseTextCannotBeMadeFailsAndWritesNothing) {
    ensure_builtin_families();
    // The byte 0xff never occurs in UTF-8, and nlohmann's dump refuses such a string by default,
    // so a name holding it cannot become JSON text.
    const std::string name = "Bad\xff";
    register_family(
        std::make_shared<const ThemeFamily>(ThemeFamily{"custom-bad", name, {}, {}, false}));
    // Both modes are registered under the bad name, so the export finds its themes and fails on
    // the text, unlike the family without themes above.
    for (const bool dark : {false, true}) {
        auto config = *kit::ThemeRegistry::global().find(dark ? "Dawn Dark" : "Dawn Light");
        config.name = name + (dark ? " Dark" : " Light");
        kit::ThemeRegistry::global().add(std::make_shared<const kit::ThemeConfig>(config));
    }
    prefs.theme_light = "custom-bad";
    kit::Theme::global().set_dark(false);
    EXPECT_FALSE(build_theme_export(prefs, false));
    QWidget page;
    const storage::testing::TempFolder folder;
    const auto target = folder / "bad.json";
    ExportRun run(target);
    export_current_theme(&page, prefs, run.hooks());
    EXPECT_EQ(run.dialogs, 0);
    EXPECT_EQ(run.notices, std::vector<ExportNotice>{ExportNotice::Failed});
    EXPECT_FALSE(std::filesystem::exists(target));
    // The global registry outlives the test, so the two entries are taken out under the same
    // byte-exact names.
    kit::ThemeRegistry::global().remove(name + " Light");
    kit::ThemeRegistry::global().remove(name + " Dark");
}

}  // namespace
}  // namespace velmo::ui::appearance
