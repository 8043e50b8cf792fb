// The search case rule: Unicode full case folding, the same whatever locale the process runs in.

#include "lib/fuzzy/search_fold.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <string>

namespace velmo::lib {
namespace {

struct FoldCase {
    const char* text;
    const char* folded;
};

constexpr FoldCase kFolds[] = {
    {"", ""},
    {"ADMIN", "admin"},
    {"Users_2024", "users_2024"},
    {"Straße", "strasse"},
    {"STRASSE", "strasse"},
    {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
    {"σίσυφος", "σίσυφοσ"},
    {"İstanbul", "i\u0307stanbul"},
    {"ıi", "ıi"},
    {"Ǆ", "ǆ"},
    {"ﬁle", "file"},
    {"ÄÖÜ", "äöü"},
    {"\xff"
     "A",
     "\xef\xbf\xbd"
     "a"},
};

// The ICU default locale as Turkish for one scope; "I" lower-cases to a dotless "ı" there.
class TurkishLocale {
  public:
    TurkishLocale() : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    }
    ~TurkishLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    TurkishLocale(const TurkishLocale&) = delete;
    TurkishLocale& operator=(const TurkishLocale&) = delete;

  private:
    icu::Locale saved_;
};

TEST(SearchFold, FoldsEachTextInEveryLocale) {
    for (const bool turkish : {false, true}) {
        std::optional<TurkishLocale> locale;
        if (turkish) locale.emplace();
        for (const auto& [text, folded] : kFolds)
            EXPECT_EQ(search_fold(text), folded) << text << (turkish ? " (tr)" : "");
    }
}

TEST(SearchFold, HoldsMatchesAFoldedNeedleAnywhere) {
    EXPECT_TRUE(search_holds("Große Tabelle", search_fold("GROSSE")));
    EXPECT_TRUE(search_holds("ADMIN", search_fold("admin")));
    EXPECT_TRUE(search_holds("anything", ""));
    EXPECT_FALSE(search_holds("admin", search_fold("ADMINS")));
}

}  // namespace
}  // namespace velmo::lib
