#include "ui/sql_editor/highlight_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/read_as.h"
#include "db/sql_split/splitter.h"
#include "ui/kit/background_task.h"
#include "ui/sql_editor/body_header.h"
#include "ui/sql_editor/compound_words.h"
#include "ui/sql_editor/nesting_bound.h"
#include "ui/sql_editor/script_nesting.h"
#include "ui/sql_editor/word_byte.h"

namespace velmo::ui::sql_editor {

namespace {

// Chunks are cut at statement ends once they hold this many bytes; a chunk that grows past four
// times as much (joined after an edit) is cut again.
constexpr std::size_t kChunkTarget = 4096;
constexpr std::size_t kChunkLimit = 4 * kChunkTarget;
// The longest text chunked again as a fresh text once its chunks are parsed.
constexpr std::size_t kFreshChunkingLimit = 1 << 20;

// The parser is given at most this much of one chunk: on far more text between statement ends
// (a megabyte of junk, comments or brackets) tree-sitter 0.20 corrupts its heap and aborts. The
// rest of such a chunk stays unstyled.
constexpr std::size_t kParsedBytesLimit = 131072;
// Text that is no SQL can cost the parser's error recovery time growing with its square (16 KiB
// of "a(" takes a second): a parse that outlasts this gives up, and its chunk stays unstyled
// until an edit bigger than a key gives it other text, or until half as long, when its parse may
// take a quarter of the time.
constexpr std::uint64_t kParseBudgetMicros = 2'000'000;

constexpr std::size_t kUnedited = static_cast<std::size_t>(-1);

// The pattern a mark paints as: after every pattern of the query, so over whatever it captures.
constexpr std::uint16_t kMarkPattern = 0xFFFF;

// Whether the bytes are one UTF-8 character, as a key types or deletes.
bool one_character(std::string_view bytes) {
    return !bytes.empty() && bytes.size() <= 4 &&
           std::all_of(bytes.begin() + 1, bytes.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
}

bool only_white_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// Writes a comment run as a comment of the same form and length the grammar reads (a block stays a
// block, a line comment to a line end becomes `--` unless a minus stands before it), else as a
// block, or spaces when too short for one, so a quote inside an engine's own comment form opens
// nothing.
void mask_comment(std::string_view raw, std::size_t begin, std::size_t end, char* out) {
    for (std::size_t k = begin; k < end; ++k)
        out[k] = raw[k] == '\n' || raw[k] == '\r' ? raw[k] : 'x';
    const std::size_t size = end - begin;
    const bool block = raw.substr(begin, 2) == "/*";
    // Not after a minus, which `--` would join into the comment.
    const bool after_minus = begin > 0 && out[begin - 1] == '-';
    if (!block && !after_minus && size >= 2 && (end == raw.size() || raw[end] == '\n')) {
        out[begin] = '-';
        out[begin + 1] = '-';
    } else if (size >= 4) {
        out[begin] = '/';
        out[begin + 1] = '*';
        out[end - 2] = '*';
        out[end - 1] = '/';
    } else {
        std::fill(out + begin, out + end, ' ');
    }
}

// The code word at `at` and its end, empty where none starts there.
std::string_view code_word(std::string_view raw, std::span<const db::sql_split::ReadAs> kinds,
                           std::size_t at) {
    std::size_t end = at;
    while (end < raw.size() && kinds[end] == db::sql_split::ReadAs::Code && word_byte(raw[end]))
        ++end;
    return raw.substr(at, end - at);
}

// Counts CASE ... END as a nesting: END CASE closes one, END IF and its kin none.
std::size_t bound_case_word(std::string_view raw, std::span<const db::sql_split::ReadAs> kinds,
                            std::size_t at, NestingBound& bound, char* out) {
    const auto word = code_word(raw, kinds, at);
    std::size_t end = at + word.size();
    bool past = false;
    if (same_word(word, "CASE")) {
        past = bound.open();
    } else if (same_word(word, "END")) {
        std::size_t next = end;
        while (next < raw.size() && kinds[next] == db::sql_split::ReadAs::Code &&
               std::string_view(" \t\r\n").find(raw[next]) != std::string_view::npos)
            ++next;
        const auto after = code_word(raw, kinds, next);
        const bool block = same_word(after, "IF") || same_word(after, "LOOP") ||
                           same_word(after, "WHILE") || same_word(after, "REPEAT") ||
                           same_word(after, "FOR");
        if (!block) past = bound.close();
        if (same_word(after, "CASE")) end = next + after.size();
    }
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(at),
              raw.begin() + static_cast<std::ptrdiff_t>(end), out + at);
    if (past)
        for (std::size_t k = at; k < end; ++k)
            if (raw[k] != '\n' && raw[k] != '\r') out[k] = ' ';
    return end;
}

// Writes `raw` into `out` (as long) with each string and quoted name the engine reads rewritten
// as '...' or "..." around filler, which the grammar reads as one string or name whatever the
// engine's escapes and quote forms, and each comment as one the grammar reads; line ends stay
// where they are, so rows and columns agree. Dollar-quoted bodies go through as they are but for
// nesting past the bound: the grammar reads them itself and colours a function's body. Returns
// where a dollar-quoted run starts that `raw` ends inside of (npos where none).
std::size_t mask_quotes(std::uint8_t dialect, std::string_view raw, char* out, NestingBound& bound,
                        bool rewrite, std::size_t dollar_depth);

// Each body within a body is read again whole: past this many, brackets are only counted, so
// bodies nested under distinct tags cost no more than a few reads of the text.
constexpr std::size_t kDeepestDollarBody = 8;

// A dollar-quoted run: its tags as they are, its body read as code that keeps its quotes.
void mask_dollar_body(std::uint8_t dialect, std::string_view run, char* out, NestingBound& bound,
                      std::size_t dollar_depth) {
    std::copy(run.begin(), run.end(), out);
    const auto tag_end = run.find('$', 1);
    if (tag_end == std::string_view::npos) return;
    const auto tag = run.substr(0, tag_end + 1);
    const bool closed = run.size() >= 2 * tag.size() && run.ends_with(tag);
    const std::size_t body_end = closed ? run.size() - tag.size() : run.size();
    const auto body = run.substr(tag.size(), body_end - tag.size());
    if (dollar_depth < kDeepestDollarBody) {
        mask_quotes(dialect, body, out + tag.size(), bound, false, dollar_depth + 1);
        return;
    }
    for (std::size_t k = 0; k < body.size(); ++k)
        if ((body[k] == '(' && bound.open()) || (body[k] == ')' && bound.close()))
            out[tag.size() + k] = ' ';
}

std::size_t mask_quotes(std::uint8_t dialect, std::string_view raw, char* out, NestingBound& bound,
                        bool rewrite, std::size_t dollar_depth) {
    using db::sql_split::ReadAs;
    const auto kinds = db::sql_split::read_as(dialect, raw);
    std::size_t open_dollar = std::string_view::npos;
    std::size_t i = 0;
    while (i < raw.size()) {
        const ReadAs kind = kinds[i];
        if (kind == ReadAs::Code) {
            if ((i == 0 || !word_byte(raw[i - 1])) && word_byte(raw[i])) {
                i = bound_case_word(raw, kinds, i, bound, out);
                continue;
            }
            out[i] = raw[i];
            if ((raw[i] == '(' && bound.open()) || (raw[i] == ')' && bound.close())) out[i] = ' ';
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < raw.size() && kinds[end] == kind) ++end;
        if (kind == ReadAs::String && raw[i] == '$') {
            const auto run = raw.substr(i, end - i);
            mask_dollar_body(dialect, run, out + i, bound, dollar_depth);
            const auto tag = run.substr(0, run.find('$', 1) + 1);
            if (end == raw.size() && !(run.size() >= 2 * tag.size() && run.ends_with(tag)))
                open_dollar = i;
            i = end;
            continue;
        }
        if (!rewrite) {
            std::copy(raw.begin() + static_cast<std::ptrdiff_t>(i),
                      raw.begin() + static_cast<std::ptrdiff_t>(end), out + i);
            i = end;
            continue;
        }
        if (kind == ReadAs::Comment) {
            mask_comment(raw, i, end, out);
            i = end;
            continue;
        }
        const char quote = kind == ReadAs::String ? '\'' : '"';
        out[i] = quote;
        for (std::size_t k = i + 1; k < end; ++k)
            out[k] = raw[k] == '\n' || raw[k] == '\r' ? raw[k] : 'x';
        // Closed unless it runs to the end with no closing quote of any form.
        const bool closed = end < raw.size() ||
                            std::string_view("'\"`]$").find(raw[end - 1]) != std::string_view::npos;
        if (end - i >= 2 && closed) out[end - 1] = quote;
        i = end;
    }
    return open_dollar;
}

// Writes spaces over [start, end) of `out`, keeping its line ends.
void blank(char* out, std::size_t start, std::size_t end) {
    for (std::size_t k = start; k < end; ++k)
        if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
}

// A run of code between two statements of a MySQL-family script: a delimiter, or a DELIMITER
// line's word or the delimiter it sets.
struct ClientRun {
    std::size_t start = 0;
    std::size_t end = 0;
    bool command = false;  // the word DELIMITER
};

// The MySQL family's DELIMITER lines are the client's, not SQL: they reach the parser as spaces,
// and each statement's delimiter as `;`, so a body between them reads as the statements it holds.
// Returns the runs the grammar does not colour as they read: all but a delimiter `;` it is given.
std::vector<ClientRun> mask_client_delimiters(std::string_view raw, char* out,
                                              const db::sql_split::SplitResult& split,
                                              std::span<const db::sql_split::ReadAs> kinds) {
    using db::sql_split::ReadAs;
    const auto gap_byte = [&](std::size_t k) {
        return kinds[k] == ReadAs::Code && !std::isspace(static_cast<unsigned char>(raw[k]));
    };
    std::vector<ClientRun> runs;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= split.statements.size(); ++i) {
        const std::size_t to = i < split.statements.size() ? split.statements[i].start : raw.size();
        bool ended = i == 0;
        for (std::size_t k = from; k < to;) {
            if (!gap_byte(k)) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < to && gap_byte(end)) ++end;
            const std::string_view run = raw.substr(k, end - k);
            if (ended || run != ";") runs.push_back({k, end, same_word(run, "DELIMITER")});
            for (std::size_t b = k; b < end; ++b) out[b] = ' ';
            if (!ended) out[k] = ';';
            ended = true;
            k = end;
        }
        if (i < split.statements.size()) from = split.statements[i].end;
    }
    return runs;
}

