#include "ui/sql_editor/editor_highlighter.h"

#include <Qsci/qsciscintilla.h>

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"

namespace velmo::ui::sql_editor {

namespace {

// Scintilla keeps styles 32 to 39 for itself; captures use 1 to 31.
constexpr std::size_t kMaxCaptureStyles = 31;

// Bytes styled in one idle slice: a few milliseconds of work, so input stays prompt.
constexpr std::size_t kSliceBytes = 8192;

// A new text with this much to parse shows styled from a parse of what leads up to
// the view, parsed this far past it, before it is parsed whole.
constexpr std::size_t kParseAheadAbove = 32768;
constexpr std::size_t kParsedPastView = 4096;

// The rest of a long line waiting for the whole parse is cut into runs of two styles that look
// alike (plain): the editor measures one long run in pieces it cannot cache, 30 ms for 70 KB,
// and short runs in a few.
constexpr int kPlainRunStyle = 40;
constexpr std::size_t kPlainRunBytes = 32;

long bgr(const QColor& color) {
    return static_cast<long>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

// The theme's style for a capture, falling back to shorter names (function.call to function).
std::optional<kit::SyntaxStyle> theme_style(std::string_view capture) {
    auto& theme = kit::Theme::global();
    std::string name(capture);
    while (true) {
        if (auto style = theme.syntax(name)) return style;
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) return std::nullopt;
        name.resize(dot);
    }
}

}  // namespace

EditorHighlighter::EditorHighlighter(QsciScintilla* editor, SharedLanguage language)
    : QObject(editor), editor_(editor) {
    watch_editor();
    set_language(std::move(language));
}

EditorHighlighter::EditorHighlighter(QsciScintilla* editor,
                                     std::shared_future<SharedLanguage> language)
    : QObject(editor), editor_(editor) {
    watch_editor();
    if (language.valid() &&
        language.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        set_language(language.get());
        return;
    }
    set_language(LanguageRegistry::global().find("text"));
    pending_ = std::move(language);
}

EditorHighlighter::~EditorHighlighter() {
    cancel_whole_parse();
}

void EditorHighlighter::watch_editor() {
    QsciScintilla* editor = editor_;
    editor->setUtf8(true);
    // A QScintilla lexer would style the same bytes again: this highlighter takes its place.
    if (editor->lexer()) editor->setLexer(nullptr);
    connect(editor, SIGNAL(SCN_MODIFIED(int, int, const char*, int, int, int, int, int, int, int)),
            this, SLOT(on_modified(int, int, const char*, int)));
    editor->viewport()->installEventFilter(this);
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        apply_theme();
        restyle({0, session_->text().size()});
    });
}

void EditorHighlighter::take_language() {
    if (!pending_.valid()) return;
    auto language = pending_.get();
    pending_ = {};
    if (!language) language = LanguageRegistry::global().find("text");
    // The text so far, as the editor holds it, waits to be parsed like a new one.
    session_ = std::make_unique<HighlightSession>(std::move(language), dialect_);
    ++text_serial_;
    cancel_whole_parse();
    session_->set_parse_elsewhere(true);
    session_->set_text(editor_->text().toUtf8().toStdString());
    unstyled_.clear();
    apply_theme();
}

void EditorHighlighter::set_dialect(std::uint8_t dialect) {
    if (dialect == dialect_) return;
    dialect_ = dialect;
    // A language still being compiled is taken up with the new reading.
    if (pending_.valid()) return;
    set_language(session_->shared_language());
}

void EditorHighlighter::set_language(SharedLanguage language) {
    pending_ = {};
    session_ = std::make_unique<HighlightSession>(std::move(language), dialect_);
    ++text_serial_;
    cancel_whole_parse();
    session_->set_parse_elsewhere(true);
    session_->set_text(editor_->text().toUtf8().toStdString());
    apply_theme();
    reparse_now();
}

