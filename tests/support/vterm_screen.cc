/*
 * Wraps a libvterm terminal so that tests can feed it output and ask what is displayed. Bytes
 * given to feed change libvterm's own screen, from which cells and the cursor position are read on
 * demand. Cursor visibility, cursor shape and bells arrive instead through callbacks, which store
 * them in the object. Rows and columns are 1-based outside and 0-based inside libvterm.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include "platform/cp437.h"

namespace quill::testing {
namespace {

// The terminal's palette order is ANSI's; the PC's swaps red and blue, cyan and brown.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Gives -1 for a default colour and -2 for RGB or an index from 16 up. Index 1 becomes 4; its
// bright form, index 9, becomes 8 + 4 = 12.
int toPcColour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;  // a program here never sends RGB
  int index = colour.indexed.idx;
  if (index < 8) return kAnsiToPc[index];
  if (index < 16) return 8 + kAnsiToPc[index - 8];
  return -2;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns)
    : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer to this table rather than a copy.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    // The header only forward-declares libvterm's structs, so onSetTermProp takes int and void*,
    // and this lambda adapts the signature.
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return onSetTermProp(prop, value, user);
    };
    c.bell = &VtermScreen::onBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Reset comes after the callbacks are set, so that the initial cursor properties are reported to
  // this object.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string VtermScreen::takeReplies() {
  std::string replies;
  char buffer[256];
  while (std::size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) replies.append(buffer, n);
  return replies;
}

void VtermScreen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

int VtermScreen::onSetTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  auto* v = static_cast<VTermValue*>(value);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = v->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = v->number;
  return 1;
}

int VtermScreen::onBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  return 1;
}

VtermScreen::Cell VtermScreen::cell(int row, int column) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
  Cell out;
  // Only the first code point of a cell is kept; combining marks are dropped.
  out.glyph = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
  bool reverse = c.attrs.reverse;
  // Under reverse video the colours trade places, and the flag follows the colour's origin because
  // libvterm marks default foreground and default background differently.
  out.foreground = toPcColour(reverse ? c.bg : c.fg, !reverse);
  out.background = toPcColour(reverse ? c.fg : c.bg, reverse);
  out.blink = c.attrs.blink;
  return out;
}

std::string VtermScreen::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column)
    cp437::appendUtf8(text, cell(row, column).glyph);
  return text;
}

int VtermScreen::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::cursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace quill::testing