// Whether `text` holds the word DELIMITER, in any case, read as the splitter reads the command's.
bool holds_delimiter_word(std::string_view text) {
    constexpr std::string_view kWord = "DELIMITER";
    for (std::size_t i = text.find_first_of("Dd");
         i != std::string_view::npos && i + kWord.size() <= text.size();
         i = text.find_first_of("Dd", i + 1))
        if (db::sql_split::is_keyword(text.substr(i, kWord.size()), kWord)) return true;
    return false;
}

}  // namespace

void HighlightSession::mask(std::string_view raw, char* out, std::size_t at, Parts* parts) const {
    if (language_->name == "sql") {
        NestingBound bound(kDeepestBracket);
        const std::size_t open_dollar = mask_quotes(dialect_, raw, out, bound, true, 0);
        if (parts) parts->open_dollar = open_dollar;
        // PostgreSQL's triggers and functions have the forms the grammar knows.
        if (dialect_ != db::driver::kDialectSqlite && dialect_ != db::driver::kDialectMySql) return;
        const bool mysql = dialect_ == db::driver::kDialectMySql;
        db::sql_split::SplitResult split;
        std::vector<db::sql_split::ReadAs> kinds;
        if (mysql) {
            split = db::sql_split::split_statements(dialect_, raw, delimiter_at(at), true);
            kinds = db::sql_split::read_as(dialect_, raw);
            const auto runs = mask_client_delimiters(raw, out, split, kinds);
            if (parts)
                for (const auto& run : runs)
                    parts->marks.push_back(
                        {run.start, run.end, run.command ? keyword_capture_ : delimiter_capture_});
        }
        for (const auto& span : body_headers(std::string_view(out, raw.size()), mysql)) {
            if (parts) {
                std::string text(out + span.start, span.end - span.start);
                text += span.completion;
                parts->headers.push_back({span.start, span.end, std::move(text), nullptr});
            }
            blank(out, span.start, span.body);
            blank(out, span.end_label, span.end_label_end);
            if (!mysql || !parts) continue;
            // The body's compound statements, which the grammar has no rules for.
            const auto statement = std::ranges::find_if(
                split.statements, [&](const auto& range) { return range.end > span.body; });
            const std::size_t end =
                statement == split.statements.end() ? raw.size() : statement->end;
            for (const auto& [start, stop] : compound_words(raw, kinds, span.body, end))
                parts->marks.push_back({start, stop, keyword_capture_});
        }
        if (parts) std::ranges::sort(parts->marks);
    } else {
        mask_script_nesting(raw, out, kDeepestBracket);
    }
}

HighlightSession::HighlightSession(SharedLanguage language, std::uint8_t dialect)
    : language_(std::move(language)), dialect_(dialect), budget_micros_(kParseBudgetMicros) {
    const auto& names = language_->capture_names;
    const auto index = [&](std::string_view name) {
        return static_cast<std::uint32_t>(std::ranges::find(names, name) - names.begin());
    };
    keyword_capture_ = index("keyword");
    delimiter_capture_ = index("punctuation.delimiter");
    if (language_->grammar) {
        parser_ = ts_parser_new();
        ts_parser_set_language(parser_, language_->grammar);
        ahead_parser_ = ts_parser_new();
        ts_parser_set_language(ahead_parser_, language_->grammar);
    }
}

void HighlightSession::set_parse_budget(std::uint64_t micros) {
    drop_outstanding();
    budget_micros_ = micros;
}

void HighlightSession::set_cancellation(std::shared_ptr<std::size_t> flag) {
    cancellation_ = std::move(flag);
    for (TSParser* parser : {parser_, ahead_parser_})
        if (parser) ts_parser_set_cancellation_flag(parser, cancellation_.get());
}

bool HighlightSession::stopped() const {
    return cancellation_ && std::atomic_ref<std::size_t>(*cancellation_).load() != 0;
}

HighlightSession::~HighlightSession() {
    if (parser_) ts_parser_delete(parser_);
    if (ahead_parser_) ts_parser_delete(ahead_parser_);
    for (auto& chunk : chunks_) cancel_fresh(chunk);
    // A long text's trees and copies take milliseconds to free: a closing editor does not wait.
    // Not once the application is closing, so the wait for the pool at its end covers each free.
    // The last whole parse of a closed editor ends on a pool thread.
    if (kit::application_running() && !chunks_.empty()) {
        kit::background_pool().start([chunks = std::move(chunks_), text = std::move(text_),
                                      masked = std::move(masked_)]() mutable {
            for (auto& chunk : chunks)
                if (chunk.tree) ts_tree_delete(chunk.tree);
        });
        return;
    }
    clear_chunks();
}

void HighlightSession::drop_outstanding() {
    if (!outstanding_) return;
    ts_parser_reset(parser_);
    outstanding_.reset();
    resumed_parts_ = {};
    spent_micros_ = 0;
}

