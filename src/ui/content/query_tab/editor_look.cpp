/*
 * Puts the global theme's colours and fonts on a QScintilla editor and its lexer.
 * apply_editor_look does the setup in layers: a base font, paper and ink for the lexer's styles,
 * then the syntax colours from the SQL or JSON table, then the lexer on the editor, and last the
 * editor's own colours. It also connects the editor to the theme's change signal, which reruns
 * apply_editor_colors alone.
 */
#include "ui/content/query_tab/editor_look.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <string_view>
#include <utility>

#include "ui/content/query_tab/horizontal_scroll.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::query_tab {

namespace {

// The fallback colour is looked up even when the theme has the highlight, so both keys are read on
// each call.
QColor highlight_or(std::string_view key, std::string_view fallback_color_key) {
    const auto& theme = kit::Theme::global();
    return theme.highlight_color(key).value_or(theme.color(fallback_color_key));
}

// Nothing comes back when the theme has no style for the token; the caller then leaves the base
// ink in place.
std::optional<QColor> syntax_color(std::string_view token) {
    const auto style = kit::Theme::global().syntax(token);
    if (!style) return std::nullopt;
    return style->color;
}

// Lexer style numbers and the theme's syntax token for each.
constexpr std::pair<int, std::string_view> kSqlStyles[] = {
    {QsciLexerSQL::Comment, "comment"},
    {QsciLexerSQL::CommentLine, "comment"},
    {QsciLexerSQL::CommentDoc, "comment_doc"},
    {QsciLexerSQL::CommentLineHash, "comment"},
    {QsciLexerSQL::Number, "number"},
    {QsciLexerSQL::Keyword, "keyword"},
    {QsciLexerSQL::KeywordSet5, "function"},
    {QsciLexerSQL::KeywordSet6, "type"},
    {QsciLexerSQL::DoubleQuotedString, "string"},
    {QsciLexerSQL::SingleQuotedString, "string"},
    {QsciLexerSQL::Operator, "operator"},
    {QsciLexerSQL::QuotedIdentifier, "property"},
    {QsciLexerSQL::PlusKeyword, "keyword"},
};

constexpr std::pair<int, std::string_view> kJsonStyles[] = {
    {QsciLexerJSON::Number, "number"},        {QsciLexerJSON::String, "string"},
    {QsciLexerJSON::Property, "property"},    {QsciLexerJSON::Keyword, "keyword"},
    {QsciLexerJSON::Operator, "operator"},    {QsciLexerJSON::CommentLine, "comment"},
    {QsciLexerJSON::CommentBlock, "comment"},
};

}  // namespace

// Touches no lexer, so it can run again on each theme change without attaching anything twice.
void apply_editor_colors(QsciScintilla& editor) {
    const auto& theme = kit::Theme::global();
    const QColor paper = highlight_or("editor.background", "background");
    editor.setPaper(paper);
    editor.setColor(highlight_or("editor.foreground", "foreground"));
    editor.setMarginsBackgroundColor(paper);
    editor.setMarginsForegroundColor(highlight_or("editor.line_number", "muted.foreground"));
    editor.setCaretForegroundColor(theme.color("caret"));
    editor.setCaretLineVisible(true);
    editor.setCaretLineBackgroundColor(
        highlight_or("editor.active_line.background", "muted.background"));
    editor.setSelectionBackgroundColor(theme.color("selection.background"));
}

void apply_editor_look(QsciScintilla& editor, QsciLexer& lexer) {
    const auto& theme = kit::Theme::global();
    const QColor paper = highlight_or("editor.background", "background");
    const QColor ink = highlight_or("editor.foreground", "foreground");
    QFont mono(theme.mono_font_family());
    // The theme's size is scaled to points: 16 gives 12.
    mono.setPointSizeF(theme.mono_font_size() * 0.75);
    lexer.setDefaultFont(mono);
    lexer.setDefaultPaper(paper);
    lexer.setDefaultColor(ink);
    // Styles 0 to 127 get the base look first, so a style that is in neither table, or whose token
    // the theme lacks, shows in plain ink. The syntax colours must come after this loop, which
    // would overwrite them.
    for (int style = 0; style < 128; ++style) {
        lexer.setFont(mono, style);
        lexer.setPaper(paper, style);
        lexer.setColor(ink, style);
    }
    auto apply = [&](std::span<const std::pair<int, std::string_view>> styles) {
        for (const auto& [style, token] : styles) {
            if (const auto color = syntax_color(token)) lexer.setColor(*color, style);
        }
    };
    // By the class's name: QScintilla's type information is not at hand before it loads.
    if (lexer.inherits("QsciLexerJSON")) {
        apply(kJsonStyles);
    } else {
        // A lexer that is not JSON has its style numbers read as SQL ones.
        apply(kSqlStyles);
    }
    // The editor does not take ownership of the lexer, so the caller keeps it alive. The margin
    // font and editor colours follow this call because attaching a lexer brings in its own
    // defaults.
    editor.setLexer(&lexer);
    editor.setMarginType(0, QsciScintilla::NumberMargin);
    editor.setMarginWidth(0, QStringLiteral("00000"));
    editor.setMarginsFont(mono);
    apply_editor_colors(editor);
    // The current line, caret, selection and margins follow a theme switch like the text does.
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, &editor,
                     [editor = &editor] { apply_editor_colors(*editor); });
    // The horizontal scroll bar shows only when a line is wider than the view.
    editor.SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTH, 1);
    // The width starts at 1 pixel and tracking widens it as longer lines are displayed.
    editor.SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTHTRACKING, 1);
    // The editor owns the settler as its child. A second call for the same editor would add
    // another settler and another theme connection.
    new HorizontalScrollSettler(editor);
}

}  // namespace velmo::ui::content::query_tab
