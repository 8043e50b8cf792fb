#pragma once

// Kinds of SQL full of syntax errors that the parser's error recovery reads slowly, each a few
// lines repeated; an unclosed bracket or no statement end makes the whole stretch one chunk.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::test {

struct ErroneousKind {
    const char* name;
    std::vector<std::string_view> lines;
};

inline const std::vector<ErroneousKind>& erroneous_kinds() {
    static const std::vector<ErroneousKind> kinds = {
        {"junk words", {"SELEC FROM WHERE x, ( ;\n"}},
        {"an unclosed bracket in each statement", {"SELECT a, (b FROM orders WHERE c = 1;\n"}},
        {"no statement end", {"SELECT a FROM orders WHERE c = 1\n"}},
        {"mixed junk", {"SELEC FROM WHERE x, ( ;\n", "a(b, c(( d WHERE\n", "UPDATE SET = , ) ;\n"}},
    };
    return kinds;
}

// `text` with the kind's lines added in turn until it holds `bytes`.
inline std::string with_erroneous_lines(std::string text, const ErroneousKind& kind,
                                        std::size_t bytes) {
    for (std::size_t i = 0; text.size() < bytes; ++i) text += kind.lines[i % kind.lines.size()];
    return text;
}

}  // namespace velmo::test
