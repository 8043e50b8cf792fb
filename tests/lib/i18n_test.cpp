/*
 * Tests text lookup, placeholder filling, the packed table format and the choice of locale, then
 * holds the built-in tables against their JSON sources. The source checks read the files under
 * VELMO_TEXT_ROOT with read_source_table, which feeds each one to a KeyCollector, and compare
 * keys, placeholders and texts. The active locale outlives a single test, so tests that call
 * set_locale or startup_locale hold a LocaleGuard.
 */
#include "lib/i18n.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "lib/text_tables.h"

namespace velmo::lib::i18n {
namespace {

namespace fs = std::filesystem;

// Restores the active locale after a test changes it.
class LocaleGuard {
  public:
    // Reads the locale at construction, so the guard must be declared before the first change. The
    // destructor also runs when an ASSERT leaves the test early.
    LocaleGuard() : saved_(locale()) {}
    ~LocaleGuard() { set_locale(saved_); }

  private:
    std::string saved_;
};

TEST(TextLookup, FollowsTheLocaleChainAndFallsBackToTheKey) {
    LocaleGuard guard;
    struct Case {
        std::string_view locale;
        std::string_view key;
        std::string_view expected;
    };
    // zh-CN-x-custom finds the zh-CN text by dropping its trailing parts, while de-AT ends at
    // English. A key that no table holds comes back as it is. Placeholders stay in the text when
    // no arguments are given.
    const Case cases[] = {
        {"zh-CN", "menu.app.check_updates", "检查更新…"},
        {"en", "menu.app.check_updates", "Check for Updates…"},
        {"ja", "query.completion.database_completion_kind", "データベース"},
        {"ja", "menu.app.check_updates", "Check for Updates…"},  // ja lacks it: English
        {"ja", "table.action.copy", "Copy"},
        {"ja", "query.editing.sql_literal", "SQL リテラル"},
        {"ja", "query.structure.confirm_execute_changes", "%{count} 件の構造変更を実行しますか？"},
        {"zh-CN-x-custom", "menu.app.check_updates", "检查更新…"},
        {"de-AT", "menu.app.check_updates", "Check for Updates…"},
        {"zh-CN", "no.such.key", "no.such.key"},
    };
    for (const auto& c : cases) {
        set_locale(c.locale);
        EXPECT_EQ(translate(c.key), c.expected) << c.locale << " " << c.key;
    }
}

TEST(TextLookup, TryTranslateInDoesNotFallBack) {
    EXPECT_EQ(try_translate_in("zh-CN", "menu.app.check_updates"), "检查更新…");
    EXPECT_EQ(try_translate_in("ja", "menu.app.check_updates"), std::nullopt);
    // zh is not widened to zh-CN: only the exact locale name counts here.
    EXPECT_EQ(try_translate_in("zh", "menu.app.check_updates"), std::nullopt);
}

TEST(TextLookup, ArgumentsFillPlaceholdersOfTextsAndOfMissingKeys) {
    LocaleGuard guard;
    set_locale("en");
    EXPECT_EQ(translate("redis.commit_dialog.truncated_chars_note", {{"count", 301}}),
              "… (301 chars total, truncated)");
    EXPECT_EQ(t("missing %{n}", {{"n", 2.5}}), "missing 2.5");
}

// Lookups search each built-in table where it lies: every text of every locale is found by its
// key, and a key that sorts between two others, before the first or after the last is not.
TEST(TextLookup, EveryBuiltInTextIsFoundByItsKeyAndNoOther) {
    for (const auto& table : detail::embedded_tables()) {
        const TextTable& texts = backend().at(std::string(table.locale));
        ASSERT_FALSE(texts.empty()) << table.locale;
        // Counted rather than checked one by one, so a broken search gives one failure per locale
        // instead of one per key.
        std::size_t missed = 0;
        for (const auto& [key, text] : texts)
            if (try_translate_in(table.locale, key) != std::string(text)) ++missed;
        EXPECT_EQ(missed, 0u) << table.locale;
        // Right after a key in byte order, before the next one.
        std::size_t strays = 0;
        // Adding \x01 gives a text that sorts after its key yet before longer keys that go on with
        // a printable character, so a search that settles for the nearest entry is caught.
        for (const auto& [key, text] : texts)
            if (try_translate_in(table.locale, std::string(key) + "\x01")) ++strays;
        EXPECT_EQ(strays, 0u) << table.locale;
        // The empty text sorts before every other key, and \x7f\x7f after keys that begin with a
        // letter.
        EXPECT_EQ(try_translate_in(table.locale, ""), std::nullopt);
        EXPECT_EQ(try_translate_in(table.locale, "\x7f\x7f"), std::nullopt);
    }
}

TEST(Placeholders, SubstitutionRules) {
    struct Case {
        std::string_view text;
        std::vector<Arg> args;
        std::string_view expected;
    };
    // In "%{a%{b}" the first opening is not closed before the next one, so "%{a" stays as text and
    // only %{b} is replaced. Of two arguments with one name the first wins, and 1e21 is written
    // out without an exponent.
    const Case cases[] = {
        {"Copied %{what}", {}, "Copied %{what}"},
        {"Copied %{what}", {{"what", "%{other}"}}, "Copied %{other}"},  // values not rescanned
        {"100% done %{", {{"x", "1"}}, "100% done %{"},
        {"%{a} and %{a}", {{"a", "x"}}, "x and x"},
        {"%{a}", {{"unused", "y"}}, "%{a}"},
        {"%{a}", {{"a", "first"}, {"a", "second"}}, "first"},
        {"%{a%{b}", {{"b", "B"}}, "%{aB"},
        {"%{}", {{"", "empty"}}, "empty"},
        {"n=%{n} u=%{u}", {{"n", -3}, {"u", 7u}}, "n=-3 u=7"},
        {"%{big} %{small}", {{"big", 1e21}, {"small", 0.25f}}, "1000000000000000000000 0.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(substitute(c.text, c.args), c.expected) << c.text;
}

// The format is a count, then per entry the key length, text length, key and text, with nothing
// between entries. In "2;1,1;ab2,0;cd" the first entry is a with text b, the second cd with an
// empty text. Lengths are in bytes: the two Chinese characters below take 6.
TEST(PackedTable, ParsesEntriesByByteLengths) {
    auto table = parse_table("2;1,1;ab2,0;cd");
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(table->at("a"), "b");
    EXPECT_EQ(table->at("cd"), "");
    auto chinese = parse_table("1;1,6;k检查");
    ASSERT_TRUE(chinese.has_value());
    EXPECT_EQ(chinese->at("k"), "检查");
}

TEST(PackedTable, RefusesBrokenTables) {
    const std::string_view broken[] = {
        "",             // no count
        "2",            // no ";" after the count
        "1;1,5;ab",     // text runs past the end
        "2;1,1;ab",     // second entry missing
        "1;1,1;k\xE6",  // text is a cut character
        "1;1,2;k\xE6\xA3",
        "1;x,1;ab",
    };
    for (const auto packed : broken) EXPECT_FALSE(parse_table(packed).has_value()) << packed;
}

// The result tells whether the active locale changed: zh-CN while it is active gives false, en
// then gives true.
TEST(Locale, StartupLocaleFollowsThePreference) {
    LocaleGuard guard;
    set_locale("zh-CN");
    EXPECT_FALSE(startup_locale("zh-CN"));
    EXPECT_EQ(locale(), "zh-CN");
    EXPECT_TRUE(startup_locale("en"));
    EXPECT_EQ(locale(), "en");
    EXPECT_FALSE(startup_locale("anything else"));
    EXPECT_TRUE(startup_locale("zh-CN"));
    EXPECT_EQ(locale(), "zh-CN");
}

TEST(Locale, SystemLanguageIsTheFirstChineseOrEnglishEntry) {
    struct Case {
        std::vector<std::string> preferred;
        std::string_view expected;
    };
    // ja-JP is passed over although Japanese texts exist, so the next entry decides. Case and the
    // separator do not matter: ZH_tw counts as Chinese. With no match or an empty list the answer
    // is en.
    const Case cases[] = {
        {{"ja-JP", "zh-Hans-CN"}, "zh-CN"},
        {{"de-DE", "fr-FR"}, "en"},
        {{"en_GB", "zh-CN"}, "en"},
        {{"ZH_tw"}, "zh-CN"},
        {{}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system_ui_language(c.preferred), c.expected) << c.preferred.size();
}

// The source tables, read straight from assets/text with their file names.
struct SourceEntry {
    std::string file;
    std::string text;
};
using SourceTable = std::map<std::string, std::vector<SourceEntry>>;

// Collects every key of every file, duplicates within a file included (the JSON reader would keep
// only one of them).
class KeyCollector : public nlohmann::json_sax<nlohmann::json> {
  public:
    // The table is shared by the collectors of a locale's files, so a key given in two files ends
    // up with two entries.
    KeyCollector(SourceTable& table, std::string file) : table_(table), file_(std::move(file)) {}
    bool key(string_t& k) override {
        // The parser reports a key before its value, so string() below files the text under the
        // key kept here.
        key_ = k;
        return true;
    }
    bool string(string_t& value) override {
        if (depth_ == 1) table_[key_].push_back({file_, value});
        return true;
    }
    // Only the outermost object is accepted; returning false for a nested one stops the parse.
    bool start_object(std::size_t) override { return ++depth_ == 1; }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool null() override { return fail(); }
    bool boolean(bool) override { return fail(); }
    bool number_integer(number_integer_t) override { return fail(); }
    bool number_unsigned(number_unsigned_t) override { return fail(); }
    bool number_float(number_float_t, const string_t&) override { return fail(); }
    bool binary(binary_t&) override { return fail(); }
    bool start_array(std::size_t) override { return fail(); }
    bool end_array() override { return fail(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }
    std::string error;

  private:
    // Returning false ends the parse, so sax_parse fails and the message goes into the test
    // output.
    bool fail() {
        error = "a value that is not a text";
        return false;
    }
    SourceTable& table_;
    std::string file_;
    std::string key_;
    int depth_ = 0;
};

// Directory order is unspecified, so for a key given in two files the front entry may come from
// either; EveryKeyIsGivenOnceInItsLocale reports such keys.
SourceTable read_source_table(std::string_view locale) {
    SourceTable table;
    const fs::path folder = fs::path(VELMO_TEXT_ROOT) / locale;
    if (!fs::exists(folder)) return table;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string name = std::string(locale) + "/" + entry.path().filename().string();
        KeyCollector collector(table, name);
        EXPECT_TRUE(nlohmann::json::sax_parse(text.str(), &collector))
            << name << ": " << collector.error;
    }
    return table;
}

// Gives a set, so a translation may reorder or repeat placeholders without counting as different.
std::set<std::string> placeholder_names(std::string_view text) {
    std::set<std::string> names;
    for (std::size_t at = text.find("%{"); at != std::string_view::npos;
         at = text.find("%{", at + 2)) {
        const auto close = text.find('}', at + 2);
        if (close == std::string_view::npos) break;
        const auto name = text.substr(at + 2, close - at - 2);
        // A name holding % comes from an unclosed opening: "%{a%{b}" first yields "a%{b", which is
        // skipped, and the search from at + 2 then finds b.
        if (name.find('%') == std::string_view::npos) names.emplace(name);
    }
    return names;
}

// A lookup checks only the entry it finds, so a built-in table cut anywhere is caught here, not
// when a user first reaches that text.
TEST(TextTables, EveryBuiltInTableReadsWhole) {
    ASSERT_FALSE(detail::embedded_tables().empty());
    for (const auto& table : detail::embedded_tables()) {
        const auto parsed = parse_table(table.packed);
        EXPECT_TRUE(parsed.has_value()) << table.locale << ": " << (parsed ? "" : parsed.error());
        if (parsed) {
            EXPECT_FALSE(parsed->empty()) << table.locale;
        }
    }
}

TEST(TextTables, EveryKeyIsGivenOnceInItsLocale) {
    EXPECT_TRUE(detail::duplicate_text_keys().empty()) << [] {
        std::string all;
        for (const auto d : detail::duplicate_text_keys())
            all += "\n  duplicate text key " + std::string(d);
        return all;
    }();
    for (const auto locale : {"en", "zh-CN", "ja"}) {
        for (const auto& [key, entries] : read_source_table(locale)) {
            if (entries.size() < 2) continue;
            std::string files;
            for (const auto& e : entries) files += " " + e.file;
            ADD_FAILURE() << "duplicate text key " << key << " in" << files;
        }
    }
}

TEST(TextTables, ChineseAndJapaneseMatchTheEnglishKeysAndPlaceholders) {
    const auto english = read_source_table("en");
    const auto chinese = read_source_table("zh-CN");
    for (const auto& [key, entries] : english) {
        auto it = chinese.find(key);
        if (it == chinese.end()) {
            ADD_FAILURE() << entries.front().file << ": " << key << " has no zh-CN text";
            continue;
        }
        EXPECT_EQ(placeholder_names(it->second.front().text),
                  placeholder_names(entries.front().text))
            << it->second.front().file << ": placeholders of " << key << " differ from English";
    }
    // Japanese is checked in this direction only: a text it lacks falls back to English, so a gap
    // is allowed, but a key unknown to English is not.
    for (const auto locale : {"zh-CN", "ja"}) {
        for (const auto& [key, entries] : read_source_table(locale)) {
            auto it = english.find(key);
            if (it == english.end()) {
                ADD_FAILURE() << entries.front().file << ": " << key << " has no English text";
                continue;
            }
            EXPECT_EQ(placeholder_names(entries.front().text),
                      placeholder_names(it->second.front().text))
                << entries.front().file << ": placeholders of " << key << " differ from English";
        }
    }
}

TEST(TextTables, BuiltInTablesHoldTheSourceTexts) {
    for (const auto locale : {"en", "zh-CN", "ja"}) {
        const auto source = read_source_table(locale);
        const auto& built = backend().at(locale);
        // Equal sizes, together with every source key being found, mean that the built-in tables
        // hold no extra keys either.
        EXPECT_EQ(built.size(), source.size()) << locale;
        for (const auto& [key, entries] : source)
            EXPECT_EQ(try_translate_in(locale, key), entries.front().text) << locale << " " << key;
    }
}

}  // namespace
}  // namespace velmo::lib::i18n
