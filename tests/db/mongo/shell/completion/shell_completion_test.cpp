/*
 * Checks completion in the Mongo shell editor in its two steps. `shell_request` looks at the text
 * before the cursor and tells the context, the typed word and the range to replace, or that
 * nothing can be offered. `shell_items` takes such a request with the known databases and
 * collections and gives the ordered suggestions. The tests join the steps only by the request's
 * fields, so each can fail on its own.
 */
#include "db/mongo/shell/completion/shell_completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::mongo::shell::completion {
namespace {

using Context = ShellCompletionContext;
using Names = std::vector<std::string>;

// Has no `default`, so a compiler that warns about unhandled enumerators points here when a
// context is added. The "?" is reached only by a value outside the enumeration.
std::string context_name(Context c) {
    switch (c) {
        case Context::UseDatabase:
            return "use";
        case Context::AfterDb:
            return "db";
        case Context::CollectionMethod:
            return "collection";
        case Context::CursorMethod:
            return "cursor";
        case Context::Operator:
            return "operator";
    }
    return "?";
}

// "|" marks the cursor; the answer is the context and the typed word, or "none".
std::string request_at(std::string_view marked) {
    // Each text must hold one "|", since its place becomes the cursor once it is cut out: "db.us|"
    // gives "db.us" and cursor 5. Positions are counted in bytes.
    const auto cursor = marked.find('|');
    std::string text(marked.substr(0, cursor));
    text += marked.substr(cursor + 1);
    const auto request = shell_request(text, cursor);
    if (!request) return "none";
    // The range to replace must end at the cursor and cover exactly the typed word. In "db.us|"
    // that is 3 to 5, the word "us"; otherwise accepting a suggestion would eat or double
    // characters.
    EXPECT_EQ(request->replace_end, cursor);
    EXPECT_EQ(text.substr(request->replace_start, cursor - request->replace_start), request->word);
    return context_name(request->context) + " " + request->word;
}

TEST(ShellRequest, ContextOfTheWordBeforeTheCursor) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Unclosed brackets are normal while typing and must not stop completion. `use` and `db` count
    // only as whole words, so "reuse" and "mydb" give nothing, and neither do blanks around the
    // dot. A call on a collection leads to cursor methods, also after `getCollection(...)`. A
    // semicolon or a new line starts a new statement. The two texts with accented letters check
    // that multi-byte characters neither break a name nor shift the word.
    const Case cases[] = {
        {"db.users.find({ age: { $g| } })", "operator $g"},
        {"db.users.find({ $|", "operator $"},
        {"use sa|", "use sa"},
        {"use |", "use "},
        {"reuse sa|", "none"},
        {"db.|", "db "},
        {"db.us|", "db us"},
        {"  db . |", "none"},
        {"mydb.us|", "none"},
        {"db.users.fi|", "collection fi"},
        {"db.users.|", "collection "},
        {"db.getCollection('a-b').fi|", "collection fi"},
        {"db.getCollection('a-b').find().so|", "cursor so"},
        {"db.users.find({}).li|", "cursor li"},
        {"db.users.find().sort({a: 1}).|", "cursor "},
        {"x.users.fi|", "none"},
        {"fi|", "none"},
        {"db.a.find()\ndb.b.fi|", "collection fi"},
        {"db.a.find(); use te|", "use te"},
        {"db.naïve.fi|", "collection fi"},
        {"db.c.find({ n: 'é' }).sor|", "cursor sor"},
    };
    for (const auto& c : cases) EXPECT_EQ(request_at(c.text), c.expected) << c.text;
}

// Gives the labels alone, in the order offered. The range is left at 0 because it plays no part in
// them.
std::vector<std::string> labels(Context context, std::string word, const Names& databases = {},
                                const Names& collections = {}) {
    std::vector<std::string> out;
    for (const auto& item : shell_items({context, std::move(word), 0, 0}, databases, collections))
        out.push_back(item.label);
    return out;
}

