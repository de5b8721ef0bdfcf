// A real terminal emulator (libvterm) for tests: feed it the bytes a program wrote and read back
// what a user would see, cell by cell, in PC colour numbers.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace quill::testing {

class VtermScreen {
 public:
  VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int columns);
  // What the emulator answered to the queries fed to it since the last call (DA, DECRQSS...).
  std::string takeReplies();

  struct Cell {
    char32_t glyph = U' ';  // a blank for an empty cell
    int foreground = -1;    // PC colour 0-15; -1 for the terminal's default
    int background = -1;    // PC colour 0-7 (or 8-15 if a program set a bright one); -1 default
    bool blink = false;
  };
  // Row and column are 1-based.
  Cell cell(int row, int column) const;
  // The row's glyphs as UTF-8, trailing blanks kept.
  std::string rowText(int row) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  // libvterm's shape: 1 block, 2 underline, 3 bar.
  int cursorShape() const { return cursorShape_; }
  int bells() const { return bells_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  static int onSetTermProp(int prop, void* value, void* user);
  static int onBell(void* user);

  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int columns_;
  bool cursorVisible_ = true;
  int cursorShape_ = 1;
  int bells_ = 0;
};

}  // namespace quill::testing
