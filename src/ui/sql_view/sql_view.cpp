/*
 * Shows program-set SQL in a read-only Scintilla editor and colours it in one of two ways. Without
 * kinds the SQL lexer reads the text; with kinds, styles_of works out one style per byte and
 * restyle_given writes them to the editor while no lexer is set. A changed text goes through push,
 * which notes the scroll state of the old text, replaces it, and leaves a pending scroll that
 * waits until the widget has been laid out. A theme change runs apply_theme, which themes the
 * lexer and then either sets it again or styles the editor directly. Compact views also refit
 * their height after each paint.
 */
#include "ui/sql_view/sql_view.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <unordered_set>

#include "ui/kit/theme.h"
#include "ui/sql_view/scroll_width_watch.h"

namespace velmo::ui::sql_view {
namespace {

// One row of the table that theme_lexer and theme_given_styles both walk, so a style added there
// is coloured in both modes.
struct StyleToken {
    int style;
    std::string_view token;
};

// The SQL lexer's styles and the theme's syntax tokens that colour them.
constexpr std::array kStyleTokens{
    StyleToken{QsciLexerSQL::Comment, "comment"},
    StyleToken{QsciLexerSQL::CommentLine, "comment"},
    StyleToken{QsciLexerSQL::CommentDoc, "comment_doc"},
    StyleToken{QsciLexerSQL::CommentLineHash, "comment"},
    StyleToken{QsciLexerSQL::CommentDocKeyword, "comment_doc"},
    StyleToken{QsciLexerSQL::Number, "number"},
    StyleToken{QsciLexerSQL::Keyword, "keyword"},
    StyleToken{QsciLexerSQL::PlusKeyword, "keyword"},
    StyleToken{QsciLexerSQL::DoubleQuotedString, "string"},
    StyleToken{QsciLexerSQL::SingleQuotedString, "string"},
    StyleToken{QsciLexerSQL::Operator, "operator"},
    StyleToken{QsciLexerSQL::QuotedIdentifier, "property"},
    StyleToken{QsciLexerSQL::QuotedOperator, "operator"},
    StyleToken{QsciLexerSQL::KeywordSet5, "type"},
    StyleToken{QsciLexerSQL::KeywordSet6, "function"},
};

// Stands in for kScrollToEnd when talking to Scintilla: that value is the largest size_t and would
// turn into -1 as a long. This one stays positive even where long has 32 bits.
constexpr long kFarBelow = 1'000'000'000;

// The kinds of db::sql_split::ReadAs.
constexpr std::uint8_t kCode = 0, kComment = 1, kString = 2;

// The lexer's first keyword set, split at spaces once on first use and then shared, so given kinds
// and the lexer agree on what a keyword is. A temporary lexer supplies the list; the words are
// copied out before it goes.
const std::unordered_set<std::string>& sql_keywords() {
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> out;
        QsciLexerSQL sql;
        std::string word;
        for (const char* c = sql.keywords(1); c && *c; ++c) {
            if (*c == ' ') {
                if (!word.empty()) out.insert(word);
                word.clear();
            } else {
                word += *c;
            }
        }
        // The last word has no space after it, so the loop leaves it unsaved.
        if (!word.empty()) out.insert(word);
        return out;
    }();
    return words;
}

// Bytes from 0x80 up count as word bytes, which keeps a multi-byte UTF-8 letter inside its word
// instead of splitting it into pieces.
bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// The style of each byte of a text whose kinds are given; only code is read, for its keywords,
// numbers and operators.
std::vector<std::uint8_t> styles_of(const std::string& text, std::vector<std::uint8_t> kinds) {
    // Brings the kinds to the text's length: missing ones become code and extra ones are dropped,
    // so the indexing below stays in range.
    kinds.resize(text.size(), kCode);
    std::vector<std::uint8_t> styles(text.size(), QsciLexerSQL::Default);
    const std::size_t n = text.size();
    // Each turn styles one run and jumps to its end. For "select 1" with all kinds code, bytes 0
    // to 5 become Keyword, the space stays Default and byte 7 becomes Number.
    for (std::size_t pos = 0; pos < n;) {
        const std::uint8_t kind = kinds[pos];
        std::size_t end = pos + 1;
        int style = QsciLexerSQL::Default;
        if (kind != kCode) {
            while (end < n && kinds[end] == kind) ++end;
            // A kind other than code, comment or string takes the quoted name's style.
            style = kind == kComment  ? QsciLexerSQL::Comment
                    : kind == kString ? QsciLexerSQL::SingleQuotedString
                                      : QsciLexerSQL::QuotedIdentifier;
        } else if (const auto c = static_cast<unsigned char>(text[pos]); word_byte(c)) {
            // A word also ends where the kind changes, so code that touches a string or comment
            // does not run into it.
            while (end < n && kinds[end] == kCode &&
                   word_byte(static_cast<unsigned char>(text[end])))
                ++end;
            std::string word = text.substr(pos, end - pos);
            // The keyword list is in lower case, so SELECT has to be lowered to match select.
            for (char& ch : word)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The first byte decides: "1e5" and even "1abc" are numbers as a whole, while "a1" is
            // looked up as a word.
            if (c >= '0' && c <= '9')
                style = QsciLexerSQL::Number;
            else if (sql_keywords().contains(word))
                style = QsciLexerSQL::Keyword;
        } else if (c > ' ' && c < 0x7F) {
            // Operators are styled a byte at a time; "<=" makes two runs of the same style. Spaces
            // and control bytes keep Default.
            style = QsciLexerSQL::Operator;
        }
        std::fill(styles.begin() + static_cast<long>(pos), styles.begin() + static_cast<long>(end),
                  static_cast<std::uint8_t>(style));
        pos = end;
    }
    return styles;
}

// Scintilla takes colours with red in the lowest byte: #FF8000 becomes 0x0080FF.
long bgr(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

}  // namespace

SqlView::SqlView(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
    setObjectName(compact ? QStringLiteral("sql-view-compact") : QStringLiteral("sql-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = new QsciScintilla(this);
    // The editor is the lexer's parent, so the lexer outlives setLexer(nullptr) in push and can be
    // set again later.
    lexer_ = new QsciLexerSQL(editor_);
    editor_->setLexer(lexer_);
    editor_->setReadOnly(true);
    editor_->setUtf8(true);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setMarginLineNumbers(0, false);
    for (int margin = 0; margin < 3; ++margin) editor_->setMarginWidth(margin, 0);
    editor_->setCaretWidth(0);
    editor_->setWrapMode(compact ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    editor_->setHorizontalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The scroll width starts at one pixel and grows with the widest line drawn, so short text
    // gets no needless horizontal scroll range.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    new ScrollWidthWatch(editor_);
    layout->addWidget(editor_);
    if (compact) {
        // Fixed, because fit_height sets the height of a compact view itself.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &SqlView::apply_theme);
    // Scintilla wraps long lines while it paints and when idle; each paint may add rows.
    if (compact) connect(editor_, SIGNAL(SCN_PAINTED()), this, SLOT(fit_height()));
    apply_theme();
    fit_height();
}

// No kinds means the lexer colours the text.
void SqlView::set_text(const QString& text) {
    set_text(text, {});
}

void SqlView::set_text(const QString& text, std::vector<std::uint8_t> kinds) {
    // Kinds count as part of the content: the same text with other kinds is pushed again to
    // recolour it.
    if (text == text_ && kinds == kinds_) return;
    text_ = text;
    kinds_ = std::move(kinds);
    push();
}

// Counts in bytes, not characters: in "é1" the digit is byte 2.
int SqlView::style_at(std::size_t byte) const {
    // Scintilla styles lazily, as it paints; what is asked for is styled first.
    editor_->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    return static_cast<int>(editor_->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                                   static_cast<unsigned long>(byte)));
}

void SqlView::push() {
    const ScrollInput input{compact_,      text_.isEmpty(), laid_out_,
                            visible_end(), line_count_,     first_visible_line()};
    line_count_ = line_count(text_);
    // Given kinds take the lexer's place: the bytes are styled here, once, after the text is set.
    const bool given = !kinds_.empty();
    // The lexer is swapped only when the mode changes. Each swap needs apply_theme, because
    // without a lexer the styles have to be set on the editor itself.
    if (given && editor_->lexer()) {
        editor_->setLexer(nullptr);
        apply_theme();
    } else if (!given && !editor_->lexer()) {
        editor_->setLexer(lexer_);
        apply_theme();
    }
    editor_->setReadOnly(false);
    editor_->setText(text_);
    editor_->setReadOnly(true);
    // Runs after setText, as the new text arrives without the given styles.
    if (given) restyle_given();
    ++pushes_;
    pending_scroll_ = scroll_target(input);
    has_pending_scroll_ = true;
    // The height is fitted before the scroll. If that resizes a visible view, resizeEvent already
    // applies the pending scroll and the call below finds nothing to do.
    fit_height();
    if (laid_out_) apply_pending_scroll();
}

std::size_t SqlView::first_visible_line() const {
    return static_cast<std::size_t>(
        editor_->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
}

// Uses Scintilla's display lines, which equal text lines here because full views do not wrap;
// scroll_target ignores the value for compact views.
std::size_t SqlView::visible_end() const {
    return first_visible_line() +
           static_cast<std::size_t>(editor_->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
}

// Each pending scroll is applied once; later resizes and shows leave the position the user
// scrolled to.
void SqlView::apply_pending_scroll() {
    if (!has_pending_scroll_) return;
    has_pending_scroll_ = false;
    const long line =
        pending_scroll_ == kScrollToEnd ? kFarBelow : static_cast<long>(pending_scroll_);
    // Scintilla clamps a line past the end to the last page.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, line);
}

// Sizes given while the widget is hidden do not count as a layout; showEvent picks those up. Once
// set, laid_out_ stays set.
void SqlView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible() && event->size().height() > 0) {
        laid_out_ = true;
        apply_pending_scroll();
    }
}

void SqlView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (height() > 0) {
        laid_out_ = true;
        apply_pending_scroll();
    }
}

std::size_t SqlView::laid_out_line_count() const {
    const long lines = editor_->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    std::size_t rows = 0;
    // Adds up the rows of each line: three lines whose middle one wraps onto two rows give 1 + 2 +
    // 1 = 4.
    for (long line = 0; line < lines; ++line)
        rows += static_cast<std::size_t>(
            std::max(1L, editor_->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, line)));
    return std::max(rows, line_count_);
}

// For 4 rows the height is 1 + 1.3125 * 4 = 6.25 rem, or 100 px at a font size of 16; from 13 rows
// on the cap of 18 rem holds.
void SqlView::fit_height() {
    if (!compact_) return;
    const double rem = kit::Theme::global().font_size();
    const int height =
        static_cast<int>(std::lround(compact_height_rem(laid_out_line_count()) * rem));
    // Runs after each paint, so an unchanged height must do nothing, or resizing and painting
    // could keep setting each other off. The minimum is checked too, because a view can have the
    // right height without it being fixed yet.
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

void SqlView::apply_theme() {
    const auto& theme = kit::Theme::global();
    QFont font(theme.mono_font_family());
    font.setStyleHint(QFont::Monospace);
    // Scintilla reads point sizes only: a pixel-sized font drew at its smallest size.
    const double pixels = theme.font_size() * (compact_ ? 0.875 : 0.9);
    // Pixels to points: at a font size of 16 a compact view wants 14 px, which is 14 * 72 / 96 =
    // 10.5 pt at 96 dpi. The lower bound of 1 avoids dividing by zero.
    font.setPointSizeF(pixels * 72.0 / std::max(1, editor_->logicalDpiY()));
    const QColor paper =
        compact_ ? theme.color("muted.background")
                 : theme.highlight_color("editor.background").value_or(theme.color("background"));
    const QColor ink =
        theme.highlight_color("editor.foreground").value_or(theme.color("foreground"));
    // The lexer is themed even while kinds are given, and before it is set below, since setting it
    // is what carries the colours over.
    theme_lexer(lexer_, paper, ink, font);
    editor_->setPaper(paper);
    editor_->setColor(ink);
    editor_->setSelectionBackgroundColor(theme.color("selection.background"));
    editor_->setSelectionForegroundColor(ink);
    editor_->setCaretLineVisible(false);
    if (kinds_.empty()) {
        // The lexer's colours reach the view only when it is set again.
        editor_->setLexer(lexer_);
    } else {
        theme_given_styles(paper, ink, font);
        restyle_given();
    }
    editor_->setMarginWidth(0, 0);
    editor_->setMarginWidth(1, 0);
}

void SqlView::theme_lexer(QsciLexer* lexer, const QColor& paper, const QColor& ink,
                          const QFont& font) {
    const auto& theme = kit::Theme::global();
    lexer->setDefaultPaper(paper);
    lexer->setDefaultColor(ink);
    lexer->setDefaultFont(font);
    // The style -1 means all styles. This resets them first, so a token the new theme lacks falls
    // back to plain ink instead of keeping its old colour.
    lexer->setPaper(paper, -1);
    lexer->setColor(ink, -1);
    lexer->setFont(font, -1);
    for (const auto& [style, token] : kStyleTokens) {
        const auto syntax = theme.syntax(token);
        if (!syntax) continue;
        if (syntax->color) lexer->setColor(*syntax->color, style);
        QFont styled = font;
        if (syntax->font_weight) styled.setWeight(static_cast<QFont::Weight>(*syntax->font_weight));
        styled.setItalic(syntax->italic);
        lexer->setFont(styled, style);
    }
}

// Does for the editor's own styles what theme_lexer does for the lexer, by direct messages.
void SqlView::theme_given_styles(const QColor& paper, const QColor& ink, const QFont& font) {
    const auto& theme = kit::Theme::global();
    // Named so that the bytes behind constData() live through all the calls in base.
    const QByteArray family = font.family().toUtf8();
    // Scintilla takes fractional sizes in hundredths of a point: 10.5 pt is sent as 1050.
    const long size = std::lround(font.pointSizeF() * 100);
    const auto base = [&](unsigned long style) {
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, style, family.constData());
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, style, size);
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, style, bgr(paper));
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style, bgr(ink));
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, style, 0L);
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETWEIGHT, style, 400L);
    };
    base(QsciScintillaBase::STYLE_DEFAULT);
    base(QsciLexerSQL::Default);
    for (const auto& [style, token] : kStyleTokens) {
        const auto number = static_cast<unsigned long>(style);
        // Resets weight and italic as well, so a bold or italic token of the previous theme does
        // not linger.
        base(number);
        const auto syntax = theme.syntax(token);
        if (!syntax) continue;
        if (syntax->color)
            editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, number,
                                   bgr(*syntax->color));
        if (syntax->font_weight)
            editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETWEIGHT, number,
                                   static_cast<long>(*syntax->font_weight));
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, number,
                               syntax->italic ? 1L : 0L);
    }
}

// Styles and length are both counted in UTF-8 bytes, the form in which the editor holds the text.
void SqlView::restyle_given() {
    const std::string text = text_.toStdString();
    const auto styles = styles_of(text, kinds_);
    // Only over the text they were made for (a theme change may come while another is shown).
    const long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (length != static_cast<long>(styles.size())) return;
    // Sets the position from which the next message writes its styles, so it has to come first.
    editor_->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL, 0L);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX,
                           static_cast<unsigned long>(styles.size()),
                           reinterpret_cast<const char*>(styles.data()));
}

}  // namespace velmo::ui::sql_view
