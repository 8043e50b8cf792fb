#pragma once

// One document's syntax trees and highlighting, without any widget: the editor hands it every
// insertion and deletion, asks it to re-parse, and paints styles for the byte range that changed.
// The document is parsed in chunks of whole statements, each with a tree of its own: the SQL
// grammar's ambiguities leave few nodes that an incremental parse may reuse, so one tree over a
// long script would be parsed almost whole again after every keystroke. An edit re-parses its
// chunk only, and joins the following chunk whenever the edited one no longer ends at a
// statement boundary (an opened quote, comment or dollar body). The grammar is one for every
// engine, so it parses a copy of the text in which each string and quoted name, as the engine
// reads it, is rewritten to a plain quoted form of the same length: escapes, brackets and dollar
// quotes read as that engine's, and the colours that follow them stay right.

#include <tree_sitter/api.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/splitter.h"
#include "ui/sql_editor/language_registry.h"

namespace velmo::ui::sql_editor {

struct ByteSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return end <= start; }
};

class HighlightSession {
  public:
    // PostgreSQL's reading, also the one for an editor with no connection.
    static constexpr std::uint8_t kDefaultDialect = db::driver::kDialectPostgres;

    // `dialect` decides how quotes, escapes and statement ends are read.
    explicit HighlightSession(SharedLanguage language, std::uint8_t dialect = kDefaultDialect);
    ~HighlightSession();
    HighlightSession(const HighlightSession&) = delete;
    HighlightSession& operator=(const HighlightSession&) = delete;

    const LanguageConfig& language() const { return *language_; }
    const SharedLanguage& shared_language() const { return language_; }
    std::uint8_t dialect() const { return dialect_; }
    const std::string& text() const { return text_; }

    void set_text(std::string text);
    void insert(std::size_t position, std::string_view inserted);
    void erase(std::size_t position, std::size_t length);

    // Parses what changed since the last call and returns the bytes whose styles may differ:
    // the edited bytes and the ranges where the tree changed.
    ByteSpan reparse();

    struct Reparsed {
        ByteSpan changed;
        bool done = true;
    };
    // The same within about `micros` (0: no limit): a parse left halfway goes on at the next
    // call, unless an edit came between. Until `done`, `changed` holds only the chunks parsed
    // whole; the edited bytes come with the last call.
    Reparsed reparse_for(std::uint64_t micros);

    // A chunk's text to be parsed afresh in one go, away from the event loop: error recovery can
    // build another tree when resumed or given an old tree than a fresh parse builds.
    struct FreshParse {
        std::uint64_t id = 0;
        std::shared_ptr<const std::string> text;  // what the parser reads of the chunk
        SharedLanguage language;
        std::uint64_t budget_micros = 0;
        // Set once the chunk is edited or gone: the parse stops early.
        std::shared_ptr<std::size_t> cancelled;
    };
    struct TreeDeleter {
        void operator()(TSTree* tree) const { ts_tree_delete(tree); }
    };
    struct FreshTree {
        std::uint64_t id = 0;
        std::shared_ptr<const std::string> text;
        std::unique_ptr<TSTree, TreeDeleter> tree;  // none when it ran out of time or was cancelled
        std::shared_ptr<std::size_t> cancelled;
    };
    // Sliced passes hand the parses that would hold the event loop to `take_fresh_parses`
    // rather than run them in one go: a chunk whose tree has errors, unless a fresh parse fits
    // the slice, and a chunk whose sliced parse ends with errors. Its tree so far paints until
    // the fresh one comes.
    void set_parse_elsewhere(bool elsewhere) { parse_elsewhere_ = elsewhere; }
    std::vector<FreshParse> take_fresh_parses() { return std::exchange(fresh_parses_, {}); }
    // Any thread: the tree a fresh parse of the chunk's text gives.
    static FreshTree parse_fresh(const FreshParse& job);
    struct Applied {
        ByteSpan changed;
        bool reparse = false;  // the chunk waits for a pass, its fresh parse out of time
    };
    // Takes the fresh tree in while its chunk still holds the text it was parsed from; a result
    // for a chunk edited since is dropped.
    Applied apply_fresh(FreshTree fresh);
    // The stop flags of the fresh parses handed out and not yet taken in (for tests).
    std::vector<std::shared_ptr<const std::size_t>> fresh_parse_flags() const;

