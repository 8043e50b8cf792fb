/*
 * Checks, with no server, how edits staged on one Redis key become commands and what protects a
 * commit of them. Edits collect in a StagedKeyEdits, staged_key_ops turns them into an ordered
 * list of operations for the key's kind, and build_edit_commands spells each one as command words.
 * After a commit, drop_ran takes the positions of the commands that ran and unstages the items
 * they finished. edit_guard derives the reads whose replies must still match before the edits may
 * be written. The remaining tests cover the parsing and formatting of what a user types: scores,
 * stream fields, expiry times, filters and edited cells.
 */
#include "ui/redis/edits/staged_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velmo::ui::redis::edits {
namespace {

namespace edit = db::redis::edit;
using Words = std::vector<std::vector<std::string>>;

const std::string kKey = "k";
// List deletions write this text over an element and then remove it by value. A fixed marker keeps
// the expected commands the same on each run, where deletion_marker_now() would change them.
const std::string kMarker = "__velmo_deleted_7__";

// Spells out just the commands, in the order they would run. The link from operations back to
// staged items is lost here, so the DropRan tests call staged_key_ops themselves. A kind of
// nullopt goes with a plain string value, which has no rows.
Words commands(const StagedKeyEdits& staged, std::optional<CollectionKind> kind) {
    Words out;
    for (const auto& op : staged_key_ops(staged, kKey, kind, kMarker).ops) {
        out.push_back(db::redis::build_edit_commands(op));
    }
    return out;
}

RowKey member(std::string bytes) {
    return RowKey::member(std::move(bytes));
}

TEST(StagedKeyOps, EmptyEditsGiveNoOperations) {
    StagedKeyEdits staged;
    EXPECT_EQ(staged.count(), 0u);
    EXPECT_TRUE(commands(staged, CollectionKind::Hash).empty());
}

TEST(StagedKeyOps, StringValueKeepsTheExpiry) {
    StagedKeyEdits staged;
    staged.set_string_value("v");
    // A plain SET clears the key's expiry, so KEEPTTL is what lets a value edit leave the
    // remaining time alone.
    EXPECT_EQ(commands(staged, std::nullopt), (Words{{"SET", "k", "v", "KEEPTTL"}}));
    EXPECT_EQ(staged.count(), 1u);
}

// Every removal runs before every set or add, so no value is lost to a later removal.
TEST(StagedKeyOps, RemovalsComeBeforeEverySetAndAdd) {
    // Each case stages its edits on an empty StagedKeyEdits and compares the whole command list,
    // order included.
    struct Case {
        const char* name;
        CollectionKind kind;
        std::function<void(StagedKeyEdits&)> stage;
        Words expected;
    };
    const std::vector<Case> cases = {
        {"hash fields swapped",
         CollectionKind::Hash,
         [](StagedKeyEdits& s) {
             // Done row by row, the swap would run HDEL a, HSET b va, HDEL b, HSET a vb and lose
             // va. With both HDELs first, the hash ends as b=va, a=vb.
             s.stage_change(member("a"), {RowValue::HashEntry{"b", "va"}});
             s.stage_change(member("b"), {RowValue::HashEntry{"a", "vb"}});
         },
         {{"HDEL", "k", "a"},
          {"HDEL", "k", "b"},
          {"HSET", "k", "b", "va"},
          {"HSET", "k", "a", "vb"}}},
        {"hash field renamed onto a deleted field",
         CollectionKind::Hash,
         [](StagedKeyEdits& s) {
             // The HDEL of b belongs to the deletion and the HSET of b to the rename. In the other
             // order the deletion would take away the value just moved there.
             s.stage_change(member("a"), {RowValue::HashEntry{"b", "va"}});
             s.toggle_deletion(member("b"));
         },
         {{"HDEL", "k", "a"}, {"HDEL", "k", "b"}, {"HSET", "k", "b", "va"}}},
        {"hash rename a to b",
         CollectionKind::Hash,
         [](StagedKeyEdits& s) {
             s.stage_change(member("a"), {RowValue::HashEntry{"b", "v"}});
         },
         {{"HDEL", "k", "a"}, {"HSET", "k", "b", "v"}}},
        {"hash deletions then a new field",
         CollectionKind::Hash,
         [](StagedKeyEdits& s) {
             s.toggle_deletion(member("x"));
             s.toggle_deletion(member("y"));
             s.add_new_row({PendingNewRow::Hash{"z", "1"}});
         },
         {{"HDEL", "k", "x"}, {"HDEL", "k", "y"}, {"HSET", "k", "z", "1"}}},
        {"set members swapped",
         CollectionKind::Set,
         [](StagedKeyEdits& s) {
             s.stage_change(member("a"), {RowValue::SetMember{"b"}});
             s.stage_change(member("b"), {RowValue::SetMember{"a"}});
         },
         {{"SREM", "k", "a"}, {"SREM", "k", "b"}, {"SADD", "k", "b"}, {"SADD", "k", "a"}}},
        {"set member deleted and added again",
         CollectionKind::Set,
         [](StagedKeyEdits& s) {
             // The deletion and the new row are separate staged items and do not cancel out. SREM
             // then SADD leaves "a" in the set, while the reverse would leave it out.
             s.toggle_deletion(member("a"));
             s.add_new_row({PendingNewRow::Set{"a"}});
         },
         {{"SREM", "k", "a"}, {"SADD", "k", "a"}}},
        {"sorted-set member renamed onto a deleted one",
         CollectionKind::ZSet,
         [](StagedKeyEdits& s) {
             // ZADD takes the score before the member, the reverse of the order in ZSetMember.
             s.stage_change(member("a"), {RowValue::ZSetMember{"b", 2.5}});
             s.toggle_deletion(member("b"));
         },
         {{"ZREM", "k", "a"}, {"ZREM", "k", "b"}, {"ZADD", "k", "2.5", "b"}}},
        {"sorted-set score alone",
         CollectionKind::ZSet,
         [](StagedKeyEdits& s) {
             // The member keeps its name, so no ZREM is needed: ZADD on an existing member
             // replaces its score.
             s.stage_change(member("m"), {RowValue::ZSetMember{"m", 2.5}});
         },
         {{"ZADD", "k", "2.5", "m"}}},
        {"list change and deletions",
         CollectionKind::List,
         [](StagedKeyEdits& s) {
             // LSET shifts nothing, so indexes 2, 3 and 5 still mean the loaded positions while
             // the changes and markers are written. Removing index 2 outright would move the
             // element at 5 to 4. One LREM with count 0 then removes every element equal to the
             // marker. The deletions are staged as 5, 2 but come out as 2, 5, because rows are
             // ordered by key and not by when they were staged.
             s.toggle_deletion(RowKey::index(5));
             s.toggle_deletion(RowKey::index(2));
             s.stage_change(RowKey::index(3), {RowValue::ListValue{"x"}});
         },
         {{"LSET", "k", "3", "x"},
          {"LSET", "k", "2", kMarker},
          {"LSET", "k", "5", kMarker},
          {"LREM", "k", "0", kMarker}}},
        {"list deletion with head and tail rows",
         CollectionKind::List,
         [](StagedKeyEdits& s) {
             // The pushes must wait for the LSET and the sweep. An LPUSH run first would move the
             // element at index 1 to index 2, and the marker would land on the wrong one.
             s.toggle_deletion(RowKey::index(1));
             s.add_new_row({PendingNewRow::List{"h", true}});
             s.add_new_row({PendingNewRow::List{"t", false}});
         },
         {{"LSET", "k", "1", kMarker},
          {"LREM", "k", "0", kMarker},
          {"LPUSH", "k", "h"},
          {"RPUSH", "k", "t"}}},
        {"stream ids ordered as text and a new entry",
         CollectionKind::Stream,
         [](StagedKeyEdits& s) {
             // Entry ids compare as text, so "10-0" precedes "9-0" because '1' sorts below '9'.
             // The order does not matter to XDEL. A new entry without an id is sent as "*", which
             // lets the server choose one, and the empty value of "g" is still sent as a word,
             // since XADD needs fields and values in pairs.
             s.toggle_deletion(RowKey::entry("9-0"));
             s.toggle_deletion(RowKey::entry("10-0"));
             s.add_new_row({PendingNewRow::Stream{std::nullopt, {{"f", "v"}, {"g", ""}}}});
         },
         {{"XDEL", "k", "10-0"}, {"XDEL", "k", "9-0"}, {"XADD", "k", "*", "f", "v", "g", ""}}},
    };
    for (const auto& c : cases) {
        StagedKeyEdits staged;
        c.stage(staged);
        EXPECT_EQ(commands(staged, c.kind), c.expected) << c.name;
    }
}

TEST(StagedKeyOps, ListIndexSaturatesAtTheSignedLimit) {
    StagedKeyEdits staged;
    // The largest unsigned index is held at 2^63-1. Wrapped into a signed number it would become
    // -1, which LSET takes as the last element of the list.
    staged.stage_change(RowKey::index(std::numeric_limits<std::uint64_t>::max()),
                        {RowValue::ListValue{"x"}});
    EXPECT_EQ(commands(staged, CollectionKind::List),
              (Words{{"LSET", "k", "9223372036854775807", "x"}}));
}

TEST(StagedKeyEdits, MarksAndChangesExcludeEachOther) {
    StagedKeyEdits staged;
    staged.stage_change(member("f"), {RowValue::HashEntry{"f", "new"}});
    // The return value tells whether the row is marked afterwards. Marking drops the staged
    // change, so one row still counts once.
    EXPECT_TRUE(staged.toggle_deletion(member("f")));
    EXPECT_EQ(staged.change_of(member("f")), nullptr);
    EXPECT_EQ(staged.count(), 1u);
    // Taking the mark back leaves nothing staged: the dropped change does not return.
    EXPECT_FALSE(staged.toggle_deletion(member("f")));
    EXPECT_TRUE(staged.empty());
    staged.toggle_deletion(member("f"));
    // The exclusion works the other way too: staging a change on a marked row takes the mark off,
    // so a row is not both deleted and rewritten.
    staged.stage_change(member("f"), {RowValue::HashEntry{"f", "again"}});
    EXPECT_FALSE(staged.is_deleted(member("f")));
}

TEST(StagedKeyEdits, ReplacingPastTheEndChangesNothing) {
    StagedKeyEdits staged;
    staged.add_new_row({PendingNewRow::Set{"a"}});
    // Index 1 equals the row count, so it is the first position past the end. The call must
    // neither append nor touch row 0, and the same goes for removing at 4.
    staged.replace_new_row(1, {PendingNewRow::Set{"b"}});
    staged.remove_new_row(4);
    ASSERT_EQ(staged.new_rows().size(), 1u);
    EXPECT_EQ(staged.new_rows()[0], (PendingNewRow{PendingNewRow::Set{"a"}}));
}

TEST(StagedKeyEdits, RowKeysOrderByVariantThenBytes) {
    // This order decides the sequence of commands within a group. Members come before indexes and
    // indexes before entries. Indexes compare as numbers, so 2 is below 10, while members and
    // entry ids compare byte by byte.
    EXPECT_LT(member("ab"), member("b"));
    EXPECT_LT(member("a"), member("ab"));
    EXPECT_LT(member("zz"), RowKey::index(0));
    EXPECT_LT(RowKey::index(2), RowKey::index(10));
    EXPECT_LT(RowKey::index(99), RowKey::entry("0-0"));
    EXPECT_LT(RowKey::entry("10-0"), RowKey::entry("9-0"));
}

TEST(DropRan, ItemsWhoseCommandsAllRanLeave) {
    StagedKeyEdits staged;
    staged.stage_change(member("a"), {RowValue::HashEntry{"b", "va"}});  // HDEL a (0), HSET b (2)
    staged.toggle_deletion(member("c"));                                 // HDEL c (1)
    staged.add_new_row({PendingNewRow::Hash{"n", "1"}});                 // HSET n (3)
    // The whole result is kept because drop_ran needs it to trace command positions back to staged
    // items. The rename owns two commands, at 0 and 2, which are not next to each other since
    // removals are grouped first.
    const auto ops = staged_key_ops(staged, kKey, CollectionKind::Hash, kMarker);
    ASSERT_EQ(ops.ops.size(), 4u);
    // The HSET of the renamed field failed: the rename stays staged, the rest leaves.
    drop_ran(staged, ops, {0, 1, 3});
    EXPECT_NE(staged.change_of(member("a")), nullptr);
    EXPECT_FALSE(staged.is_deleted(member("c")));
    EXPECT_TRUE(staged.new_rows().empty());
    EXPECT_EQ(staged.count(), 1u);
}

TEST(DropRan, ListDeletionsNeedTheSweep) {
    StagedKeyEdits staged;
    staged.toggle_deletion(RowKey::index(0));
    staged.add_new_row({PendingNewRow::List{"t", false}});
    const auto ops = staged_key_ops(staged, kKey, CollectionKind::List, kMarker);
    ASSERT_EQ(ops.ops.size(), 3u);  // LSET, LREM, RPUSH
    // Position 1, the LREM, is missing. The LSET at 0 has only overwritten the element with the
    // marker, and the list keeps its length until the sweep, so the deletion is not done. The
    // RPUSH at 2 stands by itself and its row leaves.
    drop_ran(staged, ops, {0, 2});
    EXPECT_TRUE(staged.is_deleted(RowKey::index(0)));
    EXPECT_TRUE(staged.new_rows().empty());
}

TEST(DeletionMarker, NanosecondsSince1970) {
    EXPECT_EQ(deletion_marker(1234567890123456789), "__velmo_deleted_1234567890123456789__");
    // A clock before 1970 gives a negative count, which is held at 0.
    EXPECT_EQ(deletion_marker(-5), "__velmo_deleted_0__");
    // The clock moves, so only the leading digit is compared. It is 1 while the count lies between
    // 1e18 and 2e18 nanoseconds.
    EXPECT_TRUE(deletion_marker_now().starts_with("__velmo_deleted_1"));
}

// Parses independently of the locale. The outcome of from_chars is not looked at: text it cannot
// read leaves the value at 0, which fails the comparison for a nonzero score.
double read_back(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(FormatScore, ShortestRoundTripWithoutExponent) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1, "1"},
        {3.0, "3"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {-0.0, "-0"},
        {-1.5, "-1.5"},
        {123456789.125, "123456789.125"},
        {std::numeric_limits<double>::infinity(), "+inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [score, text] : cases) {
        EXPECT_EQ(db::redis::format_score(score), text) << text;
        // Infinities are compared as text alone, because from_chars does not accept the leading
        // plus of "+inf". For -0.0 the text comparison is what checks the sign, as -0.0 == 0.0
        // holds.
        if (std::isfinite(score)) {
            EXPECT_EQ(read_back(db::redis::format_score(score)), score) << text;
        }
    }
    // The smallest positive double takes more than 300 zeros without an exponent, so the test
    // reads the text back instead of spelling it out.
    const auto tiny = db::redis::format_score(5e-324);
    EXPECT_EQ(read_back(tiny), 5e-324);
    EXPECT_EQ(tiny.find('e'), std::string::npos);
}

TEST(ParseScore, AcceptsNumbersAndInfinitiesOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    // nullopt means the text is refused. Blanks around a number are dropped but blanks inside it
    // are not, and infinities are matched whatever their case.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"5", 5.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"2.25", 2.25},
        {" -INF ", -inf},
        {"+Infinity", inf},
        {"inf", inf},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"+7", 7.0},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        // The server refuses what lies beyond the double's range or underflows to zero.
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e-400", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"--1", std::nullopt},
        {"infinit", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_score(text), value) << text;
}

