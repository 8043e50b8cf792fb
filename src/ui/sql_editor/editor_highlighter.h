#pragma once

// Colours a QsciScintilla with the tree-sitter highlighter: the editor's text is mirrored into a
// highlight session, every insertion and deletion is passed on as an edit, and after the edit
// only the bytes whose highlighting may have changed are styled again: those on screen at once,
// the rest in small slices while the event loop is idle, and whatever is about to be painted
// before it is painted. A long new text is parsed whole only once what shows of it (of a long
// line, its start through the view's edge) has been styled from a parse of what leads up to it
// and painted; that parse then goes on in slices of a few milliseconds. A chunk with syntax errors
// is parsed afresh on the background pool where that takes longer than a slice, its last tree
// painting until the new one comes. Colours come from the theme's syntax tokens.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/sql_editor/highlight_session.h"

class QsciScintilla;

namespace velmo::ui::sql_editor {

class EditorHighlighter : public QObject {
    Q_OBJECT

  public:
    EditorHighlighter(QsciScintilla* editor, SharedLanguage language);
    // A language still being compiled is taken up when the editor first needs styles (its
    // first paint or edit); until then the editor has the plain text look.
    EditorHighlighter(QsciScintilla* editor, std::shared_future<SharedLanguage> language);
    ~EditorHighlighter() override;

    // Switches the language ("sql", "json" or "text") and styles the whole text again.
    void set_language(SharedLanguage language);
    // Reads quotes, escapes and statement ends as this engine does; styles the text again.
    void set_dialect(std::uint8_t dialect);
    const HighlightSession& session() const { return *session_; }
    // Parses running on the background pool, whose trees are yet to come (for tests): fresh
    // parses of chunks, and the whole parse of a long new text.
    std::size_t background_parses() const { return background_parses_; }
    // The time each step of the whole parse may take (for tests: one no parse fits).
    void set_parse_slice(std::uint64_t micros) { parse_slice_micros_ = micros; }
    // The time a preview of the lines shown may take while the whole parse goes on (for tests:
    // one a starved processor still finishes).
    void set_preview_budget(std::uint64_t micros) { preview_budget_micros_ = micros; }
    // The Scintilla style of a capture name; 0 where the theme has no style for it.
    int style_for_capture(std::string_view capture) const;

  private slots:
    // Connected by the signal's name: QScintilla loads at the first editor, so the signal's own
    // address and meta object are not at hand for a typed connect.
    void on_modified(int position, int type, const char* text, int length);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The whole parse goes on in slices of this much time, so input and painting stay prompt.
    static constexpr std::uint64_t kParseSliceMicros = 4000;

    void watch_editor();
    // Waits for a language still being compiled and takes it up; its styles wait too.
    void take_language();
    // Styles what the last edits changed: what shows ahead of a long parse, else all of it.
    void style_changes();
    void restyle_pending();
    void apply_theme();
    void restyle(ByteSpan span);
    // Styles the waiting bytes within `span` now.
    void style_now(ByteSpan span);
    void style_visible();
    void style_slice();
    // Styles what shows from a parse ahead of the whole one; false when it cannot. `fresh`: the
    // whole text is new, and the rest of a line reaching past the view is cut into plain runs.
    // `preview`: the whole parse is going on, and this paint shows what it has not reached.
    bool style_ahead(bool fresh, bool preview = false);
    // Returns the end of the last line it cut.
    std::size_t cut_into_runs(const std::vector<ByteSpan>& spans);
    void write_styles(std::size_t start, std::span<const std::uint8_t> styles);
    // Parses for one slice of time, then queues the next slice until the parse is whole.
    void reparse_now();
    void queue_reparse();
    // Runs the session's fresh parses on the background pool; each tree is taken in on return.
    void start_fresh_parses();
    // Parses a long new text whole on the background pool, in a session of its own that takes
    // this one's place on return unless the text or the reading changed meanwhile.
    void parse_whole_elsewhere();
    void cancel_whole_parse();
    // Keeps a small edit for the whole parse running elsewhere to take in; any other edit stops it.
    void note_edit_during_whole_parse(std::size_t at, std::string_view inserted,
                                      std::size_t erased);
    ByteSpan visible_bytes() const;
    // Per line on screen, its bytes through the view's right edge (all of a wrapped line).
    std::vector<ByteSpan> shown_line_bytes() const;
    void shift_unstyled(std::size_t position, std::size_t inserted, std::size_t erased);

    QPointer<QsciScintilla> editor_;
    std::unique_ptr<HighlightSession> session_;
    std::vector<std::uint8_t> capture_styles_;
    bool restyle_queued_ = false;
    // Bytes whose styles are still to be set, in order and apart.
    std::vector<ByteSpan> unstyled_;
    bool slice_queued_ = false;
    // Styled ahead of its parse: the whole text is parsed after the next paint.
    bool parse_after_paint_ = false;
    // The whole parse is going on, in slices or elsewhere.
    bool parsing_ = false;
    // The text styled ahead is new whole: its parse after the paint may run elsewhere.
    bool fresh_ahead_ = false;
    // Changes with every edit and every new session: a whole parse elsewhere of an older text
    // or reading is dropped.
    std::uint64_t text_serial_ = 0;
    // Set to stop the whole parse running elsewhere, once its result would be dropped.
    std::shared_ptr<std::size_t> whole_cancelled_;
    bool chunked_for_preview_ = false;
    // Edits since the whole parse elsewhere took its text, replayed on its session on return.
    struct Edit {
        std::size_t at = 0;
        std::string inserted;
        std::size_t erased = 0;
    };
    std::vector<Edit> edits_during_whole_;
    std::size_t edited_during_whole_ = 0;
    bool reparse_queued_ = false;
    // The bytes styled ahead since the last whole parse, which styles them again.
    ByteSpan styled_ahead_;
    // The shown bytes last styled ahead while the pass goes on, since the last edit.
    ByteSpan previewed_;
    std::size_t background_parses_ = 0;
    std::uint64_t parse_slice_micros_ = kParseSliceMicros;
    std::uint64_t preview_budget_micros_ = kParseSliceMicros;
    std::shared_future<SharedLanguage> pending_;
    std::uint8_t dialect_ = HighlightSession::kDefaultDialect;
};

// Attaches a highlighter for a registered language name to the editor (its child; it goes with
// the editor), or switches the one already attached. An unknown name highlights as "text".
EditorHighlighter* attach_highlighter(QsciScintilla* editor, std::string_view language_name);
// Makes the editor's highlighter, if it has one, read the text as `dialect`'s engine does.
void set_highlight_dialect(QsciScintilla* editor, std::uint8_t dialect);
// The same for a new editor, not waiting for a language still being compiled.
EditorHighlighter* attach_highlighter_later(QsciScintilla* editor, std::string_view language_name);

}  // namespace velmo::ui::sql_editor
