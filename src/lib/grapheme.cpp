/*
 * Finds where a grapheme cluster ends by walking forward one character at a time. Each character
 * is sorted into a Kind; joins decides from the run so far whether it belongs to the cluster, and
 * take then records it in the run. That order matters: joins must see the run before the new
 * character is taken, since its rules ask what came just before.
 */
#include "lib/grapheme.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "lib/grapheme_ranges.h"
#include "lib/utf8.h"

namespace velmo::lib {

namespace {

using grapheme_detail::CodeRange;

enum class Kind : std::uint8_t {
    Other,
    CarriageReturn,
    LineFeed,
    Control,
    Extend,
    Joiner,
    Regional,
    Prepend,
    SpacingMark,
    Leading,
    Vowel,
    Trailing,
    Syllable,        // a Hangul syllable of a leading and a vowel jamo
    ClosedSyllable,  // one with a trailing jamo too
};

bool in(std::span<const CodeRange> ranges, char32_t c) {
    // Finds the first range whose last is not below c, the only one that can hold it; the ranges
    // must be sorted and must not overlap.
    const auto found = std::ranges::lower_bound(ranges, c, {}, &CodeRange::last);
    return found != ranges.end() && found->first <= c;
}

Kind kind_of(char32_t c) {
    using namespace grapheme_detail;
    if (c == U'\r') return Kind::CarriageReturn;
    if (c == U'\n') return Kind::LineFeed;
    if (c == 0x200D) return Kind::Joiner;
    // Syllables come in blocks of 28, the first of each without a trailing jamo: U+AC00 is a
    // Syllable, U+AC01 a ClosedSyllable.
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? Kind::Syllable : Kind::ClosedSyllable;
    if (in(kControl, c)) return Kind::Control;
    if (in(kExtend, c)) return Kind::Extend;
    if (in(kSpacingMark, c)) return Kind::SpacingMark;
    if (in(kRegional, c)) return Kind::Regional;
    if (in(kLeading, c)) return Kind::Leading;
    if (in(kVowel, c)) return Kind::Vowel;
    if (in(kTrailing, c)) return Kind::Trailing;
    if (in(kPrepend, c)) return Kind::Prepend;
    return Kind::Other;
}

bool pictographic(char32_t c) {
    return in(grapheme_detail::kPictographic, c);
}

// What the rules need of the cluster so far.
struct Run {
    Kind last = Kind::Other;
    std::size_t regionals = 0;       // regional indicators ending the run
    bool pictograph_open = false;    // a pictograph followed by extends only
    bool pictograph_joined = false;  // ... and then a joiner
};

bool joins(const Run& run, Kind next, bool next_pictographic) {
    const Kind last = run.last;
    if (last == Kind::CarriageReturn && next == Kind::LineFeed) return true;
    const auto control = [](Kind k) {
        return k == Kind::Control || k == Kind::CarriageReturn || k == Kind::LineFeed;
    };
    // Stands after the CR LF pair and before the other joining rules, so a combining mark after a
    // line feed starts its own cluster.
    if (control(last) || control(next)) return false;
    if (last == Kind::Leading && (next == Kind::Leading || next == Kind::Vowel ||
                                  next == Kind::Syllable || next == Kind::ClosedSyllable))
        return true;
    if ((last == Kind::Syllable || last == Kind::Vowel) &&
        (next == Kind::Vowel || next == Kind::Trailing))
        return true;
    if ((last == Kind::ClosedSyllable || last == Kind::Trailing) && next == Kind::Trailing)
        return true;
    if (next == Kind::Extend || next == Kind::Joiner || next == Kind::SpacingMark) return true;
    if (last == Kind::Prepend) return true;
    if (run.pictograph_joined && last == Kind::Joiner && next_pictographic) return true;
    // Flags are pairs: a third regional indicator meets a count of 2 and starts a new cluster.
    return last == Kind::Regional && next == Kind::Regional && run.regionals % 2 == 1;
}

void take(Run& run, Kind kind, bool is_pictographic) {
    run.regionals = kind == Kind::Regional ? run.regionals + 1 : 0;
    if (is_pictographic) {
        run.pictograph_open = true;
        run.pictograph_joined = false;
    } else if (kind == Kind::Joiner) {
        // Emoji, extend, joiner, emoji stays one cluster: the extend leaves the open flag set, and
        // the joiner turns it into the joined flag. A second joiner in a row finds the open flag
        // cleared and so clears the joined one.
        run.pictograph_joined = run.pictograph_open;
        run.pictograph_open = false;
    } else if (kind != Kind::Extend) {
        run.pictograph_open = false;
        run.pictograph_joined = false;
    }
    run.last = kind;
}

}  // namespace

std::size_t grapheme_end(std::string_view text, std::size_t at) {
    const auto first = utf8_character_at(text.substr(at));
    // One byte past the start, so a caller stepping through invalid text still moves forward.
    if (!first) return at + 1;
    Run run;
    take(run, kind_of(first->code_point), pictographic(first->code_point));
    std::size_t end = at + first->length;
    while (end < text.size()) {
        const auto next = utf8_character_at(text.substr(end));
        if (!next) break;
        const Kind kind = kind_of(next->code_point);
        const bool next_pictographic = pictographic(next->code_point);
        if (!joins(run, kind, next_pictographic)) break;
        take(run, kind, next_pictographic);
        end += next->length;
    }
    return end;
}

}  // namespace velmo::lib