int EditorHighlighter::style_for_capture(std::string_view capture) const {
    const auto& names = session_->language().capture_names;
    for (std::size_t i = 0; i < names.size() && i < capture_styles_.size(); ++i)
        if (names[i] == capture) return capture_styles_[i];
    return 0;
}

void EditorHighlighter::apply_theme() {
    // Other styles: what was styled ahead is styled ahead again.
    previewed_ = {};
    const auto& names = session_->language().capture_names;
    capture_styles_.assign(names.size(), 0);
    auto& theme = kit::Theme::global();
    const QByteArray font = theme.mono_font_family().toUtf8();
    // The editor's paper and ink as the theme gives them, like the rest of the editor's look.
    const long back =
        bgr(theme.highlight_color("editor.background").value_or(theme.color("background")));
    const long fore =
        bgr(theme.highlight_color("editor.foreground").value_or(theme.color("foreground")));
    // The theme's sizes are pixels; Scintilla takes points (hundredths).
    const long size = std::lround(theme.mono_font_size() * 0.75 * 100);
    auto base = [&](unsigned long style) {
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, style, font.constData());
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, style, size);
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, style, back);
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style, fore);
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, style, 0L);
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETWEIGHT, style, 400L);
    };
    base(QsciScintillaBase::STYLE_DEFAULT);
    base(0);
    base(kPlainRunStyle);
    // Taking the lexer away reset the line numbers' style too.
    base(QsciScintillaBase::STYLE_LINENUMBER);
    editor_->SendScintilla(
        QsciScintillaBase::SCI_STYLESETFORE,
        static_cast<unsigned long>(QsciScintillaBase::STYLE_LINENUMBER),
        bgr(theme.highlight_color("editor.line_number").value_or(theme.color("muted.foreground"))));
    for (std::size_t i = 0; i < names.size() && i < kMaxCaptureStyles; ++i) {
        const auto style = theme_style(names[i]);
        if (!style) continue;
        const auto number = static_cast<unsigned long>(i + 1);
        capture_styles_[i] = static_cast<std::uint8_t>(number);
        base(number);
        if (style->color)
            editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, number, bgr(*style->color));
        if (style->font_weight)
            editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETWEIGHT, number,
                                   static_cast<long>(*style->font_weight));
        editor_->SendScintilla(QsciScintillaBase::SCI_STYLESETITALIC, number,
                               style->italic ? 1L : 0L);
    }
}

void EditorHighlighter::on_modified(int position, int type, const char* text, int length) {
    if (position < 0 || length < 0) return;
    if (pending_.valid()) {
        // The language, once taken up, reads the whole text as it is by then.
        if (!(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
            return;
        if (!restyle_queued_) {
            restyle_queued_ = true;
            QTimer::singleShot(0, this, [this] { restyle_pending(); });
        }
        return;
    }
    const auto at = static_cast<std::size_t>(position);
    previewed_ = {};
    if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
        note_edit_during_whole_parse(
            at,
            (type & QsciScintillaBase::SC_MOD_INSERTTEXT) && text
                ? std::string_view(text, static_cast<std::size_t>(length))
                : std::string_view(),
            type & QsciScintillaBase::SC_MOD_DELETETEXT ? static_cast<std::size_t>(length) : 0);
    if ((type & QsciScintillaBase::SC_MOD_INSERTTEXT) && text) {
        session_->insert(at, std::string_view(text, static_cast<std::size_t>(length)));
        shift_unstyled(at, static_cast<std::size_t>(length), 0);
    } else if (type & QsciScintillaBase::SC_MOD_DELETETEXT) {
        session_->erase(at, static_cast<std::size_t>(length));
        shift_unstyled(at, 0, static_cast<std::size_t>(length));
    } else {
        return;
    }
    // Styling waits until Scintilla has finished the modification that is being reported.
    if (restyle_queued_) return;
    restyle_queued_ = true;
    QTimer::singleShot(0, this, [this] { restyle_pending(); });
}

void EditorHighlighter::restyle_pending() {
    restyle_queued_ = false;
    take_language();
    style_changes();
}

void EditorHighlighter::style_changes() {
    // The whole parse running elsewhere takes these edits in on return; till then paints preview.
    if (whole_cancelled_) {
        if (editor_) editor_->viewport()->update();
        return;
    }
    const auto pending = session_->pending_bytes();
    const bool fresh = pending >= session_->text().size();
    if (pending >= kParseAheadAbove && style_ahead(fresh)) {
        fresh_ahead_ = fresh;
        return;
    }
    reparse_now();
}

void EditorHighlighter::reparse_now() {
    parse_after_paint_ = false;
    fresh_ahead_ = false;
    const auto step = session_->reparse_for(parse_slice_micros_);
    parsing_ = !step.done;
    if (!parsing_) previewed_ = {};
    restyle(step.changed);
    start_fresh_parses();
    if (parsing_) {
        queue_reparse();
        return;
    }
    // The ahead parse stopped short of the text's end (a comment or dollar body may run on past
    // it), and the whole parse may report no change there: what it styled is styled again.
    restyle(std::exchange(styled_ahead_, ByteSpan{}));
}

void EditorHighlighter::queue_reparse() {
    if (reparse_queued_) return;
    reparse_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        reparse_queued_ = false;
        reparse_now();
    });
}