TEST(ChangedRowValue, ReadsTheCellsOfEachKind) {
    // The result holds either a value or a message key. std::get throws on the other alternative,
    // so an unexpected outcome fails the test.
    EXPECT_EQ(std::get<RowValue>(changed_row_value(CollectionKind::Hash, {"f", "v"})),
              (RowValue{RowValue::HashEntry{"f", "v"}}));
    // The member and score come from the second and third cells, and the first is left out of the
    // value. Blanks around the score are accepted.
    EXPECT_EQ(std::get<RowValue>(changed_row_value(CollectionKind::ZSet, {"1", "m", " 3 "})),
              (RowValue{RowValue::ZSetMember{"m", 3}}));
    EXPECT_EQ(std::get<std::string>(changed_row_value(CollectionKind::ZSet, {"1", "m", "x"})),
              "redis.key_tab.invalid_score");
    EXPECT_EQ(std::get<std::string>(changed_row_value(CollectionKind::Stream, {"1-0", "a=1"})),
              "redis.key_tab.stream_no_edit_short");
    EXPECT_EQ(std::get<std::string>(changed_row_value(CollectionKind::List, {"0"})),
              "redis.key_tab.redis_column_not_found");
    const PendingNewRow head{PendingNewRow::List{"", true}};
    EXPECT_EQ(
        std::get<PendingNewRow>(new_row_from_cells(CollectionKind::List, {"Head", "v"}, head)),
        (PendingNewRow{PendingNewRow::List{"v", true}}));
    // The row passed in holds a set member while the kind is a list, and that mismatch is refused.
    EXPECT_EQ(std::get<std::string>(new_row_from_cells(CollectionKind::List, {"x", "v"},
                                                       PendingNewRow{PendingNewRow::Set{"a"}})),
              "redis.key_tab.type_not_editable");
}

