/*
 * Converts through UTF-8 to reach the library's fold; only the searched text is folded here.
 */
#include "ui/kit/search_fold.h"

#include "lib/fuzzy/search_fold.h"

namespace velmo::ui::kit {

QString search_fold(const QString& text) {
    return QString::fromStdString(lib::search_fold(text.toStdString()));
}

// An empty needle is found in every text.
bool search_holds(const QString& text, const QString& folded_needle) {
    return search_fold(text).contains(folded_needle);
}

}  // namespace velmo::ui::kit
