/*
 * Splits texts into clusters by calling grapheme_end repeatedly and compares the pieces with the
 * expected ones.
 */
#include "lib/grapheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::lib {
namespace {

std::vector<std::string> clusters(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = grapheme_end(text, at);
        out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// A reader's characters: a letter with its marks, Hangul syllables of jamo, emoji sequences and
// flags stay whole; a byte that starts no character stands alone.
TEST(Grapheme, ClustersAreTheCharactersAReaderSees) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    const Case cases[] = {
        {"ab", {"a", "b"}},
        {"e\u0301x", {"e\u0301", "x"}},
        {"a\u0308\u0323b", {"a\u0308\u0323", "b"}},
        {"\r\n\n", {"\r\n", "\n"}},
        {"\n\u0301", {"\n", "\u0301"}},
        {"\u1100\u1161\u11A8\u1100", {"\u1100\u1161\u11A8", "\u1100"}},
        {"\uAC00\u11A8\uAC01\u11A8", {"\uAC00\u11A8", "\uAC01\u11A8"}},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1E9",
         {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7", "\U0001F1E9"}},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467x",
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "x"}},
        {"\U0001F44D\U0001F3FDx", {"\U0001F44D\U0001F3FD", "x"}},
        {"\u2764\uFE0F\u200D\U0001F525", {"\u2764\uFE0F\u200D\U0001F525"}},
        {"a\u200D\U0001F525", {"a\u200D", "\U0001F525"}},
        {"\u0915\u093F\u0916", {"\u0915\u093F", "\u0916"}},
        {"\u0600\u0661x", {"\u0600\u0661", "x"}},
        {"\U0001F3F4\U000E0067\U000E0062\U000E007Fx",
         {"\U0001F3F4\U000E0067\U000E0062\U000E007F", "x"}},
        {"a\xFF\u0301", {"a", "\xFF", "\u0301"}},
    };
    for (const Case& c : cases) EXPECT_EQ(clusters(c.text), c.clusters) << c.text;
}

}  // namespace
}  // namespace velmo::lib