TEST(FilterPattern, WrapsPlainTextOnly) {
    // Plain text gets stars on both sides to match anywhere in a name. Text that already holds a
    // *, ? or [ is used as typed, apart from trimmed blanks, and blank input gives no pattern at
    // all.
    EXPECT_EQ(filter_pattern("user"), "*user*");
    EXPECT_EQ(filter_pattern("  user:*  "), "user:*");
    EXPECT_EQ(filter_pattern("a?c"), "a?c");
    EXPECT_EQ(filter_pattern("[ab]"), "[ab]");
    EXPECT_EQ(filter_pattern("   "), std::nullopt);
    EXPECT_EQ(filter_pattern(""), std::nullopt);
}

TEST(ParseStreamFields, LinesOfFieldEqualsValue) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Each line splits at its first equals sign, so "b==x" gives "b" and "=x". The carriage return
    // is dropped and the empty line skipped, but spaces inside names and values stay, as they may
    // be part of the data.
    EXPECT_EQ(std::get<Pairs>(parse_stream_fields(" a = 1 \r\nb==x\r\n\nc=\n")),
              (Pairs{{" a ", " 1 "}, {"b", "=x"}, {"c", ""}}));
    const auto missing = std::get<FieldsFailure>(parse_stream_fields("a=1\n\nb"));
    EXPECT_EQ(missing.key, "redis.key_tab.stream_missing_equals");
    EXPECT_EQ(missing.line, 3u);
    // Both lines are wrong, and the first one is reported.
    const auto empty_name = std::get<FieldsFailure>(parse_stream_fields("=v\nb"));
    EXPECT_EQ(empty_name.key, "redis.key_tab.stream_field_empty");
    EXPECT_EQ(empty_name.line, 1u);
    EXPECT_EQ(std::get<FieldsFailure>(parse_stream_fields(" \n\t\n")).key,
              "redis.key_tab.field_required");
    EXPECT_EQ(std::get<FieldsFailure>(parse_stream_fields("")).key, "redis.key_tab.field_required");
}