void EditorHighlighter::start_fresh_parses() {
    for (auto& job : session_->take_fresh_parses()) {
        ++background_parses_;
        // The session drops a tree whose chunk was edited or is gone, and stops its parse then;
        // a highlighter gone by then takes nothing.
        kit::run_in_background(
            this, [job = std::move(job)] { return HighlightSession::parse_fresh(job); },
            [this](HighlightSession::FreshTree fresh) {
                --background_parses_;
                const auto applied = session_->apply_fresh(std::move(fresh));
                restyle(applied.changed);
                if (applied.reparse) queue_reparse();
            });
    }
}

void EditorHighlighter::parse_whole_elsewhere() {
    struct Whole {
        std::unique_ptr<HighlightSession> session;
        ByteSpan changed;
    };
    parsing_ = true;
    ++background_parses_;
    const auto serial = text_serial_;
    cancel_whole_parse();
    auto cancelled = std::make_shared<std::size_t>(0);
    whole_cancelled_ = cancelled;
    chunked_for_preview_ = false;
    kit::run_in_background(
        this,
        [language = session_->shared_language(), dialect = dialect_, text = session_->text(),
         cancelled]() mutable {
            Whole whole{std::make_unique<HighlightSession>(language, dialect), {}};
            whole.session->set_cancellation(cancelled);
            whole.session->set_text(std::move(text));
            whole.changed = whole.session->reparse();
            return whole;
        },
        [this, serial, cancelled](Whole whole) {
            --background_parses_;
            // Given a new text or reading meanwhile, or stopped: that has taken over.
            if (serial != text_serial_ || whole_cancelled_ != cancelled) return;
            whole_cancelled_.reset();
            session_ = std::move(whole.session);
            session_->set_cancellation(nullptr);
            session_->set_parse_elsewhere(true);
            // Keys typed meanwhile are edits of this tree, parsed as any edit is.
            const auto typed = std::exchange(edits_during_whole_, {});
            for (const auto& edit : typed) {
                if (edit.erased) session_->erase(edit.at, edit.erased);
                if (!edit.inserted.empty()) session_->insert(edit.at, edit.inserted);
            }
            parsing_ = false;
            previewed_ = {};
            if (typed.empty()) {
                restyle(whole.changed);
                restyle(std::exchange(styled_ahead_, ByteSpan{}));
                return;
            }
            restyle({0, session_->text().size()});
            reparse_now();
        });
}