    // Writes a style for each byte of [start, end) into `styles` (sized end - start): the style
    // that `capture_styles` gives the highest-priority capture over the byte, 0 where none.
    void paint(ByteSpan span, std::span<const std::uint8_t> capture_styles,
               std::span<std::uint8_t> styles) const;

    // The bytes edited since the last finished reparse (the span they cover): what it parses anew.
    std::size_t pending_bytes() const { return has_dirty_ ? dirty_.end - dirty_.start : 0; }

    // Writes each span's styles into `styles` (one vector per span) as paint() gives them once
    // the text is reparsed, from a parse of each chunk over the spans up to `ahead` bytes past
    // the last span, kept by no chunk: what shows can be styled before a long new text has been
    // parsed whole. Spans in order and apart. Each parse has `budget_micros` (0: the session's
    // budget); false when a chunk had no tree to paint from (its bytes are left plain), which
    // stays so, and is not parsed ahead again, until that chunk is edited.
    bool paint_ahead(std::span<const ByteSpan> spans, std::size_t ahead,
                     std::span<const std::uint8_t> capture_styles,
                     std::vector<std::vector<std::uint8_t>>& styles,
                     std::uint64_t budget_micros = 0);

    // The capture names over one byte, in pattern order (for tests and tools).
    std::vector<std::string> captures_at(std::size_t position) const;

    std::size_t chunk_count() const { return chunks_.size(); }
    // How many parses have run, each of a chunk or of text ahead of the view (for tests).
    std::size_t parse_count() const { return parse_count_; }
    // The time one parse may take before it gives up.
    void set_parse_budget(std::uint64_t micros);
    // Its parses stop early once `flag` is set (any thread); a parse stopped so gives up, and the
    // pass leaves the chunks after it as they are.
    void set_cancellation(std::shared_ptr<std::size_t> flag);

    // Brackets, and SQL's CASE ... END, nested deeper than this in one chunk are parsed as
    // spaces, left plain.
    static constexpr std::size_t kDeepestBracket = 256;

  private:
    // A header before a BEGIN body, parsed alone (body_header.h); the chunk's own parse reads its
    // bytes as spaces. Bytes from the chunk's start.
    struct Header {
        std::size_t start = 0;
        std::size_t end = 0;
        std::string text;  // what its parse is given
        std::shared_ptr<TSTree> tree;
    };

    // Bytes the grammar is not given as they read, painted with a capture of their own: a MySQL
    // DELIMITER line's word and delimiter, and a statement's delimiter. From the chunk's start.
    struct Mark {
        std::size_t start = 0;
        std::size_t end = 0;
        std::uint32_t capture = 0;
        auto operator<=>(const Mark&) const = default;
    };

    // What a chunk's text holds besides what its own parse reads.
    struct Parts {
        std::vector<Header> headers;
        std::vector<Mark> marks;
        // Where a dollar-quoted run starts that the text ends inside of, npos where none.
        std::size_t open_dollar = std::string::npos;
    };

    enum class Parsed { done, gave_up, paused };

    // A parse left halfway, to be called again with the same arguments.
    struct Outstanding {
        const TSTree* old = nullptr;
        const char* text = nullptr;
        std::size_t length = 0;
        bool operator==(const Outstanding&) const = default;
    };