bool HighlightSession::resumes(const Chunk& chunk) const {
    return outstanding_ && outstanding_->text == masked_.data() + chunk.start &&
           outstanding_->length == std::min(chunk.length, kParsedBytesLimit);
}

void HighlightSession::clear_chunks() {
    for (auto& chunk : chunks_) {
        cancel_fresh(chunk);
        if (chunk.tree) ts_tree_delete(chunk.tree);
    }
    chunks_.clear();
}

void HighlightSession::cancel_fresh(Chunk& chunk) {
    if (chunk.fresh_cancelled) std::atomic_ref<std::size_t>(*chunk.fresh_cancelled).store(1);
    chunk.fresh_cancelled.reset();
    chunk.fresh_job = 0;
}

std::string HighlightSession::delimiter_at(std::size_t at) const {
    if (dialect_ != db::driver::kDialectMySql || at == 0) return ";";
    if (!delimiter_lines_) delimiter_lines_ = db::sql_split::delimiter_lines(text_);
    return db::sql_split::delimiter_in_force(*delimiter_lines_, at);
}

void HighlightSession::shift_delimiter_lines(std::size_t position, std::ptrdiff_t by) {
    if (!delimiter_lines_) return;
    for (auto& line : *delimiter_lines_)
        if (line.end > position)
            line.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line.end) + by);
}

std::vector<HighlightSession::Chunk> HighlightSession::make_chunks(std::size_t start,
                                                                   std::size_t end,
                                                                   std::size_t target) const {
    std::vector<Chunk> out;
    const std::string_view part(text_.data() + start, end - start);
    // JSON and plain text have no statements: one chunk.
    if (!language_->grammar || language_->name != "sql") {
        out.push_back({start, end - start});
        return out;
    }
    const auto split = db::sql_split::split_statements(dialect_, part, delimiter_at(start), true);
    std::size_t chunk_start = 0;
    for (std::size_t i = 0; i + 1 < split.statements.size(); ++i) {
        const std::size_t next = split.statements[i + 1].start;
        if (next - chunk_start >= target) {
            out.push_back({start + chunk_start, next - chunk_start});
            chunk_start = next;
        }
    }
    out.push_back({start + chunk_start, part.size() - chunk_start});
    return out;
}

void HighlightSession::set_text(std::string text) {
    chunked_as_fresh_ = false;
    drop_outstanding();
    text_ = std::move(text);
    masked_ = text_;
    delimiter_lines_.reset();
    clear_chunks();
    chunks_ = make_chunks(0, text_.size(), kChunkTarget);
    has_dirty_ = false;
    mark_dirty(0, text_.size());
}

void HighlightSession::mark_dirty(std::size_t start, std::size_t end) {
    if (!has_dirty_) {
        dirty_ = {start, end};
        has_dirty_ = true;
        return;
    }
    dirty_.start = std::min(dirty_.start, start);
    dirty_.end = std::max(dirty_.end, end);
}

std::size_t HighlightSession::chunk_at(std::size_t position) const {
    // The last chunk that starts at or before the position.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), position,
                               [](std::size_t p, const Chunk& c) { return p < c.start; });
    return it == chunks_.begin() ? 0 : static_cast<std::size_t>(it - chunks_.begin() - 1);
}

void HighlightSession::merge_chunks(std::size_t first, std::size_t last) {
    if (first >= last) return;
    auto& into = chunks_[first];
    cancel_fresh(into);
    for (std::size_t i = first + 1; i <= last; ++i) {
        cancel_fresh(chunks_[i]);
        into.length += chunks_[i].length;
        // What takes in cut pieces is rejoined as they would be.
        into.cut = into.cut || chunks_[i].cut;
        if (chunks_[i].tree) ts_tree_delete(chunks_[i].tree);
    }
    if (into.tree) ts_tree_delete(into.tree);
    into.tree = nullptr;
    into.headers.clear();
    into.marks.clear();
    // Joined text is other text: its parse may well fit the budget now.
    into.gave_up_on = 0;
    into.fresh_ran_out = false;
    into.ahead_ran_out = false;
    into.dirty = true;
    into.first_edit = 0;
    into.reparse_whole = true;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first + 1),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(last + 1));
}

bool HighlightSession::chunk_as_fresh() {
    // Splitting the whole text takes about 20 ms a mebibyte: a longer one keeps its chunks.
    if (text_.size() > kFreshChunkingLimit) return false;
    if (language_->name != "sql" || !fresh_parses_.empty()) return false;
    const auto has_error = [](const Chunk& chunk) {
        return !chunk.tree || ts_node_has_error(ts_tree_root_node(chunk.tree));
    };
    bool errors = false;
    for (const auto& chunk : chunks_) {
        if (chunk.dirty || chunk.fresh_job) return false;
        errors = errors || has_error(chunk);
    }
    if (!errors || chunked_as_fresh_) return false;
    // Once per edit: a stretch that a pass chunks otherwise again is left so.
    chunked_as_fresh_ = true;
    // As a fresh text's first pass chunks it: pieces joined until they end between statements,
    // and an overlong one chunked again.
    std::vector<Chunk> fresh;
    const auto made = make_chunks(0, text_.size(), kChunkTarget);
    for (std::size_t m = 0; m < made.size(); ++m) {
        Chunk chunk = made[m];
        while (m + 1 < made.size() && !ends_at_statement_boundary(chunk))
            chunk.length += made[++m].length;
        auto pieces = chunk.length > kChunkLimit
                          ? make_chunks(chunk.start, chunk.start + chunk.length, kChunkTarget)
                          : std::vector<Chunk>{};
        if (pieces.size() > 1) {
            fresh.insert(fresh.end(), pieces.begin(), pieces.end());
            continue;
        }
        fresh.push_back(chunk);
    }
    bool rechunked = false;
    for (std::size_t i = 0, k = 0; i < chunks_.size() && k < fresh.size();) {
        if (chunks_[i].start == fresh[k].start && chunks_[i].length == fresh[k].length) {
            ++i;
            ++k;
            continue;
        }
        // The stretch up to the next end both have.
        std::size_t last = i, fresh_last = k;
        std::size_t end = chunks_[i].start + chunks_[i].length;
        std::size_t fresh_end = fresh[k].start + fresh[k].length;
        while (end != fresh_end) {
            if (end < fresh_end && last + 1 < chunks_.size())
                end += chunks_[++last].length;
            else if (fresh_last + 1 < fresh.size())
                fresh_end += fresh[++fresh_last].length;
            else
                break;
        }
        if (end != fresh_end) break;
        bool rechunk = false;
        bool kept = false;
        for (std::size_t j = i; j <= last; ++j) {
            rechunk = rechunk || has_error(chunks_[j]);
            // A stretch that gave up is cut at its statements, as in a fresh open.
            kept = kept || chunks_[j].cut || chunks_[j].gave_up_on;
        }
        if (!rechunk || kept) {
            i = last + 1;
            k = fresh_last + 1;
            continue;
        }
        merge_chunks(i, last);
        std::vector<Chunk> pieces(fresh.begin() + static_cast<std::ptrdiff_t>(k),
                                  fresh.begin() + static_cast<std::ptrdiff_t>(fresh_last + 1));
        i += replace_chunk(i, std::move(pieces));
        k = fresh_last + 1;
        rechunked = true;
    }
    return rechunked;
}

std::vector<HighlightSession::Chunk> HighlightSession::cut_apart(std::size_t start,
                                                                 std::size_t end) const {
    auto pieces = make_chunks(start, end, 1);
    for (auto& piece : pieces) piece.cut = true;
    return pieces;
}

