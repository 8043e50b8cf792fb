#pragma once

// The rows' text of a writer that keeps them as JSON escaped for its place inside a JSON string
// (an AI answer's text member), open to a driver that formats values itself: a number, a NULL,
// or a text that needs no escape and no shortening is written straight at the text's end, as
// the writer itself would write it. Everything else goes through the writer's calls.
//
// The text is written through a cursor: the string is kept longer than the text, which ends at
// `used()`, so a value costs no size bookkeeping of the string's own.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "lib/json_string.h"

namespace velmo::db::driver {

class JsonRowText {
  public:
    // The longest text written here as it stands; a longer one is the writer's to shorten.
    std::size_t plain_limit() const { return plain_limit_; }

    // Room for a value of at most `most` bytes, after the comma that parts it from the one
    // before; number_end gives where the value ends.
    char* number_room(std::size_t most) {
        separate();
        return room(most);
    }
    void number_end(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }
    void null() { number_end(put_bytes(number_room(4), "null")); }

    // Room for a text of at most `most` bytes between its quotes; the text needs no escape and
    // is no longer than plain_limit(). text_end gives where it ends.
    char* text_room(std::size_t most) {
        separate();
        return put_bytes(room(most + 4), "\\\"");
    }
    void text_end(char* end) {
        number_end(put_bytes(end, "\\\""));
        escapes_ += 2;
    }
    // Writes a text that needs no escape and no shortening; false, with nothing written, for
    // any other.
    bool plain_text(std::string_view text) {
        if (text.size() > plain_limit_ || !lib::is_plain_json_text(text)) return false;
        char* at = text_room(text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        text_end(at + text.size());
        return true;
    }

    // The writer's side.
    // Starts an empty text in `room`, whose bytes are never read; texts longer than
    // `plain_limit` are not written here.
    void start(std::string room, std::size_t plain_limit) {
        text_ = std::move(room);
        used_ = 0;
        plain_limit_ = plain_limit;
    }
    void begin_row() {
        escapes_ = 0;
        first_value_ = true;
    }
    std::size_t used() const { return used_; }
    // Takes the text back to its first `used` bytes.
    void cut(std::size_t used) { used_ = used; }
    // How many bytes longer than written once the row's text is.
    std::size_t escapes() const { return escapes_; }
    void add_escapes(std::size_t bytes) { escapes_ += bytes; }
    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void separate() {
        if (!first_value_) put(',');
        first_value_ = false;
    }
    // Room for `bytes` more at the text's end, where the next value is written.
    char* room(std::size_t bytes) {
        if (text_.size() - used_ < bytes) grow(bytes);
        return text_.data() + used_;
    }
    // Runs `write` on the text as a string of its own length; gives what `write` gives.
    template <typename Write>
    auto as_string(Write write) {
        text_.resize(used_);
        auto given = write(text_);
        used_ = text_.size();
        return given;
    }
    // The text, cut to its length; the writer starts again before writing more.
    std::string take() {
        text_.resize(used_);
        used_ = 0;
        return std::move(text_);
    }

  private:
    void grow(std::size_t bytes);
    template <std::size_t N>
    static char* put_bytes(char* at, const char (&bytes)[N]) {
        std::memcpy(at, bytes, N - 1);
        return at + N - 1;
    }

    std::string text_;
    std::size_t used_ = 0;  // the bytes of text_ that hold the text
    std::size_t plain_limit_ = 0;
    std::size_t escapes_ = 0;
    bool first_value_ = true;
};

}  // namespace velmo::db::driver
