// Reads ESC/P as a printer does: bytes in, in blocks of any size, pages of marks out. A command
// cut between two blocks is held until its last byte comes, so the pages never depend on how the
// stream was cut. Pure: no I/O, no clock; its memory stays within about one page whatever the
// bytes (a page holds at most kMaxPageBytes of marks, the rest is counted and dropped).
//
//   escp::Interpreter printer([&](escp::Page&& page) { render(page); });
//   printer.feed(block);  // as often as there are blocks; the printer's state carries over
//   printer.finish();     // the end of the stream: the page in progress comes out if it has marks
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "escp/model.h"
#include "escp/page.h"
#include "escp/printer_state.h"

namespace quill::escp {

// What the interpreter could not put on paper.
struct Warnings {
  // Commands skipped whole: unknown ones (ESC and the byte after it), those whose effect is not
  // modelled (skipped by their length, parameters and data included), and a command the stream
  // ended in the middle of (at finish()).
  std::uint64_t skipped = 0;
  // The first of them: its first bytes (ESC, its letter, and the letter after ESC ( or the m of
  // ESC *) and the offset of its ESC from the first byte ever fed.
  std::array<std::uint8_t, 3> firstSkipped{};
  std::uint8_t firstSkippedSize = 0;
  std::uint64_t firstSkippedOffset = 0;
  // Glyphs and bit images left off a page that already held kMaxPageBytes of marks.
  std::uint64_t droppedMarks = 0;

  bool any() const { return skipped != 0 || droppedMarks != 0; }
  bool operator==(const Warnings&) const = default;
};

// The warnings in a line for a person: "2 commands skipped, the first ESC ( G at byte 41; 3
// marks dropped from full pages". Empty when there are none.
std::string describe(const Warnings& warnings);

// A command's first bytes as the reference names them: "ESC i", "ESC ( G", "ESC * 72", "ESC 0x92".
std::string commandName(std::span<const std::uint8_t> bytes);

class Interpreter {
 public:
  // Takes each page as it is ejected (form feed, a line past the bottom margin, finish()). Called
  // from inside feed() and finish(); it must not feed this interpreter.
  using PageSink = std::function<void(Page&& page)>;

  // Room for the marks of one page, in bytes of Glyph and BitImage (their data included): far
  // more than a page of text overprinted many times or of 360 dpi graphics needs.
  static constexpr std::size_t kMaxPageBytes = 16u << 20;

  explicit Interpreter(PageSink sink, const Model& model = kModel24Pin);
  ~Interpreter();
  Interpreter(Interpreter&&) noexcept;
  Interpreter& operator=(Interpreter&&) noexcept;

  // Reads the next bytes of the stream.
  void feed(std::span<const std::uint8_t> bytes);
  // The end of the stream: a command left unfinished is dropped (and counted as skipped), and the
  // page in progress goes to the sink if it holds any mark. The state stays, so that feeding on
  // prints the next page as the printer would.
  void finish();

  // The page being printed, with its marks so far; its length is the page length in force.
  const Page& page() const;
  const PrinterState& state() const;
  const Warnings& warnings() const;
  const Model& model() const;
  // How many bytes have been fed, and how many pages have gone to the sink.
  std::uint64_t offset() const;
  std::uint64_t pagesDone() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Every page of a whole stream, the last one in progress included when it has marks.
std::vector<Page> interpret(std::span<const std::uint8_t> bytes, const Model& model = kModel24Pin,
                            Warnings* warnings = nullptr);

}  // namespace quill::escp
