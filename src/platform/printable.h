// Text that comes from outside the program (a setting, an argument, a server's message, the
// system's error text) made safe to show on a terminal or write to a log: it can never move the
// cursor, retitle the window or start a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// The text with every control character escaped: ESC as \e, newline \n, CR \r, tab \t, other C0
// controls and DEL as \xNN, C1 controls (U+0080-U+009F) as \u00NN, the bidirectional controls
// (U+202A-U+202E, U+2066-U+2069) as \uNNNN, bytes that are not UTF-8 as \xNN, and a backslash
// as \\ so that an escape in the text cannot pass for one of these.
std::string printable(std::string_view text);

}  // namespace quill
