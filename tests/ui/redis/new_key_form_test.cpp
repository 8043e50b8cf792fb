/*
 * Checks how typed text becomes Redis edits and database numbers. Scores and expiries are first
 * parsed on their own; plan_new_key is then given whole sets of texts, and its edits are followed
 * through build_edit_commands to the words of the commands. The later tests cover the word that
 * confirms a bulk delete and the choice of the database to start with. The tests share only
 * constants, so none depends on another having run.
 */
#include "ui/redis/new_key_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/decimal_text.h"
#include "ui/redis/bulk_delete.h"
#include "ui/redis/redis_workspace.h"

namespace velmo::ui::redis::new_key_dialog {
namespace {

namespace edit = db::redis::edit;
// The time is passed to the parser instead of being read from a clock, so the expiry limits below
// are the same on each run.
constexpr std::int64_t kNow = 1'700'000'000'000;  // ms since 1970
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(NewKeyForm, Scores) {
    const auto inf = std::numeric_limits<double>::infinity();
    // Infinity is accepted in any letter case and with either sign, but NaN is refused, as Redis
    // takes no NaN score. 1e400 is beyond the range of a double and is refused too, not turned
    // into infinity. The whole text must be a number, so "1.5x" fails instead of being read as
    // 1.5.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"0", 0.0},
        {"inf", inf},
        {"-inf", -inf},
        {"+Infinity", inf},
        {"INF", inf},
        {"1e3", 1000.0},
        {" 2.5 ", 2.5},
        {"-7", -7.0},
        {"NaN", std::nullopt},
        {"nan", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5x", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
        // Read as a score typed into the key's table: only ASCII white space is trimmed.
        {"\u00a01", std::nullopt},
        {"1\u3000", std::nullopt},
    };
    for (const auto& [text, score] : cases) EXPECT_EQ(parse_score(text), score) << text;
}

TEST(NewKeyForm, ExpiryIsRefusedWhenItWouldPassTheLargestServerTime) {
    const FormError invalid{"redis.new_key_dialog.invalid_ttl_seconds", {}};
    const FormError too_large{"redis.new_key_dialog.ttl_too_large_error", {}};
    // The largest number of seconds whose milliseconds from now stay at or below 2^63-1.
    const auto largest = (kMax - kNow) / 1000;
    struct Case {
        std::string text;
        // Three outcomes: milliseconds to live, an empty optional when the text is blank and the
        // key gets no expiry, or an error. Blank and "0" therefore differ: "0" is refused.
        std::expected<std::optional<std::int64_t>, FormError> result;
    };
    // The two 17-digit numbers lie on either side of the point where seconds times 1000 no longer
    // fits in 64 unsigned bits: 18446744073709551000 fits, 18446744073709552000 would wrap round.
    // Both must be reported as too large. 2^64 itself can't be read as a 64-bit number, so it
    // counts as invalid.
    const std::vector<Case> cases{
        {"", std::optional<std::int64_t>{}},
        {"  ", std::optional<std::int64_t>{}},
        {"+10", std::optional<std::int64_t>{10'000}},
        {" 60 ", std::optional<std::int64_t>{60'000}},
        {std::to_string(largest), std::optional<std::int64_t>{largest * 1000}},
        {std::to_string(largest + 1), std::unexpected(too_large)},
        {"18446744073709551", std::unexpected(too_large)},
        {"18446744073709552", std::unexpected(too_large)},
        {"18446744073709551616", std::unexpected(invalid)},
        {"-5", std::unexpected(invalid)},
        {"1.5", std::unexpected(invalid)},
        {"10s", std::unexpected(invalid)},
        {"0", std::unexpected(invalid)},
        {"+", std::unexpected(invalid)},
        {"++1", std::unexpected(invalid)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_expiry(c.text, kNow), c.result) << c.text;
}

TEST(NewKeyForm, EachTypeBecomesItsCreateEditThenTheExpiry) {
    // One set of texts serves all the types, and each plan uses only the ones its type needs. The
    // name and the score have blanks around them to show that they are trimmed.
    NewKeyTexts texts;
    texts.name = "  user:1  ";
    texts.ttl = "5";
    texts.value = "v";
    texts.field = "f";
    texts.member = "m";
    texts.score = " -inf ";
    auto string = plan_new_key(NewKeyType::String, texts, kNow);
    ASSERT_TRUE(string);
    EXPECT_EQ(string->key, "user:1");
    ASSERT_EQ(string->edits.size(), 1u);  // one SET NX PX: never a key left without its expiry
    const auto& set = std::get<edit::CreateString>(string->edits[0]);
    EXPECT_EQ(set.value, "v");
    EXPECT_EQ(set.ttl_ms, 5000);
    // NX makes SET do nothing when the key already exists, so creating a key can't overwrite one.
    EXPECT_EQ(db::redis::build_edit_commands(string->edits[0]),
              (db::redis::CommandWords{"SET", "user:1", "v", "NX", "PX", "5000"}));

    // These commands can't carry an expiry, so a second edit sets it. PEXPIRE must come after the
    // create, since it has no effect on a key that doesn't exist yet.
    const std::vector<std::pair<NewKeyType, std::string>> kinds{{NewKeyType::Hash, "HSET"},
                                                                {NewKeyType::List, "RPUSH"},
                                                                {NewKeyType::Set, "SADD"},
                                                                {NewKeyType::ZSet, "ZADD"},
                                                                {NewKeyType::Stream, "XADD"}};
    for (const auto& [type, word] : kinds) {
        auto plan = plan_new_key(type, texts, kNow);
        ASSERT_TRUE(plan) << word;
        ASSERT_EQ(plan->edits.size(), 2u) << word;
        EXPECT_EQ(db::redis::build_edit_commands(plan->edits[0])[0], word);
        EXPECT_EQ(db::redis::build_edit_commands(plan->edits[1]),
                  (db::redis::CommandWords{"PEXPIRE", "user:1", "5000"}));
    }
    auto stream = plan_new_key(NewKeyType::Stream, texts, kNow);
    // The "*" asks the server to generate the entry ID.
    EXPECT_EQ(db::redis::build_edit_commands(stream->edits[0]),
              (db::redis::CommandWords{"XADD", "user:1", "*", "f", "v"}));
    // Without an expiry the second edit goes away, and for a string the PX part has no value.
    texts.ttl.clear();
    EXPECT_EQ(plan_new_key(NewKeyType::List, texts, kNow)->edits.size(), 1u);
    EXPECT_EQ(std::get<edit::CreateString>(plan_new_key(NewKeyType::String, texts, kNow)->edits[0])
                  .ttl_ms,
              std::nullopt);
}

TEST(NewKeyForm, ChecksRunInTheDialogsOrder) {
    struct Case {
        const char* name;
        NewKeyType type;
        NewKeyTexts texts;
        std::optional<FormError> error;
    };
    // All the parameters are strings, so two swapped arguments would still compile. The order is
    // name, value, field, member, score, expiry.
    const auto texts = [](std::string name, std::string value, std::string field,
                          std::string member, std::string score, std::string ttl = {}) {
        NewKeyTexts t;
        t.name = std::move(name);
        t.value = std::move(value);
        t.field = std::move(field);
        t.member = std::move(member);
        t.score = std::move(score);
        t.ttl = std::move(ttl);
        return t;
    };
    const FormError name{"redis.new_key_dialog.key_name_required", {}};
    // The noun is itself a text key, so the message names the missing part.
    const auto empty = [](const char* noun) {
        return FormError{"redis.new_key_dialog.empty_collection_not_allowed", noun};
    };
    // Some cases hold two faults, and the error tells which check ran first: a sorted set with
    // score "abc" and no member reports the score, and a set with no member and expiry "abc"
    // reports the member. A name of blanks counts as empty, but a list element of one blank is
    // kept.
    const std::vector<Case> cases{
        {"blank name", NewKeyType::String, texts("   ", "v", "", "", "0"), name},
        {"empty string value is fine", NewKeyType::String, texts("k", "", "", "", "0"),
         std::nullopt},
        {"empty list element", NewKeyType::List, texts("k", "", "", "", "0"),
         empty("redis.new_key_dialog.element_noun")},
        {"one blank is an element", NewKeyType::List, texts("k", " ", "", "", "0"), std::nullopt},
        {"empty set member", NewKeyType::Set, texts("k", "", "", "", "0"),
         empty("redis.new_key_dialog.member_noun")},
        {"score before member", NewKeyType::ZSet, texts("k", "", "", "", "abc"),
         FormError{"redis.new_key_dialog.invalid_score_number", {}}},
        {"zset member", NewKeyType::ZSet, texts("k", "", "", "", "1"),
         empty("redis.new_key_dialog.member_noun")},
        {"hash field", NewKeyType::Hash, texts("k", "v", "", "", "0"),
         empty("redis.new_key_dialog.field_noun")},
        {"hash with empty value", NewKeyType::Hash, texts("k", "", "f", "", "0"), std::nullopt},
        {"stream field", NewKeyType::Stream, texts("k", "v", "", "", "0"),
         empty("redis.new_key_dialog.field_noun")},
        {"type checks before expiry", NewKeyType::Set, texts("k", "", "", "", "0", "abc"),
         empty("redis.new_key_dialog.member_noun")},
        {"bad expiry", NewKeyType::Set, texts("k", "", "", "m", "0", "abc"),
         FormError{"redis.new_key_dialog.invalid_ttl_seconds", {}}},
    };
    for (const auto& c : cases) {
        const auto plan = plan_new_key(c.type, c.texts, kNow);
        if (c.error) {
            // This has to stop the test on failure, because error() may only be read when the plan
            // holds no value.
            ASSERT_FALSE(plan) << c.name;
            EXPECT_EQ(plan.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(plan) << c.name;
        }
    }
}

TEST(BulkDeleteConfirmation, OnlyTheExactWordConfirms) {
    // Unicode spaces around the word are trimmed here, unlike around a score. Letter case and
    // blanks inside the word still count.
    const std::vector<std::pair<std::string, bool>> cases{
        {"DELETE", true},  {"  DELETE\t", true}, {"\u00a0DELETE\u3000", true}, {"delete", false},
        {"Delete", false}, {"DEL ETE", false},   {"DELETE!", false},           {"", false}};
    for (const auto& [text, confirmed] : cases)
        EXPECT_EQ(bulk_delete::is_delete_confirmed(text), confirmed) << text;
}

TEST(RedisDatabaseNumber, RecordTextsAndRestoredTexts) {
    using workspace::parse_db_index;
    // A missing, malformed or negative number gives database 0. 4294967295 is the largest 32-bit
    // value, and one more also gives 0 instead of wrapping or being cut to the maximum.
    const std::vector<std::pair<std::optional<std::string>, std::uint32_t>> records{
        {std::nullopt, 0},
        {" +3 ", 3},
        {"3", 3},
        {"-3", 0},
        {"3a", 0},
        {"+", 0},
        {"-", 0},
        {"", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"\u00a015\u00a0", 15}};
    for (const auto& [text, number] : records) {
        // The optional is rebuilt by hand to hold a view. The view points into the text of the
        // case, which outlives the call.
        EXPECT_EQ(parse_db_index(text ? std::optional<std::string_view>(*text) : std::nullopt),
                  number)
            << text.value_or("<none>");
    }
    EXPECT_EQ(lib::parse_database_number("+5"), 5u);
    // This parser takes a plus sign but doesn't trim, and it reports failure as no value, where
    // parse_db_index gives 0.
    EXPECT_EQ(lib::parse_database_number(" 5"), std::nullopt);
    EXPECT_EQ(lib::parse_database_number("4294967296"), std::nullopt);
}

TEST(RedisDatabaseNumber, TheLastUsedDatabaseOnlyWhenTheRecordNamesNone) {
    using workspace::choose_initial_database;
    std::vector<std::string> listed;
    for (int i = 0; i < 16; ++i) listed.push_back(std::to_string(i));
    EXPECT_EQ(choose_initial_database(std::nullopt, "5", "0", listed), "5");
    EXPECT_EQ(choose_initial_database("  ", "5", "0", listed), "5");
    // A record that names database 0 still counts as naming one, so the last used "5" is ignored.
    // Only a missing or blank record lets it through.
    EXPECT_EQ(choose_initial_database("0", "5", "0", listed), std::nullopt);
    EXPECT_EQ(choose_initial_database(std::nullopt, "0", "0", listed), std::nullopt);
    // The list ends at "15", so a last used "16" isn't chosen; with an empty list even "5" is not.
    EXPECT_EQ(choose_initial_database(std::nullopt, "16", "0", listed), std::nullopt);
    EXPECT_EQ(choose_initial_database(std::nullopt, std::nullopt, "0", listed), std::nullopt);
    EXPECT_EQ(choose_initial_database(std::nullopt, "5", "0", {}), std::nullopt);
}

}  // namespace
}  // namespace velmo::ui::redis::new_key_dialog