// Names that start with the word come before names that merely contain it, both without regard to
// case: "count" also finds `estimatedDocumentCount`, but last. For "s", "sales" starts with it,
// "test" contains it and "admin" drops out.
TEST(ShellItems, FilteredPrefixFirstWithoutRepeats) {
    EXPECT_EQ(
        labels(Context::CollectionMethod, "fi"),
        (Names{"find", "findOne", "findOneAndUpdate", "findOneAndReplace", "findOneAndDelete"}));
    EXPECT_EQ(labels(Context::CollectionMethod, "count"),
              (Names{"countDocuments", "count", "estimatedDocumentCount"}));
    EXPECT_EQ(labels(Context::CollectionMethod, "FIND"), labels(Context::CollectionMethod, "find"));
    const auto operators = labels(Context::Operator, "$");
    // The full size of the operator list, so it has to be changed together with that list; the
    // same holds for the 15 cursor methods below.
    EXPECT_EQ(operators.size(), 81u);
    EXPECT_EQ(operators.front(), "$eq");
    EXPECT_EQ(operators.back(), "$reduce");
    for (const auto& op : labels(Context::Operator, "$s")) EXPECT_EQ(op.substr(0, 2), "$s") << op;
    EXPECT_EQ(labels(Context::CursorMethod, "").size(), 15u);
    EXPECT_EQ(labels(Context::UseDatabase, "", {}, {}), Names{});
    EXPECT_EQ(labels(Context::UseDatabase, "s", {"admin", "sales", "test"}),
              (Names{"sales", "test"}));
    EXPECT_EQ(labels(Context::AfterDb, "", {}, {}),
              (Names{"runCommand", "adminCommand", "getCollectionNames", "createCollection",
                     "createView", "dropDatabase", "stats"}));
    // A collection called "stats" comes first and is offered once.
    EXPECT_EQ(labels(Context::AfterDb, "stat", {}, {"stats"}), Names{"stats"});
}

TEST(ShellItems, AtMostOneHundred) {
    Names many;
    for (int i = 0; i < 95; ++i) many.push_back("c" + std::to_string(i));
    // 95 collections and the 7 database methods make 102, so the last two, `dropDatabase` and
    // `stats`, are cut. Collections stand first and are the last to be lost.
    const auto items = labels(Context::AfterDb, "", {}, many);
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items[95], "runCommand");
    EXPECT_EQ(items[99], "createView");
}

TEST(ShellItems, InsertTextKindAndMatchedPrefix) {
    // One plain name and two that can't follow `db.` as they are: a hyphen would read as a minus
    // and a quote would open a string. These go through `getCollection('...')`, with the quote
    // escaped.
    const Names collections = {"orders", "order-items", "it's"};
    const auto items = shell_items({Context::AfterDb, "", 3, 3}, {}, collections);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].insert_text, "orders");
    EXPECT_EQ(items[1].insert_text, "getCollection('order-items')");
    EXPECT_EQ(items[2].insert_text, "getCollection('it\\'s')");
    EXPECT_EQ(items[0].editor_kind, 7);
    EXPECT_EQ(items[0].detail, "Collection");
    // The first item after the three collections, so a database method.
    EXPECT_EQ(items[3].editor_kind, 3);
    EXPECT_EQ(items[3].detail, "Database Method");
    EXPECT_EQ(items[0].replace_start, 3u);

    // `use` takes the rest as a plain name, so the hyphen needs no quoting here.
    const auto use = shell_items({Context::UseDatabase, "", 4, 4}, {"order-db"}, {});
    ASSERT_EQ(use.size(), 1u);
    EXPECT_EQ(use[0].insert_text, "order-db");
    EXPECT_EQ(use[0].editor_kind, 9);

    // The matched prefix is spelled as in the label, not as typed, so "FIND" gives "find". A name
    // that only contains the word has an empty one.
    const auto found = shell_items({Context::CollectionMethod, "FIND", 0, 4}, {}, {});
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].matched_prefix, "find");
    EXPECT_EQ(found[0].insert_text, "find");
    const auto contains = shell_items({Context::CollectionMethod, "count", 0, 5}, {}, {});
    EXPECT_EQ(contains.back().label, "estimatedDocumentCount");
    EXPECT_EQ(contains.back().matched_prefix, "");
    const auto op = shell_items({Context::Operator, "$gt", 0, 3}, {}, {});
    ASSERT_FALSE(op.empty());
    EXPECT_EQ(op[0].editor_kind, 14);
    EXPECT_EQ(op[0].detail, "Operator");
}

}  // namespace
}  // namespace velmo::db::mongo::shell::completion
