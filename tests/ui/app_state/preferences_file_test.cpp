/*
 * Pins the JSON text of the preferences and the way it is read back, first as plain text and then
 * through a file. Serialising is compared character by character, parsing against a record built
 * from the defaults. Parsing refuses a text only as a whole, when it is not one JSON object; a bad
 * value inside an object falls back without an error. Loading always yields a record: a file with
 * unusable content gives the defaults and is moved aside, so that a later save cannot overwrite
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "session_state/log_capture.h"
#include "storage/bad_record_files.h"
#include "storage/temp_folder.h"
#include "ui/app_state/preferences.h"

namespace velmo::ui::app_state {
namespace {

namespace fs = std::filesystem;

// Key order, two-space indent and number style are all part of the comparison, and there is no
// line break at the end. An unset font is written as null, not left out, and a whole font size
// keeps its ".0".
constexpr std::string_view kDefaultFile = R"({
  "language": "system",
  "theme": "system",
  "theme_light": "indigo",
  "theme_dark": "indigo",
  "theme_overrides": {},
  "ui_font_size": 13.0,
  "mono_font_family": null,
  "mono_font_size": 13.0,
  "page_size": 300,
  "query_row_limit": 1000,
  "query_timeout_secs": 30,
  "restore_session": true,
  "keep_alive": true,
  "query_parameters": false,
  "mcp": {
    "enabled": false,
    "max_rows": 200,
    "timeout_secs": 30
  },
  "shortcuts": {}
})";

TEST(PreferencesFile, DefaultRecordIsWrittenExactly) {
    EXPECT_EQ(serialize(Preferences{}), kDefaultFile);
}

TEST(PreferencesFile, ChangedRecordIsWrittenExactly) {
    Preferences p;
    p.language = LanguagePreference::ZhCn;
    p.theme = ThemePreference::Dark;
    p.theme_dark = "custom-nord";
    // Added before "editor.selection" but written after it: entries come out in key order, not in
    // order of insertion, and so do the shortcuts below. Unset fields of an entry and the empty
    // light mode are left out of the text, unlike the unset top-level fields, which are written as
    // null.
    p.theme_overrides["Nord"].dark["syntax.keyword"] = {"#AABBCC", true, std::nullopt};
    p.theme_overrides["Nord"].dark["editor.selection"] = {"#11223344", std::nullopt, std::nullopt};
    p.ui_font_size = 14.5F;
    p.mono_font_family = "Fira Code";
    // A float cannot hold 12.3 exactly, and widened to double it would print as
    // 12.300000190734863. The expected text asks for the short form, 12.3.
    p.mono_font_size = 12.3F;
    // No value means no time limit and is written as null. That differs from a missing key, which
    // reads as the default of 30.
    p.query_timeout_secs.reset();
    p.mcp = {true, 500, 120};
    p.shortcuts = {{"query.execute", "ctrl-enter"}, {"editor.format", "alt-shift-f"}};
    constexpr std::string_view expected = R"({
  "language": "zh-CN",
  "theme": "dark",
  "theme_light": "indigo",
  "theme_dark": "custom-nord",
  "theme_overrides": {
    "Nord": {
      "dark": {
        "editor.selection": {
          "color": "#11223344"
        },
        "syntax.keyword": {
          "color": "#AABBCC",
          "bold": true
        }
      }
    }
  },
  "ui_font_size": 14.5,
  "mono_font_family": "Fira Code",
  "mono_font_size": 12.3,
  "page_size": 300,
  "query_row_limit": 1000,
  "query_timeout_secs": null,
  "restore_session": true,
  "keep_alive": true,
  "query_parameters": false,
  "mcp": {
    "enabled": true,
    "max_rows": 500,
    "timeout_secs": 120
  },
  "shortcuts": {
    "editor.format": "alt-shift-f",
    "query.execute": "ctrl-enter"
  }
})";
    EXPECT_EQ(serialize(p), expected);
    // Reads the expected text and not the serialiser's output, so a mistake in writing cannot hide
    // one in reading.
    auto back = parse_preferences(expected);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, p);
}

// Each case starts from the defaults; `change` sets what the text should have produced.
TEST(PreferencesFile, ReadsEachKeyOnItsOwnAndNormalises) {
    struct Case {
        const char* name;
        const char* text;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(Preferences&);
    };
    // Several rows pair a bad value with "keep_alive": false to show that only the bad key is
    // lost: page size "500" as a string leaves 300 in place while keep_alive still changes. A
    // fraction, even 500.0, or a negative number is ignored in the same way. A whole number
    // outside the allowed set also ends at the default: 250 gives page size 300, 2000 gives row
    // limit 1000 and 45 gives timeout 30.
    const Case cases[] = {
        {"legacy family alone", R"({"theme_family":"dawn"})",
         [](Preferences& p) { p.theme_light = p.theme_dark = "dawn"; }},
        {"legacy family beside dark", R"({"theme_dark":"velmo","theme_family":"dawn"})",
         [](Preferences& p) {
             // The legacy key fills only the theme keys that the text does not give, so here it
             // reaches the light one alone.
             p.theme_light = "dawn";
             p.theme_dark = "velmo";
         }},
        {"legacy family number", R"({"theme_family":3})", [](Preferences&) {}},
        {"page size string", R"({"page_size":"500","keep_alive":false})",
         [](Preferences& p) { p.keep_alive = false; }},
        {"page size with fraction", R"({"page_size":500.0,"keep_alive":false})",
         [](Preferences& p) { p.keep_alive = false; }},
        {"page size negative", R"({"page_size":-100,"keep_alive":false})",
         [](Preferences& p) { p.keep_alive = false; }},
        {"page size outside the set", R"({"page_size":250,"query_row_limit":2000})",
         [](Preferences&) {}},
        {"page size allowed", R"({"page_size":500})", [](Preferences& p) { p.page_size = 500; }},
        {"timeout null", R"({"query_timeout_secs":null})",
         [](Preferences& p) { p.query_timeout_secs.reset(); }},
        {"timeout 45", R"({"query_timeout_secs":45})", [](Preferences&) {}},
        {"timeout 0", R"({"query_timeout_secs":0})", [](Preferences&) {}},
        {"timeout 300", R"({"query_timeout_secs":300})",
         [](Preferences& p) { p.query_timeout_secs = 300; }},
        {"font null", R"({"mono_font_family":null})", [](Preferences&) {}},
        {"font blank", R"({"mono_font_family":"   "})", [](Preferences&) {}},
        {"font", R"({"mono_font_family":" Iosevka "})",
         [](Preferences& p) { p.mono_font_family = " Iosevka "; }},
        {"sizes clamped", R"({"ui_font_size":40,"mono_font_size":8})",
         [](Preferences& p) {
             // Sizes are clamped to the nearest limit, not reset: 40 becomes 20 and 8 becomes 10.
             // The UI font has a higher lower limit, so in the next row its 8 becomes 12. A number
             // too large for a float, such as 1e300, is not clamped but gives the default 13.
             p.ui_font_size = 20.0F;
             p.mono_font_size = 10.0F;
         }},
        {"ui size too small", R"({"ui_font_size":8})",
         [](Preferences& p) { p.ui_font_size = 12.0F; }},
        {"size beyond float", R"({"ui_font_size":1e300})", [](Preferences&) {}},
        {"language other code", R"({"language":"de"})", [](Preferences&) {}},
        {"language other case", R"({"language":"EN"})", [](Preferences&) {}},
        {"language en", R"({"language":"en"})",
         [](Preferences& p) { p.language = LanguagePreference::En; }},
        {"theme as unit object", R"({"theme":{"dark":null}})",
         [](Preferences& p) { p.theme = ThemePreference::Dark; }},
        {"theme object with value", R"({"theme":{"dark":1}})", [](Preferences&) {}},
        {"blank theme family", R"({"theme_light":" "})", [](Preferences&) {}},
        {"theme null", R"({"theme":null,"theme_light":null})", [](Preferences&) {}},
        {"mcp enabled only", R"({"mcp":{"enabled":true}})",
         [](Preferences& p) { p.mcp.enabled = true; }},
        {"mcp max rows null", R"({"mcp":{"enabled":true,"max_rows":null}})", [](Preferences&) {}},
        {"mcp max rows 300", R"({"mcp":{"max_rows":300,"timeout_secs":60,"x":1}})",
         [](Preferences& p) { p.mcp.timeout_secs = 60; }},
        {"shortcut blank dropped", R"({"shortcuts":{"a.b":"ctrl-k","c.d":" "}})",
         [](Preferences& p) {
             // A blank binding loses only its own entry, but a number or null costs the whole map:
             // in the next row "a.b" is lost too, although its text is good. The mcp rows above
             // behave alike: a null max_rows also discards enabled, while 300, a number outside
             // the set, falls back alone and keeps the timeout of 60.
             p.shortcuts = {{"a.b", "ctrl-k"}};
         }},
        {"shortcut number", R"({"shortcuts":{"a.b":"ctrl-k","c.d":5}})", [](Preferences&) {}},
        {"shortcut null", R"({"shortcuts":{"a.b":null}})", [](Preferences&) {}},
        {"unknown key", R"({"future_key":{"x":1},"keep_alive":false})",
         [](Preferences& p) { p.keep_alive = false; }},
        {"key given twice", R"({"page_size":100,"page_size":200})",
         [](Preferences& p) { p.page_size = 200; }},
        {"override colour upper-cased",
         R"({"theme_overrides":{"Indigo":{"light":{"syntax.string":{"color":" #a1b2c3 "}}}}})",
         [](Preferences& p) {
             // The colour is trimmed and upper-cased, so " #a1b2c3 " and "#A1B2C3" give equal
             // records.
             p.theme_overrides["Indigo"].light["syntax.string"].color = "#A1B2C3";
         }},
        // A colour that does not read, or a cleared one, keeps the user's entry and its text.
        {"override colour name kept with its entry",
         R"({"theme_overrides":{"Indigo":{"light":{"syntax.string":{"color":"red"},
             "syntax.type":{"color":"red","italic":true}}}}})",
         [](Preferences& p) {
             p.theme_overrides["Indigo"].light["syntax.string"].color = "red";
             p.theme_overrides["Indigo"].light["syntax.type"].color = "red";
             p.theme_overrides["Indigo"].light["syntax.type"].italic = true;
         }},
        {"override with no fields kept",
         R"({"theme_overrides":{"Indigo":{"dark":{"syntax.keyword":{},
             "grid.null":{"color":null}}}}})",
         [](Preferences& p) {
             // Not a statement without effect: operator[] inserts an empty entry, and the
             // comparison needs the key to be present. A null colour reads as unset.
             p.theme_overrides["Indigo"].dark["syntax.keyword"];
             p.theme_overrides["Indigo"].dark["grid.null"];
         }},
        {"override bold on grid key dropped",
         R"({"theme_overrides":{"Indigo":{"dark":{"grid.null":{"color":"#123456","bold":true,
             "italic":null,"extra":1}}}}})",
         [](Preferences& p) { p.theme_overrides["Indigo"].dark["grid.null"].color = "#123456"; }},
        {"override unknown token dropped, families kept",
         R"({"theme_overrides":{"Indigo":{"light":{"syntax.unknown":{"color":"#123456"}}},
             "Dawn":{}}})",
         [](Preferences& p) {
             // Only the unknown token goes. Its family stays, now empty, and so does one that was
             // empty in the text.
             p.theme_overrides["Indigo"];
             p.theme_overrides["Dawn"];
         }},
        {"override colour of 5 digits kept",
         R"({"theme_overrides":{"A":{"light":{"grid.null":{"color":"#12345"}}}}})",
         [](Preferences& p) { p.theme_overrides["A"].light["grid.null"].color = "#12345"; }},
        // One malformed value costs only its own entry, mode or family.
        {"override bad mode drops only that mode",
         R"({"theme_overrides":{"A":{"light":{"grid.null":{"color":"#123456"}}},"B":{"dark":[]}},
             "keep_alive":false})",
         [](Preferences& p) {
             p.keep_alive = false;
             p.theme_overrides["A"].light["grid.null"].color = "#123456";
             // The array given as dark mode is dropped, but the family that held it remains.
             p.theme_overrides["B"];
         }},
        {"override colour of wrong kind drops only its entry",
         R"({"theme_overrides":{"indigo":{"light":{"syntax.string":{"color":5},
             "syntax.keyword":{"color":"#3a55db"}},"dark":{"grid.null":{"color":"#112233"}}}},
             "theme_light":"dawn"})",
         [](Preferences& p) {
             // A number as colour removes the whole "syntax.string" entry, whereas a string such
             // as "red" would be kept as text. The other entry, the dark mode and the key after
             // the overrides are still read.
             p.theme_light = "dawn";
             p.theme_overrides["indigo"].light["syntax.keyword"].color = "#3A55DB";
             p.theme_overrides["indigo"].dark["grid.null"].color = "#112233";
         }},
        {"override bold of wrong kind drops only its entry",
         R"({"theme_overrides":{"indigo":{"dark":{"syntax.type":{"bold":"yes"},
             "syntax.number":{"bold":true}}}}})",
         [](Preferences& p) { p.theme_overrides["indigo"].dark["syntax.number"].bold = true; }},
        {"override family of wrong kind drops only that family",
         R"({"theme_overrides":{"a":7,"b":{"light":{"grid.deleted":{"color":"#aabbcc"}}}}})",
         [](Preferences& p) { p.theme_overrides["b"].light["grid.deleted"].color = "#AABBCC"; }},
        {"overrides not an object", R"({"theme_overrides":[1],"keep_alive":false})",
         [](Preferences& p) { p.keep_alive = false; }},
    };
    for (const auto& c : cases) {
        Preferences expected;
        c.change(expected);
        auto parsed = parse_preferences(c.text);
        // Fatal, because the next line dereferences the result: a row that is refused as a whole
        // ends the loop there.
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
        EXPECT_EQ(*parsed, expected) << c.name << "\n" << serialize(*parsed);
    }
}

TEST(PreferencesFile, RefusesWhatIsNotAnObject) {
    EXPECT_EQ(parse_preferences("[]").error(), "preferences must be a JSON object");
    EXPECT_EQ(parse_preferences("\"x\"").error(), "preferences must be a JSON object");
    // A complete object followed by more text is refused too; only the refusal is pinned, not its
    // message.
    EXPECT_FALSE(parse_preferences("{\"a\":1} x").has_value());
}

class PreferencesLoad : public ::testing::Test {
  protected:
    fs::path file() const { return dir_ / "preferences.json"; }

    storage::testing::TempFolder scratch_;
    // Refers into scratch_, so it must be declared after it: members are initialised in order of
    // declaration.
    const fs::path& dir_ = scratch_.path();
};

TEST_F(PreferencesLoad, BadFilesGiveDefaultsAndAreMovedAsideBeforeAnySave) {
    struct Case {
        const char* name;
        // Unset means that no file is written at all, which is a different case from an empty
        // file.
        std::optional<std::string_view> bytes;
        bool kept_aside;
        // Unset leaves the warning text unchecked, an empty string asks for the fixed prefix
        // alone, and any other text must follow that prefix directly. The row that is not UTF-8
        // leaves it unset, yet its "kept as" message is still checked.
        std::optional<std::string_view> warning;  // after the fixed prefix
    };
    const Case cases[] = {
        {"no file", std::nullopt, false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"blanks and line breaks", " \n\t\r\n ", false, std::nullopt},
        {"not UTF-8", "{\"theme_light\":\"\xff\xfe\"}", true, std::nullopt},
        {"array", "[1,2]", true, "preferences must be a JSON object"},
        {"string", "\"dark\"", true, "preferences must be a JSON object"},
        {"syntax error", "{\"page_size\": 300,", true, ""},
    };
    for (const auto& c : cases) {
        // Each case needs an empty folder: a copy left by the previous one would take the .bak
        // name and push this one to .bak.1.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before it is loaded. Binary mode keeps the line breaks as given.
        if (c.bytes) std::ofstream(file(), std::ios::binary) << *c.bytes;
        testing::LogCapture log;
        EXPECT_EQ(load_preferences(file()), Preferences{}) << c.name;
        const auto lines = log.lines();
        const std::string prefix = "WARN preferences file is unreadable, using defaults: ";
        if (c.warning) {
            EXPECT_NE(lines.find(prefix + std::string(*c.warning)), std::string::npos)
                << c.name << ": " << lines;
        }
        // A missing or blank file counts as having no preferences yet: nothing at all is logged,
        // and no copy is looked for.
        if (!c.kept_aside) {
            EXPECT_EQ(lines, "") << c.name;
            continue;
        }
        // The user's bytes are kept where the log says, and nothing is left for a save to replace.
        const fs::path copy = dir_ / "preferences.json.bak";
        EXPECT_NE(lines.find("kept as " + copy.string()), std::string::npos)
            << c.name << ": " << lines;
        EXPECT_FALSE(fs::exists(file())) << c.name;
        std::ifstream in(copy, std::ios::binary);
        // Compared as raw bytes, so the copy must also keep those that are not valid UTF-8.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.bytes) << c.name;
    }
}

TEST_F(PreferencesLoad, ASecondBadFileDoesNotReplaceTheFirstCopy) {
    std::ofstream(dir_ / "preferences.json.bak", std::ios::binary) << "first";
    // Not valid JSON, so it must be moved aside as well; with .bak taken, it goes to .bak.1 and
    // the older copy stays as it was.
    std::ofstream(file(), std::ios::binary) << "[second]";
    EXPECT_EQ(load_preferences(file()), Preferences{});
    std::ifstream first(dir_ / "preferences.json.bak", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");
    std::ifstream second(dir_ / "preferences.json.bak.1", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "[second]");
}

TEST_F(PreferencesLoad, RecordThatIsNoFileGivesDefaultsWithAWarning) {
    for (const auto& c : storage::testing::bad_record_cases()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The text lacks its closing brace, so it would not parse even if it were read.
        storage::testing::make_bad_record(file(), c.kind, R"({"page_size": 3)");
        testing::LogCapture log;
        EXPECT_EQ(load_preferences(file()), Preferences{});
        // Pins only that there is a warning, not its wording.
        EXPECT_NE(log.lines().find("WARN "), std::string::npos) << log.lines();
    }
    // The loop clears the folder only at the start of a case, so the last bad record is still
    // there and is removed here.
    fs::remove_all(file());
}

TEST_F(PreferencesLoad, NoPathGivesDefaultsAndAGoodFileIsRead) {
    EXPECT_EQ(load_preferences(std::nullopt), Preferences{});
    // 1000 is an allowed page size other than the default, so it shows that the file was really
    // read; the legacy theme key must work through a file as well.
    std::ofstream(file(), std::ios::binary) << R"({"page_size": 1000, "theme_family": "dawn"})";
    const auto loaded = load_preferences(file());
    EXPECT_EQ(loaded.page_size, 1000u);
    EXPECT_EQ(loaded.theme_light, "dawn");
}

}  // namespace
}  // namespace velmo::ui::app_state
