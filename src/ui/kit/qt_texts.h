#pragma once

// Qt's own widgets (the editing menu of text fields and editors, spin-box steps, standard dialog
// buttons, the colour and file dialogs) speak the active language too. The kit keeps their texts in
// a small table of its own; an entry "kit." + the kit key in the program's text tables replaces
// one.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::ui::kit {

// The kit key of one of Qt's texts ("Input.Copy"), by Qt's translation context and source text;
// nothing for a text the kit does not translate.
std::optional<std::string_view> qt_text_key(std::string_view context, std::string_view source);

// Qt's text in `locale`: the program's override, else the kit's own text; nothing where Qt's own
// English stays.
std::optional<std::string> qt_text(std::string_view locale, std::string_view context,
                                   std::string_view source);

// Makes Qt ask the kit for its texts in the active locale, looked up afresh at every use. Once.
void install_qt_texts();

}  // namespace velmo::ui::kit
