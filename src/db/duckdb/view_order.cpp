/*
 * Orders views for creation by searching each definition for the names of the other views. Each
 * hit becomes a pair of positions, and order_objects turns the pairs into the final order.
 */
#include "db/duckdb/view_order.h"

#include "db/sql/dependency_order.h"
#include "lib/ascii_case.h"

namespace velmo::db::duckdb {

namespace {

bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}

}  // namespace

bool mentions_name(std::string_view text, std::string_view name) {
    if (name.empty()) return false;
    if (text.find("\"" + std::string(name) + "\"") != std::string_view::npos) return true;
    // The sum in the condition keeps a name longer than the text from underflowing the bound. For
    // orders, "FROM Orders" matches, but "FROM orders_old" does not, because the underscore
    // continues the word.
    for (std::size_t at = 0; at + name.size() <= text.size(); ++at) {
        if (!lib::ascii_iequal(text.substr(at, name.size()), name)) continue;
        const bool starts = at == 0 || !is_word_byte(static_cast<unsigned char>(text[at - 1]));
        const std::size_t end = at + name.size();
        const bool ends =
            end == text.size() || !is_word_byte(static_cast<unsigned char>(text[end]));
        if (starts && ends) return true;
    }
    return false;
}

std::vector<std::size_t> view_creation_order(const std::vector<std::string>& names,
                                             const std::vector<std::string>& definitions) {
    std::vector<db::dependency::DependencyPair> pairs;
    // The pair (i, j) says view i reads view j. A view's own name is skipped, since its CREATE
    // text would otherwise make it depend on itself.
    for (std::size_t i = 0; i < names.size() && i < definitions.size(); ++i)
        for (std::size_t j = 0; j < names.size(); ++j)
            if (i != j && mentions_name(definitions[i], names[j])) pairs.emplace_back(i, j);
    return db::dependency::order_objects(names.size(), pairs);
}

}  // namespace velmo::db::duckdb
