/*
 * Builds the shell text that creates or drops MongoDB databases and collections, and checks the
 * input of the New Collection form. The input is raw text on both paths: validate_new_collection
 * parses it to find the first problem, and create_collection_statement trims and parses it again
 * rather than receiving checked values. Validation therefore has to come first, because the
 * builder reports no errors and writes 0 for a size it can't parse. The functions share no state,
 * and nothing here runs a command.
 */
#include "ui/object_ops/mongo_statements.h"

#include <charconv>
#include <vector>

#include "db/mongo/shell/references.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/content/mongo_admin/validation_page.h"
#include "ui/object_ops/table_actions.h"

namespace velmo::ui::object_ops {
namespace {

namespace i18n = lib::i18n;

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

// The first value_or turns a refusal into "no value" and the second turns "no value" into 0, so
// "", "abc" and "0" all give 0. The label is empty because the message is dropped.
std::uint64_t positive_or_zero(std::string_view text) {
    return parse_positive_integer(text, "").value_or(std::nullopt).value_or(0);
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

std::vector<std::string> MongoCommand::preview_items() const {
    if (!shows_use) return {command};
    return {"use " + database, command};
}

MongoCommand create_database_command(std::string_view database, std::string_view collection) {
    return {trimmed(database),
            "db.createCollection(" + mongo_quote_string(trimmed(collection)) + ")", true};
}

MongoCommand drop_database_command(std::string_view database) {
    return {std::string(database), "db.dropDatabase()", true};
}

MongoCommand create_collection_command(std::string_view database, const NewCollectionInput& input) {
    return {std::string(database), create_collection_statement(input), false};
}

// Collects the options as text and leaves out the braces when there are none. A capped input with
// size " 1024 ", a blank maximum and a blank validator gives the single option "capped: true,
// size: 1024". Fields of a kind that isn't chosen are ignored even when filled in.
std::string create_collection_statement(const NewCollectionInput& input) {
    std::vector<std::string> options;
    if (input.type == CollectionType::Capped) {
        options.push_back("capped: true, size: " +
                          std::to_string(positive_or_zero(input.capped_size)));
        if (!lib::is_blank(input.capped_max))
            options.push_back("max: " + std::to_string(positive_or_zero(input.capped_max)));
    } else if (input.type == CollectionType::TimeSeries) {
        std::vector<std::string> ts{"timeField: " + mongo_quote_string(trimmed(input.time_field))};
        if (!lib::is_blank(input.meta_field))
            ts.push_back("metaField: " + mongo_quote_string(trimmed(input.meta_field)));
        if (!input.granularity.empty())
            ts.push_back("granularity: " + mongo_quote_string(input.granularity));
        options.push_back("timeseries: { " + join(ts) + " }");
    }
    // The validator is inserted as a document, not as a quoted string, and applies to all three
    // kinds.
    if (!lib::is_blank(input.validator))
        options.push_back("validator: " + db::mongo::shell::compact_document_text(input.validator));
    const auto name = mongo_quote_string(trimmed(input.name));
    if (options.empty()) return "db.createCollection(" + name + ")";
    return "db.createCollection(" + name + ", { " + join(options) + " })";
}

std::expected<std::optional<std::uint64_t>, std::string> parse_positive_integer(
    std::string_view text, std::string_view what) {
    std::string_view digits = lib::trim_white_space(text);
    if (digits.empty()) return std::optional<std::uint64_t>();
    const auto refused = [what] {
        return std::unexpected(
            i18n::t("admin.mongo_admin_forms.must_be_positive_integer", {{"what", what}}));
    };
    // std::from_chars accepts no leading plus, so one is removed here; "+" alone and "++5" are
    // still refused.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return refused();
    for (char c : digits) {
        if (c < '0' || c > '9') return refused();
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // 18446744073709551616 passes the digit loop but doesn't fit 64 bits, so the error test
    // refuses it; "0" parses and is refused by its value.
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0)
        return refused();
    return std::optional<std::uint64_t>(value);
}

std::optional<std::string> validate_new_collection(const NewCollectionInput& input) {
    if (auto error = validate_collection_name(input.name)) return error;
    if (input.type == CollectionType::Capped) {
        auto size =
            parse_positive_integer(input.capped_size, i18n::t("admin.mongo_admin_forms.max_bytes"));
        // The result has two levels: an outer error is refused text, an empty inner value is a
        // blank field. Blank is an error for the size but accepted for the maximum below.
        if (!size) return size.error();
        if (!*size) return i18n::t("admin.mongo_admin_forms.capped_collection_size_required");
        auto most = parse_positive_integer(input.capped_max,
                                           i18n::t("admin.mongo_admin_forms.max_documents"));
        if (!most) return most.error();
    }
    if (input.type == CollectionType::TimeSeries && lib::is_blank(input.time_field))
        return i18n::t("admin.mongo_admin_forms.timeseries_needs_time_field");
    // The Validation page's own test of a rules text.
    if (auto rules = content::mongo_admin::parse_validator_text(input.validator); !rules)
        return rules.error();
    return std::nullopt;
}

}  // namespace velmo::ui::object_ops