void EditorHighlighter::note_edit_during_whole_parse(std::size_t at, std::string_view inserted,
                                                     std::size_t erased) {
    if (whole_cancelled_ && edited_during_whole_ + inserted.size() + erased < kParseAheadAbove) {
        edited_during_whole_ += inserted.size() + erased;
        edits_during_whole_.push_back({at, std::string(inserted), erased});
        return;
    }
    // A text set or pasted anew is a new text, parsed whole again.
    ++text_serial_;
    cancel_whole_parse();
}

void EditorHighlighter::cancel_whole_parse() {
    if (whole_cancelled_) std::atomic_ref<std::size_t>(*whole_cancelled_).store(1);
    whole_cancelled_.reset();
    edits_during_whole_.clear();
    edited_during_whole_ = 0;
}

std::vector<ByteSpan> EditorHighlighter::shown_line_bytes() const {
    using Sci = QsciScintillaBase;
    std::vector<ByteSpan> spans;
    const auto visible = visible_bytes();
    if (visible.empty()) return spans;
    // A wrapped line shows whole.
    if (editor_->SendScintilla(Sci::SCI_GETWRAPMODE) != Sci::SC_WRAP_NONE) return {visible};
    // How many bytes a line can show: the widest reach across the view in the narrowest
    // character of the default style, four bytes each.
    const long narrowest = std::max(
        1L, std::min(editor_->SendScintilla(Sci::SCI_TEXTWIDTH,
                                            static_cast<unsigned long>(Sci::STYLE_DEFAULT), "i"),
                     editor_->SendScintilla(Sci::SCI_TEXTWIDTH,
                                            static_cast<unsigned long>(Sci::STYLE_DEFAULT), "0")));
    const long across =
        editor_->SendScintilla(Sci::SCI_GETXOFFSET) + editor_->viewport()->width() + narrowest;
    const auto reach = static_cast<std::size_t>((across / narrowest + 1) * 4);
    const auto& text = session_->text();
    for (std::size_t start = visible.start; start < visible.end;) {
        const auto newline = text.find('\n', start);
        const std::size_t line_end =
            newline == std::string::npos || newline >= visible.end ? visible.end : newline + 1;
        // A line running past the view's right edge: its start through that edge, cut at a
        // character's start, as its bytes take one style.
        std::size_t end = std::min(line_end, start + reach);
        while (end < line_end && end > start &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        spans.push_back({start, end});
        start = line_end;
    }
    return spans;
}

bool EditorHighlighter::style_ahead(bool fresh, bool preview) {
    if (!editor_ || !editor_->isVisible()) return false;
    const auto spans = shown_line_bytes();
    if (spans.empty()) return false;
    // A preview is bounded to a slice, run again only once the view shows other bytes or the
    // text changed, and what it could not parse keeps the styles it has.
    const ByteSpan shown{spans.front().start, spans.back().end};
    if (preview && previewed_.start <= shown.start && shown.end <= previewed_.end) return true;
    // Typed or pasted in whole, the text is one chunk until a pass cuts it into statements; the
    // whole parse elsewhere leaves that to the preview, which parses only the chunks in view.
    if (preview && whole_cancelled_ && !std::exchange(chunked_for_preview_, true))
        session_->set_text(std::string(session_->text()));
    std::vector<std::vector<std::uint8_t>> styles;
    const bool whole = session_->paint_ahead(spans, kParsedPastView, capture_styles_, styles,
                                             preview ? preview_budget_micros_ : 0);
    if (preview) {
        previewed_ = shown;
        if (!whole) return true;
    }
    for (std::size_t i = 0; i < spans.size(); ++i) write_styles(spans[i].start, styles[i]);
    ByteSpan styled{spans.front().start, spans.back().end};
    if (fresh) styled.end = std::max(styled.end, cut_into_runs(spans));
    if (styled_ahead_.empty())
        styled_ahead_ = styled;
    else
        styled_ahead_ = {std::min(styled_ahead_.start, styled.start),
                         std::max(styled_ahead_.end, styled.end)};
    // A preview's pass is already queued. Otherwise the pass waits for the paint, which is asked
    // for: styles written as they were (edits out of view) repaint nothing by themselves.
    if (!preview) {
        parse_after_paint_ = true;
        editor_->viewport()->update();
    }
    return true;
}

std::size_t EditorHighlighter::cut_into_runs(const std::vector<ByteSpan>& spans) {
    const auto& text = session_->text();
    std::size_t end = 0;
    std::vector<std::uint8_t> styles;
    for (const auto& span : spans) {
        // A span ends at its line's end unless the line reaches past the view.
        if (span.empty() || span.end >= text.size() || text[span.end - 1] == '\n') continue;
        const auto newline = text.find('\n', span.end);
        const std::size_t line_end = newline == std::string::npos ? text.size() : newline;
        if (line_end <= span.end) continue;
        styles.assign(line_end - span.end, 0);
        std::uint8_t style = 0;
        std::size_t run = 0;
        for (std::size_t i = 0; i < styles.size(); ++i, ++run) {
            const auto byte = static_cast<unsigned char>(text[span.end + i]);
            // A new run at a word's end, or after a while; never inside a character.
            if ((byte == ' ' || run >= kPlainRunBytes) && (byte & 0xC0) != 0x80) {
                style = style ? 0 : static_cast<std::uint8_t>(kPlainRunStyle);
                run = 0;
            }
            styles[i] = style;
        }
        write_styles(span.end, styles);
        end = line_end;
    }
    return end;
}

void EditorHighlighter::write_styles(std::size_t start, std::span<const std::uint8_t> styles) {
    editor_->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(start),
                           0L);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX,
                           static_cast<unsigned long>(styles.size()),
                           reinterpret_cast<const char*>(styles.data()));
}

