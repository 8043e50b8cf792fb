#pragma once

// Installs the details panel's structure reader: a table tab's Structure view answers with its
// loaded table options and the statements its draft would run.

namespace velmo::ui::content::details {

void install_structure_reader();

}  // namespace velmo::ui::content::details
