#pragma once

// The search case rule of lib/fuzzy/search_fold.h for texts already in a QString: the search
// boxes of views fold with it so they match as the models do.

#include <QString>

namespace velmo::ui::kit {

QString search_fold(const QString& text);

// Whether `text` holds `folded_needle`, itself already folded.
bool search_holds(const QString& text, const QString& folded_needle);

}  // namespace velmo::ui::kit
