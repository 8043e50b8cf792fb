/*
 * Imports a file that is either one JSON array or one document per line, and picks the route by
 * the first byte that is not white space. An array is read whole, checked and cut into element
 * texts; lines are pulled from the reader one at a time. Both routes end in an item source for
 * import_collection, so batching, conflicts and emptying work alike. A shared progress callback
 * reports the processed count and carries the cancel flag into the import, and the result is then
 * mapped to a summary, a cancel or a failure message.
 */
#include "transfer/mongo/import_input.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "lib/i18n.h"
#include "transfer/mongo/import_collection.h"

namespace velmo::transfer::mongo {

namespace {

namespace i18n = lib::i18n;
using db::driver::DbError;

// Returns a view into the given text, empty when there is nothing but white space. " {} \r" gives
// "{}".
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Checks the syntax only; nothing is built.
class SyntaxCheck : public nlohmann::json_sax<nlohmann::json> {
  public:
    // The handlers return true to let the parser go on; only parse_error returns false and ends
    // it.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // sax_parse returns just a bool, so the text is kept here for the caller.
        message = error.what();
        return false;
    }
    std::string message;
};

}  // namespace

// Cuts the text at its top-level commas and returns the elements as views, so nothing is copied
// and the text must outlive the result. The elements keep their original spelling, which a parse
// and dump could change.
std::expected<std::vector<std::string_view>, std::string> json_array_elements(
    std::string_view text) {
    SyntaxCheck check;
    // The scan below depends on this: in valid JSON the brackets match and strings are closed, so
    // it can get by with a depth counter and a string flag.
    if (!nlohmann::json::sax_parse(text, &check)) return std::unexpected(check.message);
    const auto open = text.find_first_not_of(" \t\r\n");
    if (open == std::string_view::npos || text[open] != '[')
        return std::unexpected(
            std::string("[json.exception.type_error.302] the value is not an array"));
    std::vector<std::string_view> elements;
    std::size_t depth = 0;
    std::size_t start = open + 1;
    bool in_string = false;
    // Starts on the opening bracket itself, which brings depth to 1; commas at that depth separate
    // elements.
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so the quote in "a\"]" does not end the string and the
            // bracket after it is not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) {
                // The last element has no comma after it and is taken here. [1, {"a":[2,3]}] gives
                // 1 at the comma and {"a":[2,3]} at the final bracket; the comma between 2 and 3
                // is at depth 3 and is passed over.
                const auto element = trimmed(text.substr(start, i - start));
                // Empty only for an array without elements, such as [ ].
                if (!element.empty()) elements.push_back(element);
                break;
            }
        } else if (c == ',' && depth == 1) {
            elements.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return elements;
}

// The reader is shared because the source gets copied on its way through the import: copies then
// go on from one file position.
db::import::ItemSource<std::string> json_lines_source(std::shared_ptr<FileReader> reader) {
    return [reader = std::move(reader), line = std::string(),
            error = std::string()]() mutable -> std::expected<std::optional<std::string>, DbError> {
        for (;;) {
            const auto step = reader->read_line(line, error);
            // An empty optional tells the import that the input is finished; it is not an error.
            if (step == FileReader::Step::End) return std::optional<std::string>{};
            if (step == FileReader::Step::Failed) {
                auto message = i18n::t("transfer.mongo.failed_read_line", {{"e", error}});
                // A line that is not UTF-8 is skipped like a bad document; a failed read ends
                // the file, which would only fail the same way at every further line.
                if (reader->failed()) return std::unexpected(DbError::other(std::move(message)));
                return std::unexpected(DbError::invalid_data(std::move(message)));
            }
            const auto text = trimmed(line);
            // Blank lines are passed over by the loop and do not reach the import as items.
            if (!text.empty()) return std::optional<std::string>(std::string(text));
        }
    };
}

ImportOutcome read_import_input(const db::mongo::MongoDriver& driver, const std::string& database,
                                const std::string& collection,
                                const db::driver::ImportOptions& options, FileReader reader,
                                TransferProgress& progress, const std::atomic<bool>& cancel) {
    if (cancel.load()) return body::Cancelled{};
    // Looks at the byte without taking it, so the chosen route still sees the whole text.
    auto first = reader.peek_non_space();
    if (!first)
        return body::Failed{i18n::t("transfer.mongo.failed_read_input", {{"e", first.error()}})};

    bool stopped = false;
    // Called by the import with the number of items processed; returning true asks it to stop.
    // stopped records that the import really was told so.
    const auto check = [&](std::uint64_t processed) {
        progress.done.store(processed);
        if (!cancel.load()) return false;
        stopped = true;
        return true;
    };
    db::driver::DbResult<db::driver::ImportSummary> written;
    // An empty file gives an empty optional, which is not equal to '[', so it takes the line route
    // and yields no items.
    if (*first == '[') {
        // Read whole: the byte fraction would only stand still while it is parsed.
        progress.bytes_total.store(0);
        auto text = reader.read_rest();
        if (!text)
            return body::Failed{i18n::t("transfer.mongo.failed_read_input", {{"e", text.error()}})};
        auto elements = json_array_elements(*text);
        if (!elements)
            return body::Failed{
                i18n::t("transfer.mongo.failed_parse_json_array", {{"e", elements.error()}})};
        // Only the array route knows its number of items in advance; the line route leaves total
        // as it is.
        progress.total.store(elements->size());
        // Shared like the reader of the line route, so a copied source goes on with the next item
        // instead of starting over.
        auto next = std::make_shared<std::size_t>(0);
        // These are views into text, so the import has to finish inside this block, while text is
        // alive.
        auto items = std::make_shared<std::vector<std::string_view>>(std::move(*elements));
        db::import::ItemSource<std::string> source =
            [items, next]() -> std::expected<std::optional<std::string>, DbError> {
            if (*next >= items->size()) return std::optional<std::string>{};
            return std::optional<std::string>(std::string((*items)[(*next)++]));
        };
        written =
            import_collection(driver, database, collection, std::move(source), options, check);
    } else {
        // Moving the reader takes its buffered bytes along, including the one just peeked.
        written = import_collection(
            driver, database, collection,
            json_lines_source(std::make_shared<FileReader>(std::move(reader))), options, check);
    }
    // A summary wins over the cancel flag: an import that returned one is reported with its counts
    // even if cancel was set meanwhile.
    if (written) return std::move(*written);
    // An error after a cancel is reported as the cancel, not as a failure.
    if (stopped || cancel.load()) return body::Cancelled{};
    return body::Failed{written.error().display()};
}

}  // namespace velmo::transfer::mongo