TEST(ParseTtlSeconds, WholeSecondsWithinTheServerLimit) {
    constexpr std::int64_t kNow = 1'800'000'000'000;  // 2027, in milliseconds
    // Keeps three outcomes apart: a time in milliseconds, -1 for accepted input that carries no
    // time, and nullopt for refused input.
    const auto ms = [&](std::string_view text) -> std::optional<std::int64_t> {
        auto parsed = parse_ttl_seconds(text, kNow);
        if (auto* input = std::get_if<TtlInput>(&parsed)) return input->milliseconds.value_or(-1);
        return std::nullopt;
    };
    const auto refusal = [&](std::string_view text) {
        return std::get<std::string>(parse_ttl_seconds(text, kNow));
    };
    EXPECT_EQ(ms("+30"), 30000);
    EXPECT_EQ(ms("030"), 30000);
    EXPECT_EQ(ms("  "), -1);  // PERSIST
    // The last entry is 2^64, one more than an unsigned 64-bit number can hold, so it is refused
    // as unreadable and not as too large.
    for (const char* bad : {"0", "-5", "1.5", "30s", "+", "18446744073709551616"}) {
        EXPECT_EQ(refusal(bad), "redis.key_tab.ttl_input_validation_prompt") << bad;
    }
    // The deadline may not pass 2^63-1 milliseconds since 1970.
    const std::int64_t last = (std::numeric_limits<std::int64_t>::max() - kNow) / 1000;
    // Here last is 9223370236854775 seconds. Added to kNow, it gives a deadline 807 milliseconds
    // under the limit, and one second more goes past it.
    EXPECT_EQ(ms(std::to_string(last)), last * 1000);
    EXPECT_EQ(refusal(std::to_string(last + 1)), "redis.key_tab.ttl_value_too_large");
    // Times 1000 this is 616 below 2^64: it fits an unsigned number but turns negative as a signed
    // one. A limit check made after such a conversion would let it through.
    EXPECT_EQ(refusal("18446744073709551"), "redis.key_tab.ttl_value_too_large");
}

