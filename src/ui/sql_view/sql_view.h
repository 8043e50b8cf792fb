#pragma once

// A read-only SQL view: highlighted SQL the program sets and never reads back. Compact views wrap
// long lines and fit their height to the wrapped rows up to a cap and always show from the top;
// full views fill their parent and keep following the end while the last line is in view.

#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class QsciScintilla;
class QsciLexer;
class QsciLexerSQL;

namespace velmo::ui::sql_view {

// Pieces of the text split at "\n": line feeds plus one.
std::size_t line_count(std::string_view text);
std::size_t line_count(const QString& text);
// Height of a compact view in rem, from its laid-out rows: min(1 + 1.3125 * max(lines, 1), 18).
double compact_height_rem(std::size_t lines);

// Where a new text is scrolled to, as a first visible line.
struct ScrollInput {
    bool compact = false;
    bool new_text_empty = false;
    bool laid_out = false;
    std::size_t visible_end = 0;  // one past the last line in view at the last layout
    std::size_t old_line_count = 0;
    std::size_t current_first_line = 0;
};
inline constexpr std::size_t kScrollToEnd = static_cast<std::size_t>(-1);
// 0 for compact views and the empty text; kScrollToEnd when the last line was in view (or no
// layout yet); else the current offset.
std::size_t scroll_target(const ScrollInput& input);

class SqlView : public QWidget {
    Q_OBJECT

  public:
    explicit SqlView(bool compact, QWidget* parent = nullptr);

    // Takes the text when it differs from the current one; an equal text changes nothing.
    void set_text(const QString& text);
    // A text whose colours are given: a kind for each byte of its UTF-8 form (as
    // db::sql_split::ReadAs: code, comment, string, quoted name). Code is coloured further by its
    // words, numbers and operators; nothing else is read again.
    void set_text(const QString& text, std::vector<std::uint8_t> kinds);
    // The style Scintilla draws at a byte of the UTF-8 text.
    int style_at(std::size_t byte) const;
    const QString& text() const { return text_; }
    bool compact() const { return compact_; }
    std::size_t shown_line_count() const { return line_count_; }
    // Rows on screen once long lines wrap (never fewer than the text's lines).
    std::size_t laid_out_line_count() const;
    // How many times the editor received a text (a changed text re-highlights once).
    std::size_t pushes() const { return pushes_; }
    QsciScintilla* editor() const { return editor_; }
    // The editor's first visible line (0-based).
    std::size_t first_visible_line() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private slots:
    // Connected by the signal's name, as QScintilla loads at the first editor.
    void fit_height();

  private:
    void push();
    void apply_pending_scroll();
    void apply_theme();
    void theme_lexer(QsciLexer* lexer, const QColor& paper, const QColor& ink, const QFont& font);
    // Styles of their own while the text has given kinds, which take the lexer's place.
    void theme_given_styles(const QColor& paper, const QColor& ink, const QFont& font);
    void restyle_given();
    std::size_t visible_end() const;

    QsciScintilla* editor_ = nullptr;
    QsciLexerSQL* lexer_ = nullptr;
    QString text_;
    std::vector<std::uint8_t> kinds_;
    std::size_t line_count_ = 0;
    bool compact_ = false;
    bool laid_out_ = false;
    std::size_t pending_scroll_ = 0;
    bool has_pending_scroll_ = false;
    std::size_t pushes_ = 0;
};

}  // namespace velmo::ui::sql_view