std::size_t HighlightSession::rejoin(std::size_t at) {
    const auto joinable = [&](std::size_t k) { return chunks_[k].cut && !chunks_[k].gave_up_on; };
    std::size_t first = at;
    std::size_t last = at;
    while (first > 0 && joinable(first - 1)) --first;
    while (last + 1 < chunks_.size() && joinable(last + 1)) ++last;
    // A fresh open ends a chunk only a whole chunk on from where the last one ended: a neighbour
    // chunked beside the stretch that gave up can end short, and is taken in.
    const auto ends_short = [&](std::size_t start, std::size_t end) {
        return end - make_chunks(start, end, kChunkTarget).back().start < kChunkTarget;
    };
    const auto end_of = [&](std::size_t k) { return chunks_[k].start + chunks_[k].length; };
    while (first > 0 && !chunks_[first - 1].gave_up_on &&
           ends_short(chunks_[first - 1].start, chunks_[first].start))
        --first;
    while (last + 1 < chunks_.size() && !chunks_[last + 1].gave_up_on &&
           ends_short(chunks_[first].start, end_of(last)))
        ++last;
    merge_chunks(first, last);
    auto& joined = chunks_[first];
    joined.cut = false;
    auto pieces = make_chunks(joined.start, joined.start + joined.length, kChunkTarget);
    if (pieces.size() > 1) replace_chunk(first, std::move(pieces));
    return first;
}

std::size_t HighlightSession::replace_chunk(std::size_t at, std::vector<Chunk> pieces) {
    cancel_fresh(chunks_[at]);
    if (chunks_[at].tree) ts_tree_delete(chunks_[at].tree);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(at));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin(), pieces.end());
    return pieces.size();
}

bool HighlightSession::worth_parsing(const Chunk& chunk, std::size_t parsed) {
    return chunk.gave_up_on == 0 || parsed <= chunk.gave_up_on / 2;
}

TSPoint HighlightSession::point_in(const Chunk& chunk, std::size_t position) const {
    const auto begin = text_.begin() + static_cast<std::ptrdiff_t>(chunk.start);
    const auto end = text_.begin() + static_cast<std::ptrdiff_t>(position);
    const auto rows = static_cast<std::uint32_t>(std::count(begin, end, '\n'));
    std::size_t line_start = chunk.start;
    if (rows > 0) line_start = text_.rfind('\n', position - 1) + 1;
    return {rows, static_cast<std::uint32_t>(position - line_start)};
}

void HighlightSession::insert(std::size_t position, std::string_view inserted) {
    chunked_as_fresh_ = false;
    // A parse left halfway reads the text and tree as they were.
    drop_outstanding();
    position = std::min(position, text_.size());
    if (chunks_.empty()) chunks_.push_back({0, 0});
    // The word may be made whole by the edit (an undo, a typo mended), so the line is read
    // again after it too; the delimiter before the edit is kept to compare with.
    const bool touched = mentions_delimiter(position, position, text_) ||
                         mentions_delimiter(0, inserted.size(), inserted);
    const bool rereads = may_change_reading(position, position, inserted);
    const std::string was = delimiter_after(chunk_at(position));
    auto& chunk = chunks_[chunk_at(position)];
    TSInputEdit edit{};
    edit.start_byte = static_cast<std::uint32_t>(position - chunk.start);
    edit.old_end_byte = edit.start_byte;
    edit.start_point = point_in(chunk, position);
    edit.old_end_point = edit.start_point;
    text_.insert(position, inserted);
    masked_.insert(position, inserted);
    chunk.length += inserted.size();
    edit.new_end_byte = static_cast<std::uint32_t>(edit.start_byte + inserted.size());
    edit.new_end_point = point_in(chunk, position + inserted.size());
    if (chunk.tree) ts_tree_edit(chunk.tree, &edit);
    chunk.dirty = true;
    cancel_fresh(chunk);
    chunk.ahead_ran_out = false;
    // A paste or an undo is other text: its parse may fit the budget.
    if (!one_character(inserted)) {
        chunk.gave_up_on = 0;
        chunk.fresh_ran_out = false;
    }
    chunk.first_edit = std::min<std::size_t>(chunk.first_edit, edit.start_byte);
    for (std::size_t i = chunk_at(position) + 1; i < chunks_.size(); ++i)
        if (&chunks_[i] != &chunk) chunks_[i].start += inserted.size();
    if (has_dirty_) {
        if (dirty_.start >= position) dirty_.start += inserted.size();
        if (dirty_.end >= position) dirty_.end += inserted.size();
    }
    mark_dirty(position, position + inserted.size());
    if (touched || mentions_delimiter(position, position + inserted.size(), text_)) {
        delimiter_lines_.reset();
        redo_after_delimiter_change(chunk_at(position), was);
    } else {
        shift_delimiter_lines(position, static_cast<std::ptrdiff_t>(inserted.size()));
        if (rereads) reread_delimiter_lines(chunk_at(position));
    }
}

void HighlightSession::erase(std::size_t position, std::size_t length) {
    chunked_as_fresh_ = false;
    position = std::min(position, text_.size());
    length = std::min(length, text_.size() - position);
    if (length == 0 || chunks_.empty()) return;
    drop_outstanding();
    const std::size_t first = chunk_at(position);
    const std::size_t last = chunk_at(position + length - 1);
    merge_chunks(first, last);
    auto& chunk = chunks_[first];
    TSInputEdit edit{};
    edit.start_byte = static_cast<std::uint32_t>(position - chunk.start);
    edit.old_end_byte = static_cast<std::uint32_t>(edit.start_byte + length);
    edit.new_end_byte = edit.start_byte;
    edit.start_point = point_in(chunk, position);
    edit.old_end_point = point_in(chunk, position + length);
    edit.new_end_point = edit.start_point;
    // A cut, an undo or a deleted selection is other text: its parse may fit the budget.
    if (!one_character(std::string_view(text_).substr(position, length))) {
        chunk.gave_up_on = 0;
        chunk.fresh_ran_out = false;
    }
    const bool touched = mentions_delimiter(position, position + length, text_);
    const bool rereads = may_change_reading(position, position + length, {});
    const std::string was = delimiter_after(first);
    text_.erase(position, length);
    masked_.erase(position, length);
    chunk.length -= length;
    if (chunk.tree) ts_tree_edit(chunk.tree, &edit);
    chunk.dirty = true;
    cancel_fresh(chunk);
    chunk.ahead_ran_out = false;
    chunk.first_edit = std::min<std::size_t>(chunk.first_edit, edit.start_byte);
    for (std::size_t i = first + 1; i < chunks_.size(); ++i) chunks_[i].start -= length;
    auto shift = [&](std::size_t at) {
        if (at >= position + length) return at - length;
        return std::min(at, position);
    };
    if (has_dirty_) dirty_ = {shift(dirty_.start), shift(dirty_.end)};
    mark_dirty(position, position);
    if (touched || mentions_delimiter(position, position, text_)) {
        delimiter_lines_.reset();
        redo_after_delimiter_change(first, was);
    } else {
        shift_delimiter_lines(position, -static_cast<std::ptrdiff_t>(length));
        if (rereads) reread_delimiter_lines(first);
    }
}

