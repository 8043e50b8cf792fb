#pragma once

// A MongoDB script is parsed by the JSON grammar, which reads brackets wherever they stand. Its
// nesting is counted as JavaScript's lexer reads the script: brackets in code (a template's
// substitutions too) on one bound, the braces and square brackets of strings, templates, regular
// expressions and comments, which the grammar still nests, on another: literals full of brackets
// neither take the colours of the code after them nor reach the parser nested past either bound.

#include <cstddef>
#include <string_view>

namespace velmo::ui::sql_editor {

// Writes `raw` into `out` (as long) with each bracket past its bound as a space. Where given,
// `pattern_bytes` receives how many bytes were read looking for regular expressions' ends: once a
// pattern fails to close on a line, every later `/` on that line divides, so that stays linear.
void mask_script_nesting(std::string_view raw, char* out, std::size_t deepest,
                         std::size_t* pattern_bytes = nullptr);

}  // namespace velmo::ui::sql_editor
