/*
 * Checks how theme text becomes a usable family: text is parsed into a light and a dark set or
 * refused with a named error, a parsed file is prepared with a free name and id, and a folder is
 * scanned so that good files are registered and bad ones logged. The small JSON builders feed the
 * parsing tests, and the folder fixture puts real files on disk for the scan, write and delete
 * tests. Families and their themes go into shared registries, so the names taken so far decide
 * what the next one is called.
 */
#include "ui/theme_files/theme_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/bad_record_files.h"
#include "storage/temp_folder.h"
#include "support/file_size_limit.h"
#include "support/qt_application.h"
#include "ui/appearance/appearance_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::theme_files {
namespace {

namespace fs = std::filesystem;
using appearance::test::AppearanceTest;

// One theme entry; `extra` is spliced in after "mode".
std::string entry(std::string_view mode, std::string_view extra = "") {
    // An empty mode leaves the "mode" member out altogether, which is how the tests reach the
    // default. The text in extra is pasted in unchecked before "colors", so it has to end with its
    // own comma.
    std::string out = "{";
    if (!mode.empty()) out += "\"mode\": \"" + std::string(mode) + "\", ";
    out += std::string(extra);
    out += R"("colors": {"background": "#101010", "foreground": "#f0f0f0"}})";
    return out;
}
// Entries are joined as raw text, so a caller can pass "5" to put something other than an object
// in the themes list.
std::string document(std::initializer_list<std::string> entries, std::string_view name = "Ocean") {
    std::string out = "{\"name\": \"" + std::string(name) + "\", \"themes\": [";
    bool first = true;
    for (const auto& e : entries) {
        if (!first) out += ", ";
        out += e;
        first = false;
    }
    return out + "]}";
}

// Folds both results into one string, so a table row can expect either "Theme(MissingDark)" or "ok
// Ocean extra 1" in the same column.
std::string outcome(const std::expected<ParsedThemeFile, ThemeFileError>& parsed) {
    if (!parsed) return parsed.error().debug_text();
    return "ok " + parsed->name + " extra " + std::to_string(parsed->extra_sets);
}

TEST_F(AppearanceTest, ReadingThemeFiles) {
    // Only the first light and the first dark entry are needed, and what is left over is counted:
    // light, dark, light gives extra 1. A stray 5 between a good pair is counted the same way, but
    // 5 in place of the light entry refuses the file. Modes are matched by case, so "Dark" is
    // refused even after a complete pair. A blank name falls back to the file's stem, here
    // "ocean".
    const std::pair<std::string, std::string> cases[] = {
        {document({entry("light"), entry("dark")}), "ok Ocean extra 0"},
        {document({}), "Theme(MissingLight)"},
        {"[1, 2]", "Theme(NotAVelmoTheme)"},
        {R"({"themes": {}})", "Theme(NotAVelmoTheme)"},
        {"{not json", "Theme(NotAVelmoTheme)"},
        {document({entry("light"), entry("dark"), entry("light")}), "ok Ocean extra 1"},
        // Without "mode" an entry counts as light.
        {document({entry(""), entry("")}), "Theme(MissingDark)"},
        {document({entry("light"), "5", entry("dark")}), "ok Ocean extra 1"},
        {document({"5", entry("dark")}), "Theme(NotAVelmoTheme)"},
        {document({entry("light"), entry("dark"), entry("Dark")}), "Theme(NotAVelmoTheme)"},
        {document({entry("dark")}), "Theme(MissingLight)"},
        {document({R"({"mode": "light", "colors": {"background": "#fff"}})", entry("dark")}),
         "Theme(NotAVelmoTheme)"},
        // The kit's own reader refuses a colour it cannot read.
        {document({R"({"mode": "light", "colors": {"background": "nope", "foreground": "#000"}})",
                   entry("dark")}),
         "Theme(NotAVelmoTheme)"},
        {document({entry("light"), entry("dark")}, "   "), "ok ocean extra 0"},
        // The format's three font styles; a member the kit does not know is not looked at.
        {document(
             {entry("light", R"("highlight": {"syntax": {"tag": {"font_style": "underline"}}},)"),
              entry("dark", R"("highlight": {"conflict": 5, "syntax": {"x": 1}},)")}),
         "ok Ocean extra 0"},
        {document({entry("light", R"("highlight": {"syntax": {"tag": {"font_style": "bold"}}},)"),
                   entry("dark")}),
         "Theme(NotAVelmoTheme)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(outcome(parse_theme_text(text, "/x/ocean.json")), expected) << text;
    // Both the name and the file stem are blank here, so the last fallback, the fixed word
    // "Imported", is used.
    EXPECT_EQ(parse_theme_text(document({entry("light"), entry("dark")}, " "), "/x/   .json")->name,
              "Imported");
    EXPECT_EQ(parse_theme_file("/no/such/file.json").error().kind, ThemeFileError::Kind::Read);
}

// Damage outside the colours does not refuse the file. A highlight that is no object is replaced
// by one with an empty syntax table. Of the four grid values only " #ff0000 " survives, trimmed
// and put in upper case; a colour word, a five-digit value and a number are dropped one by one.
TEST_F(AppearanceTest, EntriesAreCompletedAndGridColoursReadStrictly) {
    const auto parsed = parse_theme_text(
        document({entry("light", R"("highlight": "x", "x-velmo-grid": {"null": " #ff0000 ",
                  "deleted": "red", "selected": "#12345", "modified": 5}, )"),
                  entry("dark")}),
        "a.json");
    ASSERT_TRUE(parsed) << parsed.error().debug_text();
    EXPECT_EQ(parsed->light.entry.at("highlight"), ThemeJson::parse(R"({"syntax": {}})"));
    ASSERT_EQ(parsed->light.grid.size(), 1U);
    EXPECT_EQ(parsed->light.grid.at("grid.null").color, "#FF0000");
    EXPECT_TRUE(parsed->dark.grid.empty());
}

TEST_F(AppearanceTest, PreparedFamiliesTakeFreeNamesAndIds) {
    // The built-in families must be registered first: "Indigo" is taken only because one of them
    // has that name, and that is what pushes the import to "Indigo 2".
    appearance::ensure_builtin_families();
    auto parsed = *parse_theme_text(document({entry("light"), entry("dark")}, "Indigo"), "a.json");
    auto first = prepare_family(parsed, taken_theme_names(), family_ids());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->family.name, "Indigo 2");
    EXPECT_EQ(first->family.id, "custom-indigo-2");
    EXPECT_FALSE(first->family.built_in);
    const auto json = ThemeJson::parse(first->json);
    EXPECT_EQ(json.at("themes").at(0).at("name"), "Indigo 2 Light");
    EXPECT_EQ(json.at("themes").at(1).at("mode"), "dark");
    EXPECT_EQ(json.at("themes").at(1).at("is_default"), false);

    // No character of "***" can go into an id, so the id is built from "imported" instead.
    parsed.name = "***";
    EXPECT_EQ(prepare_family(parsed, {}, {})->family.id, "custom-imported");
    parsed.name = "Ocean";
    // The taken name is a theme's, not a family's: a family called Ocean would need "Ocean Dark",
    // so it becomes "Ocean 2". Its id would then be custom-ocean-2, which is also taken, and the
    // id gets a suffix of its own: custom-ocean-2-2.
    EXPECT_EQ(prepare_family(parsed, {"Ocean Dark"}, {"custom-ocean-2", "custom-ocean"})->family.id,
              "custom-ocean-2-2");
    // With no names taken the family stays Ocean, and only the id counts on, past custom-ocean and
    // custom-ocean-2 to custom-ocean-3.
    EXPECT_EQ(prepare_family(parsed, {}, {"custom-ocean", "custom-ocean-2"})->family.id,
              "custom-ocean-3");
}

struct ThemeFolder : AppearanceTest {
    storage::testing::TempFolder scratch;
    // A reference into scratch, so scratch has to stay declared above it.
    const fs::path& folder = scratch.path();
    void write(const std::string& file, const std::string& text) {
        std::ofstream(folder / file) << text;
    }
    // Keeps the order in which the families are registered, so a test can check load order as well
    // as content.
    std::vector<std::pair<std::string, std::string>> imported() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& family : appearance::families())
            if (!family->built_in) out.emplace_back(family->id, family->name);
        return out;
    }
};

TEST_F(ThemeFolder, StartUpScanListsEveryGoodFileAndSkipsTheRestWithAWarning) {
    const std::string good = document({entry("light"), entry("dark")});
    write("b.json", good);
    write("a.json", good);
    write("indigo.json", good);
    // Ids are file stems and differ by case: "indigo" clashes with a built-in id while "Indigo"
    // does not. The two files need a file system that tells case apart, or this write would
    // replace the one before.
    write("Indigo.json", document({entry("light"), entry("dark")}, "Indigo"));
    write("solar.json", document({entry("light")}));
    write("upper.JSON", good);
    write("kept.json.bak", good);
    load_theme_folder(folder);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Files load in name order with capitals first, not in the order written. So a.json gets the
    // plain "Ocean" and b.json, which holds the same text, gets "Ocean 2". The upper-case
    // extension and the .bak file are passed over.
    EXPECT_EQ(imported(), (Pairs{{"Indigo", "Indigo 2"}, {"a", "Ocean"}, {"b", "Ocean 2"}}));
    const std::string log = new_log();
    EXPECT_NE(log.find("Skipped theme file indigo: id is built in"), std::string::npos) << log;
    EXPECT_NE(log.find("Skipped theme file solar: Theme(MissingDark)"), std::string::npos) << log;
    EXPECT_NE(kit::ThemeRegistry::global().find("Ocean 2 Dark"), nullptr);
    // The ids cover every .json file in the folder, including indigo and solar, which the scan
    // refused to load.
    EXPECT_EQ(file_ids_in(folder), (std::set<std::string>{"Indigo", "a", "b", "indigo", "solar"}));
}

// A deleted family takes its themes with it: importing the same file again takes the name it had.
TEST_F(ThemeFolder, ADeletedFamilysNameIsFreeAgain) {
    write("Indigo.json", document({entry("light"), entry("dark")}, "Indigo"));
    load_theme_folder(folder);
    ASSERT_NE(kit::ThemeRegistry::global().find("Indigo 2 Light"), nullptr);
    // Takes the id, which is the file stem "Indigo", and not the shown name "Indigo 2".
    appearance::unregister_family("Indigo");
    EXPECT_EQ(kit::ThemeRegistry::global().find("Indigo 2 Light"), nullptr);
    EXPECT_EQ(kit::ThemeRegistry::global().find("Indigo 2 Dark"), nullptr);
    const auto parsed = parse_theme_file(folder / "Indigo.json");
    ASSERT_TRUE(parsed);
    // The file still says "Indigo", which the built-in family holds. Had the removed themes stayed
    // registered, "Indigo 2" would be taken too and the name would move on to the next number.
    const auto again = prepare_family(*parsed, taken_theme_names(), family_ids());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->family.name, "Indigo 2");
}

