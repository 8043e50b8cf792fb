/*
 * Turns the text of one shell statement into a ShellStatement, or into a message when its form is
 * not supported. parse_statement reads the first word and hands the same cursor to the parser for
 * show, use or db, so each step starts where the last one stopped and the order of reads is the
 * grammar. Method names are checked against the known lists, and the text between parentheses goes
 * to the value reader. An error from a deeper step is passed up as it is, through std::expected.
 */
#include <fmt/format.h>

#include <optional>
#include <string>

#include "db/mongo/shell/chars.h"
#include "db/mongo/shell/splitter.h"
#include "db/mongo/shell/statement.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/shell/words.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::shell {

namespace {

using Failure = std::unexpected<ShellParseError>;

// Returning the unexpected part alone lets one helper serve functions with different result types:
// it converts to any std::expected whose error is ShellParseError.
Failure fail(std::string message) {
    return Failure(ShellParseError{std::move(message)});
}

std::string joined(std::span<const std::string_view> names) {
    std::string out;
    for (const auto name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// The statement text and a byte offset that only moves forward.
class ShellCursor {
  public:
    // The text is viewed, not copied, so it must outlive the cursor and the words read from it.
    explicit ShellCursor(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t offset() const { return offset_; }
    std::string_view rest() const { return text_.substr(offset_); }
    // The end reads as '\0', so callers can compare with a character without a bounds check of
    // their own.
    char peek() const { return offset_ < text_.size() ? text_[offset_] : '\0'; }
    // The clamp keeps offset_ at or below the size, which substr in rest() needs in order not to
    // throw.
    void advance(std::size_t n) { offset_ = std::min(offset_ + n, text_.size()); }

    void skip_blank() {
        while (offset_ < text_.size()) {
            if (const auto n = lib::white_space_length_at(text_, offset_)) {
                offset_ += n;
                continue;
            }
            // A slash counts as blank only when / or * follows it. The dereference relies on
            // skip_token giving an end offset for whatever starts with either comment opener.
            if (text_[offset_] == '/' && offset_ + 1 < text_.size() &&
                (text_[offset_ + 1] == '/' || text_[offset_ + 1] == '*')) {
                offset_ = *skip_token(text_, offset_);
                continue;
            }
            break;
        }
    }

    std::optional<std::string_view> read_identifier() {
        // Blanks are consumed even when no word follows, so a failed read may still have moved the
        // cursor.
        skip_blank();
        const auto n = word_length(text_, offset_);
        if (n == 0) return std::nullopt;
        const auto word = text_.substr(offset_, n);
        offset_ += n;
        return word;
    }

    // The values between a call's parentheses.
    std::expected<std::vector<Value>, ShellParseError> parse_call() {
        skip_blank();
        if (peek() != '(') return fail("Expected `(`");
        const auto open = offset_;
        // One counter serves the three bracket kinds. For `({a: [1, 2]})` it climbs to 3 at `[`
        // and is back at 0 on the last `)`. A mismatched pair further in is left to
        // parse_value_list to judge.
        long depth = 0;
        std::size_t i = open;
        while (i < text_.size()) {
            if (const auto end = skip_token(text_, i)) {
                i = *end;
                continue;
            }
            const char c = text_[i];
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                if (--depth == 0) {
                    // A different bracket that brings the depth to zero, as in `(1]`, does not
                    // close the call: the loop ends and the call is reported as unclosed.
                    if (c != ')') break;
                    offset_ = i + 1;
                    // The slice leaves out both parentheses: for `(1, 2)` open is 0 and i is 5, so
                    // it takes 4 bytes from offset 1, `1, 2`. For `()` it is empty.
                    auto values = parse_value_list(text_.substr(open + 1, i - open - 1));
                    if (!values) return fail(std::move(values.error().message));
                    return std::move(*values);
                }
            }
            ++i;
        }
        return fail("Unclosed parenthesis");
    }

    std::expected<std::string, ShellParseError> parse_string_argument() {
        auto values = parse_call();
        if (!values) return std::unexpected(std::move(values.error()));
        if (values->size() != 1 || !(*values)[0].is_string())
            return fail("Expected a string argument");
        // Copied because string() views memory owned by `values`, which ends with this function.
        return std::string((*values)[0].string());
    }

    // Nothing but ";" and white space may follow.
    bool at_end() {
        skip_blank();
        // Semicolons are cut from a local view and the cursor stays in front of them, which is
        // enough because its callers return right afterwards.
        auto rest = this->rest();
        while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
        return lib::trim_white_space(rest).empty();
    }

  private:
    std::string_view text_;
    std::size_t offset_ = 0;
};

std::expected<ShellStatement, ShellParseError> parse_show(ShellCursor& cursor) {
    // A bare `show` gives no word. An empty optional equals none of the names below, so it falls
    // through to the message without a test of its own.
    const auto word = cursor.read_identifier();
    ShellStatement statement;
    if (word == "dbs" || word == "databases")
        statement.form = ShellStatement::ShowDatabases{};
    else if (word == "collections" || word == "tables")
        statement.form = ShellStatement::ShowCollections{};
    else
        return fail("Supported commands: show dbs / show collections");
    if (!cursor.at_end()) return fail("Unexpected trailing content after show");
    return statement;
}

// The rest of the text is the name: comments are not skipped, quotes around it are dropped.
std::expected<ShellStatement, ShellParseError> parse_use(ShellCursor& cursor) {
    // The second trim is needed because white space may stand before the semicolon: ` shop ; `
    // becomes `shop ;`, then `shop ` and finally `shop`.
    auto name = lib::trim_white_space(cursor.rest());
    while (!name.empty() && name.back() == ';') name.remove_suffix(1);
    name = lib::trim_white_space(name);
    const auto quote = [](char c) { return c == '\'' || c == '"'; };
    while (!name.empty() && quote(name.front())) name.remove_prefix(1);
    while (!name.empty() && quote(name.back())) name.remove_suffix(1);
    // Tested after the quotes are gone, so `use ''` is refused as empty. Since comments are not
    // skipped, `use shop // main` is refused for its inner white space.
    if (name.empty() || !lib::is_free_of_white_space(name)) return fail("Usage: use <database>");
    return ShellStatement{ShellStatement::Use{std::string(name)}};
}

// The shared tail of db.name, db['name'] and db.getCollection('name'). The cursor must stand just
// behind the part that named the collection.
std::expected<ShellStatement, ShellParseError> parse_collection_call(ShellCursor& cursor,
                                                                     std::string collection) {
    cursor.skip_blank();
    if (cursor.peek() != '.')
        return fail(fmt::format("Expected collection method, e.g. db.{}.find()", collection));
    cursor.advance(1);
    const auto method = cursor.read_identifier();
    if (!method) return fail("Expected method name");
    // Checked before the arguments are parsed, so an unknown method is reported as such even when
    // its arguments could not be read either.
    if (!is_collection_method(*method))
        return fail(fmt::format("Unsupported collection method `{}`", *method));
    auto arguments = cursor.parse_call();
    if (!arguments) return std::unexpected(std::move(arguments.error()));
    ShellStatement::CollectionCall call{
        std::move(collection), std::string(*method), std::move(*arguments), {}};
    // Blanks before the dot let a chain continue on the next line. `.sort({a: 1}).limit(5)` adds
    // two entries in that order; the first character that is not a dot ends the loop, and at_end
    // decides whether it may stand there.
    for (;;) {
        cursor.skip_blank();
        if (cursor.peek() != '.') break;
        cursor.advance(1);
        const auto chained = cursor.read_identifier();
        if (!chained) return fail("Expected method name after `.`");
        if (!is_cursor_method(*chained))
            return fail(fmt::format("Unsupported chained method `{}`, supported: {}", *chained,
                                    joined(cursor_methods())));
        auto chained_arguments = cursor.parse_call();
        if (!chained_arguments) return std::unexpected(std::move(chained_arguments.error()));
        call.chain.push_back({std::string(*chained), std::move(*chained_arguments)});
    }
    if (!cursor.at_end()) return fail("Unexpected trailing content at end of statement");
    return ShellStatement{std::move(call)};
}

std::expected<ShellStatement, ShellParseError> parse_db(ShellCursor& cursor) {
    cursor.skip_blank();
    if (cursor.peek() == '[') {
        // A plain search: brackets and quotes inside the name are not considered.
        const auto open = cursor.offset();
        const auto close = cursor.text().find(']', open + 1);
        if (close == std::string_view::npos) return fail("Unclosed `[`");
        auto name = parse_value(cursor.text().substr(open + 1, close - open - 1));
        if (!name || !name->is_string()) return fail("Expected collection name string in db[...]");
        // The offset is still at `[`. In `db['logs'].find()` open is 2 and close is 9, so the
        // cursor advances 8 bytes to the dot at 10.
        cursor.advance(close + 1 - open);
        return parse_collection_call(cursor, std::string(name->string()));
    }
    if (cursor.peek() != '.') return fail("Expected .<collection> or .<method>(...) after db");
    cursor.advance(1);
    const auto name = cursor.read_identifier();
    if (!name) return fail("Expected collection name or method after db.");
    cursor.skip_blank();
    // The next character decides, not the word: `db.getCollection.find()` addresses a collection
    // called getCollection.
    if (cursor.peek() != '(') return parse_collection_call(cursor, std::string(*name));
    if (*name == "getSiblingDB") return fail("getSiblingDB is not supported: use <database> first");
    // Handled ahead of the database methods because it names a collection and so yields a
    // CollectionCall.
    if (*name == "getCollection") {
        auto collection = cursor.parse_string_argument();
        if (!collection) return std::unexpected(std::move(collection.error()));
        return parse_collection_call(cursor, std::move(*collection));
    }
    if (!is_database_method(*name))
        return fail(fmt::format("Unsupported database method `{}`, supported: {}", *name,
                                joined(database_methods())));
    auto arguments = cursor.parse_call();
    if (!arguments) return std::unexpected(std::move(arguments.error()));
    // Database calls take no chain: a dot after the closing parenthesis is trailing content.
    if (!cursor.at_end()) return fail("Unexpected trailing content at end of statement");
    return ShellStatement{ShellStatement::DatabaseCall{std::string(*name), std::move(*arguments)}};
}

}  // namespace

std::expected<ShellStatement, ShellParseError> parse_statement(std::string_view text) {
    ShellCursor cursor(text);
    const auto word = cursor.read_identifier();
    // Empty text and text made of comments alone end here, since read_identifier skips both and
    // finds no word.
    if (!word) return fail("Unrecognized statement: expected db., use, or show");
    if (*word == "show") return parse_show(cursor);
    if (*word == "use") return parse_use(cursor);
    if (*word == "db") return parse_db(cursor);
    return fail(fmt::format(
        "Unsupported `{}`: expected db.<collection>.<method>(...), use, or show (JavaScript "
        "execution not supported)",
        *word));
}

}  // namespace velmo::db::mongo::shell