bool HighlightSession::may_change_reading(std::size_t start, std::size_t end,
                                          std::string_view inserted) const {
    if (dialect_ != db::driver::kDialectMySql || language_->name != "sql" || !delimiter_lines_)
        return false;
    // Only a DELIMITER line after the edit can be hidden or shown; one that touches the edit's
    // lines is read again anyway.
    const auto hides_or_shows = [&] {
        return holds_delimiter_word(std::string_view(text_).substr(std::min(end, text_.size())));
    };
    // The bytes the edit takes or brings and one on either side: where a comment or a string
    // may open or close.
    const std::size_t from = start == 0 ? 0 : start - 1;
    const std::size_t to = std::min(end + 1, text_.size());
    const auto opens = [](std::string_view bytes) {
        return bytes.find_first_of("'\"`/*#-\\") != std::string_view::npos;
    };
    const std::string_view around = std::string_view(text_).substr(from, to - from);
    if (opens(around) || opens(inserted)) return hides_or_shows();
    // A line break ends a line comment: only where the line holds one.
    if (around.find('\n') == std::string_view::npos &&
        inserted.find('\n') == std::string_view::npos)
        return false;
    const std::size_t newline = from == 0 ? std::string_view::npos : text_.rfind('\n', from - 1);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::size_t line_end = std::min(text_.find('\n', to), text_.size());
    return opens(std::string_view(text_).substr(line_start, line_end - line_start)) &&
           hides_or_shows();
}

void HighlightSession::reread_delimiter_lines(std::size_t chunk) {
    auto lines = db::sql_split::delimiter_lines(text_);
    const auto same = [](const db::sql_split::DelimiterSetting& a,
                         const db::sql_split::DelimiterSetting& b) {
        return a.end == b.end && a.delimiter == b.delimiter;
    };
    const bool kept = delimiter_lines_ && std::ranges::equal(lines, *delimiter_lines_, same);
    delimiter_lines_ = std::move(lines);
    if (!kept) redo_chunks_after(chunk);
}

bool HighlightSession::mentions_delimiter(std::size_t start, std::size_t end,
                                          std::string_view text) const {
    if (dialect_ != db::driver::kDialectMySql || language_->name != "sql") return false;
    const std::size_t newline = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    const std::size_t from = newline == std::string_view::npos ? 0 : newline;
    const std::size_t to = std::min(text.find('\n', end), text.size());
    return holds_delimiter_word(text.substr(from, to - from));
}

std::string HighlightSession::delimiter_after(std::size_t chunk) const {
    return chunk + 1 < chunks_.size() ? delimiter_at(chunks_[chunk + 1].start) : std::string();
}

void HighlightSession::redo_after_delimiter_change(std::size_t chunk, const std::string& was) {
    // The chunks after it read with the delimiter in effect at their start, which is the next
    // one's up to the next DELIMITER line.
    if (delimiter_after(chunk) != was) redo_chunks_after(chunk);
}

void HighlightSession::redo_chunks_after(std::size_t chunk) {
    if (chunk + 1 >= chunks_.size()) return;
    for (std::size_t i = chunk + 1; i < chunks_.size(); ++i) {
        chunks_[i].dirty = true;
        cancel_fresh(chunks_[i]);
        chunks_[i].ahead_ran_out = false;
    }
    mark_dirty(chunks_[chunk + 1].start, text_.size());
}

bool HighlightSession::ends_at_statement_boundary(const Chunk& chunk) const {
    const std::string_view part(text_.data() + chunk.start, chunk.length);
    const auto split =
        db::sql_split::split_statements(dialect_, part, delimiter_at(chunk.start), false);
    return only_white_space(part.substr(std::min(split.rest_start, part.size())));
}

HighlightSession::Parts HighlightSession::mask_chunk(Chunk& chunk) {
    Parts parts;
    if (!parser_) return parts;
    std::string fresh(chunk.length, '\0');
    mask(std::string_view(text_.data() + chunk.start, chunk.length), fresh.data(), chunk.start,
         &parts);
    const std::string_view old(masked_.data() + chunk.start, chunk.length);
    std::size_t first = 0;
    while (first < fresh.size() && fresh[first] == old[first]) ++first;
    if (first == fresh.size()) return parts;
    std::size_t last = fresh.size();
    while (last > first && fresh[last - 1] == old[last - 1]) --last;
    // A quote typed far up can change how the rest of the chunk reads: the tree learns of the
    // rewritten bytes as an edit of the same length.
    if (chunk.tree && !chunk.reparse_whole) {
        TSInputEdit edit{};
        edit.start_byte = static_cast<std::uint32_t>(first);
        edit.old_end_byte = static_cast<std::uint32_t>(last);
        edit.new_end_byte = edit.old_end_byte;
        edit.start_point = point_in(chunk, chunk.start + first);
        edit.old_end_point = point_in(chunk, chunk.start + last);
        edit.new_end_point = edit.old_end_point;
        ts_tree_edit(chunk.tree, &edit);
    }
    masked_.replace(chunk.start + first, last - first, fresh, first, last - first);
    chunk.first_edit = std::min(chunk.first_edit, first);
    return parts;
}

void HighlightSession::parse_headers(TSParser* parser, std::vector<Header>& headers) {
    for (auto& header : headers) {
        TSTree* tree = parse(parser, nullptr, header.text.data(), header.text.size(), false);
        header.tree = std::shared_ptr<TSTree>(tree, [](TSTree* t) {
            if (t) ts_tree_delete(t);
        });
    }
}

HighlightSession::Parsed HighlightSession::parse_chunk(Chunk& chunk, ByteSpan& changed, bool& have,
                                                       bool may_pause) {
    // Going on with its parse: the text is as the last call read it.
    auto parts = resumes(chunk) ? std::exchange(resumed_parts_, {}) : mask_chunk(chunk);
    auto& headers = parts.headers;
    auto& marks = parts.marks;
    auto widen = [&](ByteSpan range) {
        if (!have) {
            changed = range;
            have = true;
        }
        changed.start = std::min(changed.start, range.start);
        changed.end = std::max(changed.end, range.end);
    };
    // A chunk cut short is parsed anew: its tree covers only the bytes it was given. Edited
    // past them only, it keeps the tree it has.
    const std::size_t parsed = std::min(chunk.length, kParsedBytesLimit);
    const std::size_t first_edit = std::exchange(chunk.first_edit, kUnedited);
    chunk.dirty = false;
    if (parsed < chunk.length && chunk.tree && first_edit > parsed) return Parsed::done;
    if (parsed < chunk.length) chunk.reparse_whole = true;
    // Still plain: no bytes but the edited ones change their style.
    if (!worth_parsing(chunk, parsed)) return Parsed::done;
    // Its fresh parse ran out of time elsewhere: it gives up as one in a fresh open would, rather
    // than be parsed and handed out again and again.
    const bool out_of_time = std::exchange(chunk.fresh_ran_out, false);
    // A tree with errors is parsed afresh: error recovery makes a resumed or incremental parse
    // of such text both slower and unlike a fresh one. Where that does not fit the slice, it runs
    // elsewhere and the edited tree paints until it comes.
    const bool afresh = parse_elsewhere_ && may_pause && slice_end_ && !resumes(chunk) &&
                        !out_of_time && chunk.tree &&
                        ts_node_has_error(ts_tree_root_node(chunk.tree));
    cancel_fresh(chunk);
    const char* text = masked_.data() + chunk.start;
    TSTree* old = chunk.reparse_whole ? nullptr : chunk.tree;
    TSTree* kept = afresh ? chunk.tree : nullptr;
    if (chunk.reparse_whole && chunk.tree) {
        if (!afresh) ts_tree_delete(chunk.tree);
        chunk.tree = nullptr;
    }
    if (out_of_time) drop_outstanding();
    TSTree* next = out_of_time ? nullptr
                   : afresh    ? parse_within_slice(text, parsed)
                               : parse(parser_, old, text, parsed, may_pause);
    if (afresh && next && kept != old) ts_tree_delete(kept);
    if (afresh && !next) {
        parse_elsewhere(chunk, parsed);
        next = old = kept;
    }
    if (outstanding_) {
        // Left halfway at the slice's end: the next call goes on with it.
        chunk.dirty = true;
        chunk.first_edit = first_edit;
        resumed_parts_ = {std::move(headers), std::move(marks)};
        return Parsed::paused;
    }
    chunk.gave_up_on = next ? 0 : parsed;
    // Headers are parsed whole every time: their bytes may change style wherever they are.
    for (const auto& header : chunk.headers)
        widen({chunk.start + header.start, chunk.start + header.end});
    chunk.headers.clear();
    const auto old_marks = std::exchange(chunk.marks, {});
    if (!next) {
        if (old) ts_tree_delete(old);
        chunk.tree = nullptr;
        chunk.reparse_whole = true;
        widen({chunk.start, chunk.start + chunk.length});
        return Parsed::gave_up;
    }
    if (old == next) {
        // Kept until its fresh parse comes: only the edited bytes change.
    } else if (old) {
        std::uint32_t count = 0;
        TSRange* ranges = ts_tree_get_changed_ranges(old, next, &count);
        for (std::uint32_t i = 0; i < count; ++i)
            widen({chunk.start + ranges[i].start_byte, chunk.start + ranges[i].end_byte});
        std::free(ranges);
        ts_tree_delete(old);
    } else {
        widen({chunk.start, chunk.start + chunk.length});
    }
    const bool reparse_whole = next == kept && chunk.reparse_whole;
    chunk.tree = next;
    chunk.reparse_whole = reparse_whole;
    if (std::exchange(wants_fresh_, false) && !afresh) parse_elsewhere(chunk, parsed);
    std::erase_if(headers, [&](const Header& header) { return header.end > parsed; });
    parse_headers(parser_, headers);
    for (const auto& header : headers)
        widen({chunk.start + header.start, chunk.start + header.end});
    chunk.headers = std::move(headers);
    // Marks are few: only those that came or went change their bytes' style.
    std::erase_if(marks, [&](const Mark& mark) { return mark.end > parsed; });
    std::vector<Mark> changed_marks;
    std::ranges::set_symmetric_difference(old_marks, marks, std::back_inserter(changed_marks));
    for (const auto& mark : changed_marks)
        widen({chunk.start + mark.start, chunk.start + mark.end});
    chunk.marks = std::move(marks);
    return Parsed::done;
}