    struct Chunk {
        std::size_t start = 0;
        std::size_t length = 0;
        TSTree* tree = nullptr;
        bool dirty = true;
        bool reparse_whole = true;  // no tree edit to reuse
        // The bytes its parse was given when it ran out of time, 0 while it has not. It holds one
        // statement then, and is parsed again only once given half as many, or other text by an
        // edit bigger than one character.
        std::size_t gave_up_on = 0;
        // Its parse ahead of the pass ran out of time since its last edit.
        bool ahead_ran_out = false;
        // The first byte edited since its last parse, from the chunk's start.
        std::size_t first_edit = 0;
        // Cut at its statement ends beside a stretch whose parse ran out; joined again with the
        // pieces beside it once edited and parsed, so it is chunked as a fresh text would be.
        bool cut = false;
        // Its fresh parse ran out of time elsewhere: the next pass gives it up.
        bool fresh_ran_out = false;
        // The fresh parse running for its text elsewhere, 0 where none.
        std::uint64_t fresh_job = 0;
        std::shared_ptr<std::size_t> fresh_cancelled{};
        std::vector<Header> headers{};
        std::vector<Mark> marks{};
    };

    void mark_dirty(std::size_t start, std::size_t end);
    void clear_chunks();
    // Chunks cut at the first statement start at least `target` bytes on from each cut.
    std::vector<Chunk> make_chunks(std::size_t start, std::size_t end, std::size_t target) const;
    // The bytes of [start, end) as a chunk per statement, each marked cut.
    std::vector<Chunk> cut_apart(std::size_t start, std::size_t end) const;
    // Joins the cut pieces beside chunk `at` that parse in time and chunks them as a fresh text
    // is; returns the index of the first.
    std::size_t rejoin(std::size_t at);
    // Replaces chunk `at` by `pieces`, returning how many there are.
    std::size_t replace_chunk(std::size_t at, std::vector<Chunk> pieces);
    bool stopped() const;
    // Whether a chunk that gave up may fit the budget on `parsed` bytes.
    static bool worth_parsing(const Chunk& chunk, std::size_t parsed);
    std::size_t chunk_at(std::size_t position) const;
    void merge_chunks(std::size_t first, std::size_t last);
    // Once every chunk is parsed and no fresh parse is out: each stretch chunked otherwise than a
    // fresh text of the same bytes and holding a tree with errors is chunked as that text is, its
    // chunks left to be parsed. Error recovery near a chunk's ends reads by where the chunk
    // starts and ends, and edits move those. Returns whether any was.
    bool chunk_as_fresh();
    bool ends_at_statement_boundary(const Chunk& chunk) const;
    TSPoint point_in(const Chunk& chunk, std::size_t position) const;
    // `may_pause`: its parse may stop at the slice's end, the chunk left dirty.
    Parsed parse_chunk(Chunk& chunk, ByteSpan& changed, bool& have, bool may_pause);
    // Parses chunk `at`, cut at each statement end when it gave up; returns the chunks it is now.
    std::size_t parse_split(std::size_t at, ByteSpan& changed, bool& have);
    // The parser's tree of `length` bytes; none when it ran out of time, or when it stopped at
    // the slice's end (`outstanding_` then names it).
    TSTree* parse(TSParser* parser, const TSTree* old, const char* text, std::size_t length,
                  bool may_pause);
    // Forgets a parse left halfway.
    void drop_outstanding();
    // A fresh parse of `length` bytes within what is left of the slice, none when it does not fit.
    TSTree* parse_within_slice(const char* text, std::size_t length);
    // Hands a fresh parse of the chunk's first `parsed` bytes to `take_fresh_parses`.
    void parse_elsewhere(Chunk& chunk, std::size_t parsed);
    // Stops the chunk's fresh parse running elsewhere; its result is dropped.
    static void cancel_fresh(Chunk& chunk);
    // Whether the parse left halfway is the chunk's.
    bool resumes(const Chunk& chunk) const;
    // Writes what the parser reads of `raw`, the text from `at`, into `out` (as long), and the
    // headers it reads apart and the bytes it marks into `parts` when given.
    void mask(std::string_view raw, char* out, std::size_t at, Parts* parts = nullptr) const;
    // The statement delimiter in effect at `at`: a MySQL-family DELIMITER line before it sets it.
    std::string delimiter_at(std::size_t at) const;
    // Moves the DELIMITER lines after `position` by `by` bytes, for an edit that changed none.
    void shift_delimiter_lines(std::size_t position, std::ptrdiff_t by);
    // Whether the lines of `text` holding [start, end) mention DELIMITER (the MySQL family), so
    // that an edit there may change the delimiter of what follows.
    bool mentions_delimiter(std::size_t start, std::size_t end, std::string_view text) const;
    // Whether an edit of [start, end) bringing `inserted` may open or close a comment or a string
    // (the MySQL family), so that a DELIMITER line after it may be hidden or shown.
    bool may_change_reading(std::size_t start, std::size_t end, std::string_view inserted) const;
    // Reads the DELIMITER lines again after such an edit in `chunk`; where they changed, the
    // chunks after it read their text anew.
    void reread_delimiter_lines(std::size_t chunk);
    // The delimiter in effect at the start of the chunk after `chunk`, empty where none follows.
    std::string delimiter_after(std::size_t chunk) const;
    // After an edit in `chunk` that changed that delimiter from `was`: the chunks after it read
    // their text anew.
    void redo_after_delimiter_change(std::size_t chunk, const std::string& was);
    // Marks the chunks after `chunk` to be read anew.
    void redo_chunks_after(std::size_t chunk);
    // Brings the parsed copy of the chunk up to date, telling its tree where it changed; returns
    // its headers, not yet parsed, and its marks.
    Parts mask_chunk(Chunk& chunk);
    // Parses each header's text, leaving those whose parse ran out without a tree.
    void parse_headers(TSParser* parser, std::vector<Header>& headers);
    bool passes_checks(const TSQueryMatch& match, std::size_t offset) const;
    template <typename Visit>
    void for_each_capture(ByteSpan span, Visit visit) const;
    // The captures over `span` of one chunk's tree, the chunk starting at `offset`.
    template <typename Visit>
    void captures_in_tree(TSQueryCursor* cursor, const TSTree* tree, std::size_t offset,
                          ByteSpan span, Visit visit) const;
    // The captures over `span` of the headers of a chunk starting at `offset`, each kept to its
    // header's bytes.
    template <typename Visit>
    void captures_in_headers(TSQueryCursor* cursor, const std::vector<Header>& headers,
                             std::size_t offset, ByteSpan span, Visit visit) const;
    // The marks over `span` of a chunk starting at `offset`, painted over every pattern.
    template <typename Visit>
    static void captures_in_marks(const std::vector<Mark>& marks, std::size_t offset, ByteSpan span,
                                  Visit visit);

