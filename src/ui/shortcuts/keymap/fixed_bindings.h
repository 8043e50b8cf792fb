#pragma once

// The bindings the user cannot change, in installation order: the main list, the ER diagram's, the
// welcome window's and the favourite form's.

#include <span>
#include <vector>

#include "ui/shortcuts/keymap/binding.h"

namespace velmo::ui::shortcuts::keymap {

std::span<const BindingSpec> fixed_key_table();          // 50 rows
std::span<const BindingSpec> er_diagram_key_table();     // 8 rows
std::span<const BindingSpec> welcome_key_table();        // 8 rows
std::span<const BindingSpec> favorite_form_key_table();  // 1 row

std::vector<Binding> bind_fixed_keys();
std::vector<Binding> bind_er_diagram_keys();
std::vector<Binding> bind_welcome_keys();
std::vector<Binding> bind_favorite_form_keys();

// Every fixed row of the four tables, in installation order; what a new shortcut is checked
// against besides the configurable commands.
std::vector<BindingSpec> all_fixed_key_specs();

std::vector<Binding> bind_table(std::span<const BindingSpec> table);

}  // namespace velmo::ui::shortcuts::keymap