std::size_t HighlightSession::parse_split(std::size_t at, ByteSpan& changed, bool& have) {
    // Stopped, it gave up for that alone: its statements would each parse too fast to stop.
    if (parse_chunk(chunks_[at], changed, have, true) != Parsed::gave_up ||
        language_->name != "sql" || stopped())
        return 1;
    auto& chunk = chunks_[at];
    // Statements beside the one the parse ran out on are styled on their own.
    auto pieces = cut_apart(chunk.start, chunk.start + chunk.length);
    chunk.cut = true;
    if (pieces.size() == 1) return 1;
    const std::size_t count = replace_chunk(at, std::move(pieces));
    // Pieces left dirty would be rejoined by the next pass: they are parsed here whole.
    for (std::size_t k = at; k < at + count; ++k) parse_chunk(chunks_[k], changed, have, false);
    return count;
}

TSTree* HighlightSession::parse(TSParser* parser, const TSTree* old, const char* text,
                                std::size_t length, bool may_pause) {
    using Clock = std::chrono::steady_clock;
    // Only the pass's own parser is left halfway; the one styling ahead parses whole.
    const bool own = parser == parser_;
    const Outstanding job{old, text, length};
    if (own && outstanding_ && !(may_pause && *outstanding_ == job)) drop_outstanding();
    const bool resumed = own && outstanding_.has_value();
    if (!own || !outstanding_) ++parse_count_;
    const auto now = Clock::now();
    std::uint64_t timeout = own ? budget_micros_ - spent_micros_ : ahead_budget_micros_;
    const bool sliced = own && may_pause && slice_end_;
    if (sliced) {
        // At least a little, so every call takes the parse further.
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(*slice_end_ - now).count();
        timeout = std::min(timeout, static_cast<std::uint64_t>(std::max<std::int64_t>(left, 1)));
    }
    ts_parser_set_timeout_micros(parser, timeout);
    TSTree* tree = ts_parser_parse_string(parser, old, text, static_cast<std::uint32_t>(length));
    if (own)
        spent_micros_ += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - now).count());
    if (!tree && sliced && spent_micros_ < budget_micros_) {
        outstanding_ = job;
        return nullptr;
    }
    if (own) {
        outstanding_.reset();
        spent_micros_ = 0;
    }
    // Error recovery picks among versions of the stack by cost, and a parse resumed after a
    // pause or given an old tree can pick otherwise than a fresh one: such a tree is built
    // again afresh in one go, so the styles do not hang on where the slices fell or on the
    // edits before; a sliced pass leaves that to a parse elsewhere, unless it fits the slice.
    wants_fresh_ = false;
    if (tree && own && (resumed || old) && ts_node_has_error(ts_tree_root_node(tree))) {
        TSTree* fresh = nullptr;
        if (sliced && parse_elsewhere_) {
            if (!resumed) fresh = parse_within_slice(text, length);
            wants_fresh_ = !fresh;
        } else {
            ++parse_count_;
            ts_parser_set_timeout_micros(parser, budget_micros_);
            fresh =
                ts_parser_parse_string(parser, nullptr, text, static_cast<std::uint32_t>(length));
        }
        if (fresh || !wants_fresh_) {
            ts_tree_delete(tree);
            tree = fresh;
        }
    }
    // Out of its budget: the next parse starts afresh, not where this one stopped.
    if (!tree) ts_parser_reset(parser);
    return tree;
}

TSTree* HighlightSession::parse_within_slice(const char* text, std::size_t length) {
    if (!slice_end_) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                          *slice_end_ - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return nullptr;
    drop_outstanding();
    ++parse_count_;
    ts_parser_set_timeout_micros(parser_, static_cast<std::uint64_t>(left));
    TSTree* tree =
        ts_parser_parse_string(parser_, nullptr, text, static_cast<std::uint32_t>(length));
    if (!tree) ts_parser_reset(parser_);
    return tree;
}

void HighlightSession::parse_elsewhere(Chunk& chunk, std::size_t parsed) {
    static std::atomic<std::uint64_t> last_id{0};
    cancel_fresh(chunk);
    chunk.fresh_job = ++last_id;
    chunk.fresh_cancelled = std::make_shared<std::size_t>(0);
    fresh_parses_.push_back(
        {chunk.fresh_job, std::make_shared<const std::string>(masked_.data() + chunk.start, parsed),
         language_, budget_micros_, chunk.fresh_cancelled});
}

HighlightSession::FreshTree HighlightSession::parse_fresh(const FreshParse& job) {
    FreshTree out{job.id, job.text, nullptr, job.cancelled};
    if (!job.language || !job.language->grammar || !job.text) return out;
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, job.language->grammar);
    ts_parser_set_timeout_micros(parser, job.budget_micros);
    ts_parser_set_cancellation_flag(parser, job.cancelled.get());
    out.tree.reset(ts_parser_parse_string(parser, nullptr, job.text->data(),
                                          static_cast<std::uint32_t>(job.text->size())));
    ts_parser_delete(parser);
    return out;
}