TEST(EditGuard, ReadsWhatTheEditsRelyOn) {
    StagedKeyEdits staged;
    staged.stage_change(RowKey::index(3), {RowValue::ListValue{"x"}});
    staged.toggle_deletion(RowKey::index(5));
    // Rows as they were loaded, with the index in the first cell and the value in the second. The
    // guard takes its expected replies from them.
    const std::vector<std::string> three{"3", "c"};
    const std::vector<std::string> five{"5", "f"};
    auto guard = edit_guard(
        staged, kKey, "list", CollectionKind::List,
        [&](const RowKey& row) -> const std::vector<std::string>* {
            return row == RowKey::index(3) ? &three : &five;
        },
        9, std::nullopt);
    EXPECT_EQ(guard.key, kKey);
    std::vector<std::vector<std::string>> reads;
    for (const auto& check : guard.checks) reads.push_back(check.read);
    // The type comes first, then one read for each touched row in key order, then the length. The
    // length matters because a push or pop by another client can shift the indexes the edits rely
    // on.
    EXPECT_EQ(reads,
              (Words{{"TYPE", "k"}, {"LINDEX", "k", "3"}, {"LINDEX", "k", "5"}, {"LLEN", "k"}}));
    EXPECT_EQ(guard.checks[1].expected, "c");
    EXPECT_EQ(guard.checks[3].expected, "9");
}

