#pragma once

// What the structure editor says around a run: the notes under the statements' preview, per
// engine, and the notice of a run's outcome.

#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

#include "db/driver/driver.h"
#include "db/structure/apply.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::structure {

// The text keys of the preview's notes for the engine (`statements`: how many run).
std::vector<const char*> preview_note_keys(db::driver::SqlDialect dialect, std::size_t statements);

// The notice after a run: a success, a commit with violations, or how far a failed run got.
std::pair<kit::ToastKind, QString> outcome_notice(const db::structure::ApplyOutcome& outcome);

}  // namespace velmo::ui::content::structure