HighlightSession::Applied HighlightSession::apply_fresh(FreshTree fresh) {
    const auto found = std::ranges::find_if(
        chunks_, [&](const Chunk& chunk) { return fresh.id && chunk.fresh_job == fresh.id; });
    if (found == chunks_.end() || !fresh.text) return {};
    auto& chunk = *found;
    const std::size_t parsed = std::min(chunk.length, kParsedBytesLimit);
    // Edited since, even where undone: a pass parses it again.
    if (chunk.dirty || parsed != fresh.text->size() ||
        std::string_view(masked_).substr(chunk.start, parsed) != *fresh.text)
        return {};
    chunk.fresh_job = 0;
    chunk.fresh_cancelled.reset();
    const ByteSpan whole{chunk.start, chunk.start + chunk.length};
    if (!fresh.tree) {
        if (fresh.cancelled && std::atomic_ref<std::size_t>(*fresh.cancelled).load()) return {};
        // Out of time: the next pass gives it up.
        chunk.fresh_ran_out = true;
        chunk.dirty = true;
        chunk.reparse_whole = true;
        chunk.first_edit = 0;
        return {{}, true};
    }
    // All of it: the trees come from two parses, not from an edit, so the ranges where they
    // differ miss a node of the same kind and extent built otherwise inside.
    const ByteSpan changed = whole;
    if (chunk.tree) ts_tree_delete(chunk.tree);
    chunk.tree = fresh.tree.release();
    chunk.reparse_whole = false;
    // The last fresh parse in: the chunks are parsed and may be chunked as a fresh text is.
    const bool rechunked = chunk_as_fresh();
    // Whole lines, as a pass restyles them.
    const auto line_start =
        changed.start == 0 ? std::string::npos : text_.rfind('\n', changed.start - 1);
    const auto line_end = text_.find('\n', changed.end);
    return {{line_start == std::string::npos ? 0 : line_start + 1,
             line_end == std::string::npos ? text_.size() : line_end},
            rechunked};
}

std::vector<std::shared_ptr<const std::size_t>> HighlightSession::fresh_parse_flags() const {
    std::vector<std::shared_ptr<const std::size_t>> flags;
    for (const auto& chunk : chunks_)
        if (chunk.fresh_cancelled) flags.push_back(chunk.fresh_cancelled);
    return flags;
}

ByteSpan HighlightSession::reparse() {
    return reparse_for(0).changed;
}

HighlightSession::Reparsed HighlightSession::reparse_for(std::uint64_t micros) {
    bool have = false;
    ByteSpan changed{};
    if (!parser_) {
        have = std::exchange(has_dirty_, false);
        return {have ? dirty_ : ByteSpan{}, true};
    }
    slice_end_.reset();
    if (micros) slice_end_ = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    bool paused = false;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < chunks_.size() && !paused; ++i) {
            if (!chunks_[i].dirty) continue;
            if (stopped()) {
                paused = true;
                break;
            }
            std::size_t count = 1;
            // A chunk whose parse goes on was chunked by the call that started it.
            if (language_->name == "sql" && !resumes(chunks_[i])) {
                // Edited pieces cut apart beside a stretch that ran out are chunked again as a
                // fresh text: a statement the grammar reads across the cut (a body's END) is one
                // again.
                if (chunks_[i].cut && !chunks_[i].gave_up_on) i = rejoin(i);
                // An edited chunk that no longer ends between statements takes in the next one.
                while (i + 1 < chunks_.size() && !ends_at_statement_boundary(chunks_[i]))
                    merge_chunks(i, i + 1);
                const auto& chunk = chunks_[i];
                // A chunk that gave up holds one statement: a statement end typed into it lets each
                // statement be tried alone.
                if (chunk.gave_up_on || chunk.length > kChunkLimit) {
                    auto pieces =
                        chunk.gave_up_on
                            ? cut_apart(chunk.start, chunk.start + chunk.length)
                            : make_chunks(chunk.start, chunk.start + chunk.length, kChunkTarget);
                    if (pieces.size() > 1) count = replace_chunk(i, std::move(pieces));
                }
            }
            for (std::size_t end = i + count; i < end;) {
                const std::size_t now = parse_split(i, changed, have);
                if (outstanding_) {
                    paused = true;
                    break;
                }
                i += now;
                end += now - 1;
            }
            --i;
        }
        // Chunked again as a fresh text once parsed, the new chunks are parsed in this pass.
        again = !paused && chunk_as_fresh();
    }
    slice_end_.reset();
    // The edited bytes are styled once the pass is over: a chunk not yet parsed has none of
    // their styles.
    if (!paused && has_dirty_) {
        changed = have ? ByteSpan{std::min(changed.start, dirty_.start),
                                  std::max(changed.end, dirty_.end)}
                       : dirty_;
        have = true;
        has_dirty_ = false;
    }
    if (!have) return {{}, !paused};
    // Whole lines: an edit can change how the rest of its line reads (a quote, a comment start).
    changed.end = std::min(changed.end, text_.size());
    const auto line_start =
        changed.start == 0 ? std::string::npos : text_.rfind('\n', changed.start - 1);
    changed.start = line_start == std::string::npos ? 0 : line_start + 1;
    const auto line_end = text_.find('\n', changed.end);
    changed.end = line_end == std::string::npos ? text_.size() : line_end;
    return {changed, !paused};
}

bool HighlightSession::passes_checks(const TSQueryMatch& match, std::size_t offset) const {
    const auto& checks = language_->checks;
    if (match.pattern_index >= checks.size()) return true;
    for (const auto& check : checks[match.pattern_index]) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const auto& capture = match.captures[i];
            if (capture.index != check.capture) continue;
            const auto start = offset + ts_node_start_byte(capture.node);
            const auto end = offset + ts_node_end_byte(capture.node);
            if (!std::regex_search(text_.begin() + static_cast<std::ptrdiff_t>(start),
                                   text_.begin() + static_cast<std::ptrdiff_t>(end),
                                   check.expression))
                return false;
        }
    }
    return true;
}

template <typename Visit>
void HighlightSession::captures_in_tree(TSQueryCursor* cursor, const TSTree* tree,
                                        std::size_t offset, ByteSpan span, Visit visit) const {
    const auto start = static_cast<std::uint32_t>(span.start - offset);
    const auto end = static_cast<std::uint32_t>(span.end - offset);
    ts_query_cursor_set_byte_range(cursor, start, end);
    const auto run = [&](TSNode node) {
        ts_query_cursor_exec(cursor, language_->highlights, node);
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            if (!passes_checks(match, offset)) continue;
            for (std::uint16_t k = 0; k < match.capture_count; ++k) {
                const auto& capture = match.captures[k];
                visit(offset + ts_node_start_byte(capture.node),
                      offset + ts_node_end_byte(capture.node), match.pattern_index, capture.index);
            }
        }
    };
    // Each node under the root that reaches into the span is queried on its own: a cursor from
    // the root steps over every node before the span, each step scanning the siblings after it,
    // and the root of a text in error recovery holds thousands of them (70 ms a call at 128 KB).
    // No pattern starts at the root itself. A query started at a node reads it without the alias
    // its parent gives it (a `field` under an error reads as the hidden rule behind it), so a span
    // holding such a node is queried from the root.
    const TSNode root = ts_tree_root_node(tree);
    TSTreeCursor top = ts_tree_cursor_new(root);
    TSTreeCursor bare = ts_tree_cursor_new(root);
    std::vector<TSNode> nodes;
    bool aliased = false;
    for (bool more = ts_tree_cursor_goto_first_child_for_byte(&top, start) >= 0; more && !aliased;
         more = ts_tree_cursor_goto_next_sibling(&top)) {
        const TSNode node = ts_tree_cursor_current_node(&top);
        if (ts_node_start_byte(node) >= end && ts_node_start_byte(node) > start) break;
        ts_tree_cursor_reset(&bare, node);
        aliased = ts_node_symbol(ts_tree_cursor_current_node(&bare)) != ts_node_symbol(node);
        nodes.push_back(node);
    }
    ts_tree_cursor_delete(&bare);
    ts_tree_cursor_delete(&top);
    if (aliased) {
        run(root);
        return;
    }
    for (const TSNode node : nodes) run(node);
}