TEST(EditGuard, ARenamedOrNewRowChecksThatItsNameIsFree) {
    // Stands for rows whose loaded cells are not at hand.
    const auto none = [](const RowKey&) -> const std::vector<std::string>* { return nullptr; };
    const auto rename = [](std::string from, std::string to) {
        return std::pair{RowKey::member(std::move(from)), RowValue{RowValue::HashEntry{to, "v"}}};
    };
    struct Case {
        const char* name;
        std::vector<std::pair<RowKey, RowValue>> changes;
        std::vector<std::string> deleted;
        Words target_reads;
    };
    // Names that the same commit frees need no check, because removals run before sets. In the
    // chain, f2 is freed by its own rename, so only f3 could hold a value that would be
    // overwritten.
    const std::vector<Case> cases{
        {"onto another field", {rename("f1", "f2")}, {}, {{"HEXISTS", "k", "f2"}}},
        {"value only", {rename("f1", "f1")}, {}, {}},
        {"a swap frees both names", {rename("f1", "f2"), rename("f2", "f1")}, {}, {}},
        {"onto a deleted field", {rename("f1", "f2")}, {"f2"}, {}},
        {"a chain checks its free end",
         {rename("f1", "f2"), rename("f2", "f3")},
         {},
         {{"HEXISTS", "k", "f3"}}},
    };
    for (const auto& c : cases) {
        StagedKeyEdits staged;
        for (const auto& [row, value] : c.changes) staged.stage_change(row, value);
        for (const auto& field : c.deleted) staged.toggle_deletion(RowKey::member(field));
        auto guard = edit_guard(staged, kKey, "hash", CollectionKind::Hash, none, std::nullopt,
                                std::nullopt);
        Words reads;
        for (const auto& check : guard.checks) {
            // The refusal message tells the two sorts of checks apart: this one marks those for a
            // key changed since loading, and what remains are the checks on new names.
            if (check.refusal == db::redis::kKeyChangedMessage) continue;
            reads.push_back(check.read);
            // HEXISTS answers 0 for an absent field, and replies are compared as text.
            EXPECT_EQ(check.expected, "0") << c.name;
            EXPECT_EQ(check.refusal, db::redis::name_taken_message(check.read.back())) << c.name;
        }
        EXPECT_EQ(reads, c.target_reads) << c.name;
    }
    // A new row's name is checked as well, unless the same commit deletes that field first.
    for (const bool deleted_first : {false, true}) {
        StagedKeyEdits staged;
        if (deleted_first) staged.toggle_deletion(RowKey::member("f9"));
        staged.add_new_row({PendingNewRow::Hash{"f9", "v"}});
        auto guard = edit_guard(staged, kKey, "hash", CollectionKind::Hash, none, std::nullopt,
                                std::nullopt);
        const bool checked = std::any_of(guard.checks.begin(), guard.checks.end(), [](auto& c) {
            return c.read == std::vector<std::string>{"HEXISTS", "k", "f9"};
        });
        EXPECT_EQ(checked, !deleted_first);
    }
    // A sorted-set member's new name must have no score.
    StagedKeyEdits staged;
    staged.stage_change(RowKey::member("a"), {RowValue::ZSetMember{"b", 2}});
    auto guard =
        edit_guard(staged, kKey, "zset", CollectionKind::ZSet, none, std::nullopt, std::nullopt);
    ASSERT_EQ(guard.checks.size(), 2u);
    EXPECT_EQ(guard.checks[1].read, (std::vector<std::string>{"ZSCORE", "k", "b"}));
    // ZSCORE answers nil for an absent member, so the expected reply is no value at all. A reply
    // of "0" would mean that the name is taken by a member with score 0.
    EXPECT_EQ(guard.checks[1].expected, std::nullopt);
    EXPECT_EQ(guard.checks[1].refusal, db::redis::name_taken_message("b"));
}

}  // namespace
}  // namespace velmo::ui::redis::edits