    // The text's DELIMITER lines, read once until an edit touches one of them.
    mutable std::optional<std::vector<db::sql_split::DelimiterSetting>> delimiter_lines_;
    SharedLanguage language_;
    TSParser* parser_ = nullptr;
    std::shared_ptr<std::size_t> cancellation_;
    // Parses what shows ahead of the pass, which may have a parse outstanding on `parser_`.
    TSParser* ahead_parser_ = nullptr;
    std::uint64_t ahead_budget_micros_ = 0;
    std::optional<Outstanding> outstanding_;
    // What the chunk of the outstanding parse holds besides its parse.
    Parts resumed_parts_;
    // The time the outstanding parse has taken so far, against its budget.
    std::uint64_t spent_micros_ = 0;
    std::optional<std::chrono::steady_clock::time_point> slice_end_;
    std::vector<Chunk> chunks_;
    std::string text_;
    // What the parser reads: `text_` with strings and quoted names rewritten (same length).
    std::string masked_;
    std::uint8_t dialect_ = kDefaultDialect;
    std::uint64_t budget_micros_ = 0;
    // The captures marks paint with.
    std::uint32_t keyword_capture_ = 0;
    std::uint32_t delimiter_capture_ = 0;
    ByteSpan dirty_;
    bool has_dirty_ = false;
    std::size_t parse_count_ = 0;
    bool parse_elsewhere_ = false;
    // The last parse's tree has errors and was not built as a fresh parse builds it.
    bool wants_fresh_ = false;
    std::vector<FreshParse> fresh_parses_;
    // Chunked as a fresh text since the last edit.
    bool chunked_as_fresh_ = false;
};

}  // namespace velmo::ui::sql_editor
