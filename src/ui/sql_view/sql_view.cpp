#include "ui/sql_view/sql_view.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/kit/theme.h"

namespace velmo::ui::sql_view {
namespace {

struct StyleToken {
    int style;
    std::string_view token;
};

// The SQL lexer's styles and the theme's syntax tokens that colour them.
constexpr std::array kStyleTokens{
    StyleToken{QsciLexerSQL::Comment, "comment"},
    StyleToken{QsciLexerSQL::CommentLine, "comment"},
    StyleToken{QsciLexerSQL::CommentDoc, "comment.doc"},
    StyleToken{QsciLexerSQL::CommentLineHash, "comment"},
    StyleToken{QsciLexerSQL::CommentDocKeyword, "comment.doc"},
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

constexpr long kFarBelow = 1'000'000'000;

}  // namespace

SqlView::SqlView(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
    setObjectName(compact ? QStringLiteral("sql-view-compact") : QStringLiteral("sql-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = new QsciScintilla(this);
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
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    layout->addWidget(editor_);
    if (compact) {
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

void SqlView::set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    push();
}

void SqlView::push() {
    const ScrollInput input{compact_,      text_.isEmpty(), laid_out_,
                            visible_end(), line_count_,     first_visible_line()};
    line_count_ = line_count(text_);
    editor_->setReadOnly(false);
    editor_->setText(text_);
    editor_->setReadOnly(true);
    ++pushes_;
    pending_scroll_ = scroll_target(input);
    has_pending_scroll_ = true;
    fit_height();
    if (laid_out_) apply_pending_scroll();
}

std::size_t SqlView::first_visible_line() const {
    return static_cast<std::size_t>(
        editor_->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
}

std::size_t SqlView::visible_end() const {
    return first_visible_line() +
           static_cast<std::size_t>(editor_->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
}

void SqlView::apply_pending_scroll() {
    if (!has_pending_scroll_) return;
    has_pending_scroll_ = false;
    const long line =
        pending_scroll_ == kScrollToEnd ? kFarBelow : static_cast<long>(pending_scroll_);
    // Scintilla clamps a line past the end to the last page.
    editor_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, line);
}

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
    for (long line = 0; line < lines; ++line)
        rows += static_cast<std::size_t>(
            std::max(1L, editor_->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, line)));
    return std::max(rows, line_count_);
}

void SqlView::fit_height() {
    if (!compact_) return;
    const double rem = kit::Theme::global().font_size();
    const int height =
        static_cast<int>(std::lround(compact_height_rem(laid_out_line_count()) * rem));
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

void SqlView::apply_theme() {
    const auto& theme = kit::Theme::global();
    QFont font(theme.mono_font_family());
    font.setStyleHint(QFont::Monospace);
    // Scintilla reads point sizes only: a pixel-sized font drew at its smallest size.
    const double pixels = theme.font_size() * (compact_ ? 0.875 : 0.9);
    font.setPointSizeF(pixels * 72.0 / std::max(1, editor_->logicalDpiY()));
    const QColor paper =
        compact_ ? theme.color("muted.background")
                 : theme.highlight_color("editor.background").value_or(theme.color("background"));
    const QColor ink =
        theme.highlight_color("editor.foreground").value_or(theme.color("foreground"));
    lexer_->setDefaultPaper(paper);
    lexer_->setDefaultColor(ink);
    lexer_->setDefaultFont(font);
    lexer_->setPaper(paper, -1);
    lexer_->setColor(ink, -1);
    lexer_->setFont(font, -1);
    for (const auto& [style, token] : kStyleTokens) {
        const auto syntax = theme.syntax(token);
        if (!syntax) continue;
        if (syntax->color) lexer_->setColor(*syntax->color, style);
        QFont styled = font;
        if (syntax->font_weight) styled.setWeight(static_cast<QFont::Weight>(*syntax->font_weight));
        styled.setItalic(syntax->italic);
        lexer_->setFont(styled, style);
    }
    editor_->setPaper(paper);
    editor_->setColor(ink);
    editor_->setSelectionBackgroundColor(theme.color("selection.background"));
    editor_->setSelectionForegroundColor(ink);
    editor_->setCaretLineVisible(false);
    // The lexer's colours reach the view only when it is set again.
    editor_->setLexer(lexer_);
    editor_->setMarginWidth(0, 0);
    editor_->setMarginWidth(1, 0);
}

}  // namespace velmo::ui::sql_view