TEST_F(ThemeFolder, WritingAndDeleting) {
    // The folder "new" does not exist yet; writing creates it.
    ASSERT_TRUE(write_theme_file(folder / "new", "custom-x", "{}"));
    EXPECT_TRUE(fs::exists(folder / "new" / "custom-x.json"));
    EXPECT_TRUE(delete_theme_file(folder / "new", "custom-x"));
    EXPECT_TRUE(delete_theme_file(folder / "new", "custom-x"));  // already gone
    // A plain file stands where the folder should be, so no folder can be made there and the write
    // reports failure.
    write("blocker", "x");
    EXPECT_FALSE(write_theme_file(folder / "blocker", "y", "{}"));
}

// A FIFO, a folder or a file that fails when read is skipped with its warning, at once; the good
// file beside them still loads.
TEST_F(ThemeFolder, WhatIsNoReadableFileIsSkippedWithAWarning) {
    write("good.json", document({entry("light"), entry("dark")}, "Harbour"));
    for (const auto& c : storage::testing::bad_record_cases()) {
        // The cases kept are those expected to fail with a Read error, which the log check below
        // looks for.
        if (c.kind == storage::testing::BadRecord::HalfWritten) continue;
        storage::testing::make_bad_record(folder / (std::string("bad-") + c.name + ".json"), c.kind,
                                          "");
    }
    load_theme_folder(folder);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs all = imported();
    // Looks for the one good family rather than comparing the whole list, then makes sure that no
    // bad file got an id.
    EXPECT_NE(
        std::find(all.begin(), all.end(), std::pair<std::string, std::string>{"good", "Harbour"}),
        all.end());
    for (const auto& [id, name] : all) EXPECT_FALSE(id.starts_with("bad-")) << id;
    const std::string log = new_log();
    for (const char* name : {"bad-FIFO", "bad-folder", "bad-unreadable"})
        EXPECT_NE(log.find(std::string("WARN Skipped theme file ") + name + ": Read("),
                  std::string::npos)
            << name << "\n"
            << log;
}

// The disk fills up while a theme is written over an earlier one: the earlier file stays whole.
TEST_F(ThemeFolder, AWriteThatFailsHalfWayKeepsTheEarlierFile) {
    write("custom-x.json", "earlier");
    {
        // The limit lasts only for this block. 5000 bytes against a limit of 1000 makes the write
        // fail part of the way, after some data could already have gone out.
        const velmo::test::FileSizeLimit full(1000);
        EXPECT_FALSE(write_theme_file(folder, "custom-x", std::string(5000, ' ')));
    }
    // Exactly one entry means that the failed write left no partial file beside the earlier one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    std::ifstream in(folder / "custom-x.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier");
}

}  // namespace
}  // namespace velmo::ui::theme_files