void EditorHighlighter::shift_unstyled(std::size_t position, std::size_t inserted,
                                       std::size_t erased) {
    const auto move = [&](std::size_t at) {
        if (at >= position + erased) return at - erased + inserted;
        return std::min(at, position);
    };
    // Text typed inside a waiting span waits with it.
    for (auto& span : unstyled_) span = {move(span.start), move(span.end)};
    styled_ahead_ = {move(styled_ahead_.start), move(styled_ahead_.end)};
    std::erase_if(unstyled_, [](const ByteSpan& span) { return span.empty(); });
}

void EditorHighlighter::restyle(ByteSpan span) {
    if (!editor_) return;
    span.end = std::min(span.end, session_->text().size());
    if (span.empty()) return;
    // Joined with the waiting spans it touches, keeping them in order and apart.
    auto first = std::find_if(unstyled_.begin(), unstyled_.end(),
                              [&](const ByteSpan& s) { return s.end >= span.start; });
    auto last = first;
    while (last != unstyled_.end() && last->start <= span.end) {
        span = {std::min(span.start, last->start), std::max(span.end, last->end)};
        ++last;
    }
    unstyled_.insert(unstyled_.erase(first, last), span);
    style_visible();
    if (unstyled_.empty() || slice_queued_) return;
    slice_queued_ = true;
    QTimer::singleShot(0, this, [this] { style_slice(); });
}

ByteSpan EditorHighlighter::visible_bytes() const {
    using Sci = QsciScintillaBase;
    const long top = editor_->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long rows = editor_->SendScintilla(Sci::SCI_LINESONSCREEN);
    const auto first = static_cast<unsigned long>(
        editor_->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(top)));
    const auto last = static_cast<unsigned long>(editor_->SendScintilla(
        Sci::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(top + rows + 1)));
    const auto start = editor_->SendScintilla(Sci::SCI_POSITIONFROMLINE, first);
    // Through the last line's end of line.
    const auto end = editor_->SendScintilla(Sci::SCI_POSITIONFROMLINE, last + 1);
    const auto size = session_->text().size();
    return {std::min(static_cast<std::size_t>(std::max(start, 0L)), size),
            end < 0 ? size : std::min(static_cast<std::size_t>(end), size)};
}