template <typename Visit>
void HighlightSession::captures_in_headers(TSQueryCursor* cursor,
                                           const std::vector<Header>& headers, std::size_t offset,
                                           ByteSpan span, Visit visit) const {
    for (const auto& header : headers) {
        const ByteSpan own{std::max(span.start, offset + header.start),
                           std::min(span.end, offset + header.end)};
        if (!header.tree || own.empty()) continue;
        captures_in_tree(
            cursor, header.tree.get(), offset + header.start, own,
            [&](std::size_t start, std::size_t end, std::uint16_t pattern, std::uint32_t capture) {
                start = std::max(start, own.start);
                end = std::min(end, offset + header.end);
                if (start < end) visit(start, end, pattern, capture);
            });
    }
}

template <typename Visit>
void HighlightSession::captures_in_marks(const std::vector<Mark>& marks, std::size_t offset,
                                         ByteSpan span, Visit visit) {
    for (const auto& mark : marks) {
        const std::size_t start = std::max(span.start, offset + mark.start);
        const std::size_t end = std::min(span.end, offset + mark.end);
        if (start < end) visit(start, end, kMarkPattern, mark.capture);
    }
}

template <typename Visit>
void HighlightSession::for_each_capture(ByteSpan span, Visit visit) const {
    if (!language_->highlights || span.empty() || chunks_.empty()) return;
    TSQueryCursor* cursor = ts_query_cursor_new();
    for (std::size_t i = chunk_at(span.start); i < chunks_.size(); ++i) {
        const auto& chunk = chunks_[i];
        if (chunk.start >= span.end) break;
        if (!chunk.tree) continue;
        const ByteSpan part{std::max(span.start, chunk.start),
                            std::min(span.end, chunk.start + chunk.length)};
        captures_in_tree(cursor, chunk.tree, chunk.start, part, visit);
        captures_in_headers(cursor, chunk.headers, chunk.start, part, visit);
        captures_in_marks(chunk.marks, chunk.start, part, visit);
    }
    ts_query_cursor_delete(cursor);
}

namespace {

struct PaintSpan {
    std::size_t start, end;
    std::uint16_t pattern;
    std::uint32_t capture;
};

// The highest-priority capture over each byte: the later pattern paints over the earlier.
void fill_styles(std::vector<PaintSpan>& spans, ByteSpan span,
                 std::span<const std::uint8_t> capture_styles, std::span<std::uint8_t> styles) {
    std::fill(styles.begin(), styles.end(), 0);
    std::stable_sort(spans.begin(), spans.end(),
                     [](const PaintSpan& a, const PaintSpan& b) { return a.pattern < b.pattern; });
    for (const auto& s : spans) {
        const auto from = std::max(s.start, span.start);
        const auto to = std::min(s.end, span.end);
        if (from >= to) continue;
        std::fill(styles.begin() + static_cast<std::ptrdiff_t>(from - span.start),
                  styles.begin() + static_cast<std::ptrdiff_t>(to - span.start),
                  capture_styles[s.capture]);
    }
}

}  // namespace

void HighlightSession::paint(ByteSpan span, std::span<const std::uint8_t> capture_styles,
                             std::span<std::uint8_t> styles) const {
    std::vector<PaintSpan> spans;
    for_each_capture(span, [&](std::size_t start, std::size_t end, std::uint16_t pattern,
                               std::uint32_t capture) {
        if (capture < capture_styles.size() && capture_styles[capture] != 0)
            spans.push_back({start, end, pattern, capture});
    });
    fill_styles(spans, span, capture_styles, styles);
}

bool HighlightSession::paint_ahead(std::span<const ByteSpan> spans, std::size_t ahead,
                                   std::span<const std::uint8_t> capture_styles,
                                   std::vector<std::vector<std::uint8_t>>& styles,
                                   std::uint64_t budget_micros) {
    styles.assign(spans.size(), {});
    for (std::size_t s = 0; s < spans.size(); ++s)
        styles[s].assign(spans[s].end - spans[s].start, 0);
    if (!ahead_parser_ || !language_->highlights || spans.empty() || chunks_.empty()) return true;
    ahead_budget_micros_ = budget_micros ? std::min(budget_micros, budget_micros_) : budget_micros_;
    bool whole = true;
    const std::size_t parse_end = std::min(text_.size(), spans.back().end + ahead);
    std::vector<std::vector<PaintSpan>> found(spans.size());
    TSQueryCursor* cursor = ts_query_cursor_new();
    for (std::size_t i = chunk_at(spans.front().start); i < chunks_.size(); ++i) {
        auto& chunk = chunks_[i];
        if (chunk.start >= spans.back().end) break;
        // A chunk parsed since its last edit serves as it is; any other is parsed from its
        // start to a little past what shows.
        TSTree* own_tree = nullptr;
        const TSTree* tree = chunk.dirty ? nullptr : chunk.tree;
        Parts own;
        const std::vector<Header>* headers = &chunk.headers;
        const std::vector<Mark>* marks = &chunk.marks;
        if (!tree) {
            const std::size_t length = std::min(chunk.length, parse_end - chunk.start);
            std::string part(length, '\0');
            const std::string_view raw(text_.data() + chunk.start, length);
            mask(raw, part.data(), chunk.start, &own);
            // Cut short inside a dollar-quoted string, its words are left plain rather than read
            // as code until the whole parse sees where it closes.
            if (length < chunk.length && own.open_dollar < length)
                blank(part.data(), own.open_dollar, length);
            const std::size_t parsed = std::min(length, kParsedBytesLimit);
            // Its own parser: a pass left halfway goes on after it. Once out of time, it is not
            // tried again before an edit: every paint would spend its budget anew.
            if (worth_parsing(chunk, parsed) && !chunk.ahead_ran_out) {
                own_tree = parse(ahead_parser_, nullptr, part.data(), parsed, false);
                chunk.ahead_ran_out = !own_tree;
            }
            whole = whole && own_tree;
            tree = own_tree;
            std::erase_if(own.headers, [&](const Header& header) { return header.end > parsed; });
            std::erase_if(own.marks, [&](const Mark& mark) { return mark.end > parsed; });
            if (own_tree) parse_headers(ahead_parser_, own.headers);
            headers = &own.headers;
            marks = &own.marks;
        }
        for (std::size_t s = 0; tree && s < spans.size(); ++s) {
            const ByteSpan part{std::max(spans[s].start, chunk.start),
                                std::min(spans[s].end, chunk.start + chunk.length)};
            if (part.empty()) continue;
            const auto keep = [&](std::size_t start, std::size_t end, std::uint16_t pattern,
                                  std::uint32_t capture) {
                if (capture < capture_styles.size() && capture_styles[capture] != 0)
                    found[s].push_back({start, end, pattern, capture});
            };
            captures_in_tree(cursor, tree, chunk.start, part, keep);
            captures_in_headers(cursor, *headers, chunk.start, part, keep);
            captures_in_marks(*marks, chunk.start, part, keep);
        }
        if (own_tree) ts_tree_delete(own_tree);
    }
    ts_query_cursor_delete(cursor);
    for (std::size_t s = 0; s < spans.size(); ++s)
        fill_styles(found[s], spans[s], capture_styles, styles[s]);
    return whole;
}

std::vector<std::string> HighlightSession::captures_at(std::size_t position) const {
    std::vector<std::pair<std::uint16_t, std::string>> found;
    for_each_capture({position, position + 1}, [&](std::size_t start, std::size_t end,
                                                   std::uint16_t pattern, std::uint32_t capture) {
        if (start <= position && position < end)
            found.emplace_back(pattern, language_->capture_names[capture]);
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& [pattern, name] : found) out.push_back(std::move(name));
    return out;
}

}  // namespace velmo::ui::sql_editor
