// Whether a document sent without a format of its own is text: what a printer language never
// is. Pure.
#pragma once

#include <cstdint>
#include <span>

namespace quill::printer_app {

// Text is UTF-8 with no control code but tab, line feed, form feed and carriage return: ESC/P,
// PCL and PJL all use ESC or another control code, anywhere in a document. Fed a document in
// blocks of any size, it decides on all of it.
class TextSniffer {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // Whether every byte so far may be text: once false, nothing fed later makes it text.
  bool stillText() const { return text_; }
  // Whether the bytes fed are a whole text: at least one character, none cut off at the end.
  bool wholeText() const { return text_ && seen_ && continuations_ == 0; }

 private:
  bool text_ = true;
  bool seen_ = false;
  int continuations_ = 0;  // of the character in progress
};

// Whether the bytes are a whole text, as TextSniffer decides.
bool looksLikeText(std::span<const std::uint8_t> document);

}  // namespace quill::printer_app
