#pragma once

// What the structure editor says around a run: the notes under the statements' preview, per
// engine, and the notice of a run's outcome.

#include <QString>
#include <QStringList>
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

// The statements a preview lists: the change's own, then those that run after its commit.
QStringList preview_statements(const db::structure::TableChangePlan& plan);

// A planning that failed: a refusal of the changes warns; a failed read, or another table that
// stops the change, is an error.
std::pair<kit::ToastKind, QString> plan_failure_notice(const db::structure::PlanFailure& failure);

}  // namespace velmo::ui::content::structure
