#pragma once
// OutText: the text of one frame on its way to a window's socket. Mostly a plain string.
// A tool answer with a long output instead keeps that output by reference, as a piece
// spliced into the text at one offset: an output the tool keeps between calls (the
// reply of settings.get, some 128 KB) is then neither copied nor allocated again for
// every answer, and the socket takes the three parts in one gathered write. The frame's
// bytes are always the text before the offset, the piece, and the rest of the text.
//
// A plain value; the piece is immutable and shared, so a copy may go to any thread.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::runtime::ws {

class OutText {
 public:
  OutText() = default;
  // A whole text.
  OutText(std::string text) : text_(std::move(text)), at_(text_.size()) {}  // implicit: any text goes as it is
  // `text` with `piece` put in at byte `at` (at most text.size()); `keeper` holds the
  // piece's bytes for as long as any copy lives.
  OutText(std::string text, std::size_t at, std::string_view piece, std::shared_ptr<const void> keeper)
      : text_(std::move(text)), at_(at < text_.size() ? at : text_.size()), piece_(piece), keeper_(std::move(keeper)) {}

  // The frame's length.
  std::size_t size() const { return text_.size() + piece_.size(); }
  bool empty() const { return size() == 0; }
  // Whether a piece is kept by reference.
  bool spliced() const { return !piece_.empty(); }

  // The frame's bytes in three parts (the last two empty for a whole text).
  std::string_view head() const { return std::string_view(text_).substr(0, at_); }
  std::string_view piece() const { return piece_; }
  std::string_view tail() const { return std::string_view(text_).substr(at_); }

  void append_to(std::string& out) const {
    out.append(head());
    out.append(piece_);
    out.append(tail());
  }
  // The frame's bytes as one string (a copy when spliced).
  std::string str() const {
    std::string out;
    out.reserve(size());
    append_to(out);
    return out;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
  std::string_view piece_;
  std::shared_ptr<const void> keeper_;
};

}  // namespace corvane::runtime::ws