void EditorHighlighter::style_visible() {
    if (!editor_ || unstyled_.empty()) return;
    for (const auto& span : shown_line_bytes()) style_now(span);
}

void EditorHighlighter::style_slice() {
    slice_queued_ = false;
    if (!editor_ || unstyled_.empty()) return;
    const auto start = unstyled_.front().start;
    auto end = std::min(unstyled_.front().end, start + kSliceBytes);
    // Through the end of its last line: the editor lays out a line again, whole, each time
    // some of its styles change.
    const auto& text = session_->text();
    const auto line_end = text.find('\n', end);
    end =
        std::min(unstyled_.front().end, line_end == std::string::npos ? text.size() : line_end + 1);
    style_now({start, end});
    if (unstyled_.empty()) return;
    slice_queued_ = true;
    QTimer::singleShot(0, this, [this] { style_slice(); });
}

void EditorHighlighter::style_now(ByteSpan within) {
    std::vector<ByteSpan> rest;
    std::vector<std::uint8_t> styles;
    for (const auto& waiting : unstyled_) {
        const ByteSpan span{std::max(waiting.start, within.start),
                            std::min(waiting.end, within.end)};
        if (span.empty()) {
            rest.push_back(waiting);
            continue;
        }
        if (waiting.start < span.start) rest.push_back({waiting.start, span.start});
        if (span.end < waiting.end) rest.push_back({span.end, waiting.end});
        styles.assign(span.end - span.start, 0);
        session_->paint(span, capture_styles_, styles);
        write_styles(span.start, styles);
    }
    unstyled_ = std::move(rest);
}

bool EditorHighlighter::eventFilter(QObject* watched, QEvent* event) {
    // Nothing is painted before it is styled.
    if (event->type() == QEvent::Paint && editor_ && watched == editor_->viewport()) {
        if (pending_.valid()) {
            take_language();
            style_changes();
        }
        style_visible();
        // Shown while the whole parse is still going on: what it has not reached is styled
        // ahead of it.
        if (parsing_) style_ahead(false, true);
        // What shows was styled ahead: the whole parse follows this paint.
        if (parse_after_paint_) {
            parse_after_paint_ = false;
            // A new text has no tree to keep: it is parsed whole away from the event loop, so
            // what comes meanwhile (a key, a run's answer) waits for no slice of it.
            if (std::exchange(fresh_ahead_, false) && parse_slice_micros_)
                parse_whole_elsewhere();
            else
                queue_reparse();
        }
    }
    return QObject::eventFilter(watched, event);
}

EditorHighlighter* attach_highlighter(QsciScintilla* editor, std::string_view language_name) {
    auto& registry = LanguageRegistry::global();
    auto language = registry.find(language_name);
    if (!language) language = registry.find("text");
    // One highlighter per editor: attaching again switches its language.
    if (auto* existing =
            editor->findChild<EditorHighlighter*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->set_language(std::move(language));
        return existing;
    }
    return new EditorHighlighter(editor, std::move(language));
}

void set_highlight_dialect(QsciScintilla* editor, std::uint8_t dialect) {
    if (auto* highlighter =
            editor->findChild<EditorHighlighter*>(QString(), Qt::FindDirectChildrenOnly))
        highlighter->set_dialect(dialect);
}

EditorHighlighter* attach_highlighter_later(QsciScintilla* editor, std::string_view language_name) {
    auto language = LanguageRegistry::global().find_later(language_name);
    if (!language.valid() ||
        editor->findChild<EditorHighlighter*>(QString(), Qt::FindDirectChildrenOnly))
        return attach_highlighter(editor, language_name);
    return new EditorHighlighter(editor, std::move(language));
}

}  // namespace velmo::ui::sql_editor
