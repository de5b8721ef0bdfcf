/*
 * Draws the menu, reads a number and sends that entry's printer command, until the end of the
 * program unwinds the loop with ProgramExit. run() arms the trap and calls runPasses(), which goes
 * on drawing, reading and sending until a number out of range makes it return or a Failure unwinds
 * it; both lead back to run()'s first step. Failures pass through ErrorTrap::handle(), which shows
 * the error screen and arms the trap again. sending_ links the two loops: it tells run() whether a
 * printer failure belongs to an entry and should be reported.
 */
#include "menu/menu_cycle.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/text_console.h"
#include "menu/number_reading.h"
#include "platform/dos.h"
#include "printer/printer_commands.h"

namespace quill {
namespace {

// Code page 437 box drawing.
constexpr char kTopLeft = '\xC9';
constexpr char kDouble = '\xCD';
constexpr char kTitleLeft = '\xB5';
constexpr char kTitleRight = '\xC6';
constexpr char kTopRight = '\xBB';
constexpr char kSide = '\xBA';
constexpr char kDivider = '\xB3';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomDivider = '\xCF';
constexpr char kBottomRight = '\xBC';

// A framed row is 73 columns: margin 5, side 1, left cell 33, divider 1, right cell 32, side 1.
// The title line and the last entry are spelled out separately and have to add up to the same
// width.
constexpr std::size_t kLeftCellWidth = 33;
constexpr std::size_t kRightCellWidth = 32;
constexpr int kEntryRows = 18;
constexpr int kLastChoice = 38;

// The labels as the menu shows them; they read like the printer command table's but belong to
// the screen, which is drawn from its own fixed lines.
constexpr std::array<std::string_view, kEntryRows> kLeftLabels = {
    "Initialize/Reset Printer",
    "Form Feed",
    "Line Feed",
    "1/6 inch line spacing",
    "1/8 inch  line spacing",
    "1/18 inch line spacing",
    "Select 10 CPI",
    "Select 12 CPI",
    "Select 15 CPI",
    "Select 17 CPI (Condensed)",
    "Select 20 CPI",
    "Select Double-Width Mode",
    "Cancel Double-Width Mode",
    "Select Double-Hight Mode",
    "Cancel Double-Hight Mode",
    "Select Double-Strike Mode",
    "Cancel Double-Strike Mode",
    "Select Emphasized Mode",
};
constexpr std::array<std::string_view, kEntryRows> kRightLabels = {
    "Select Superscript Mode",    "Cancel Superscript Mode",    "Select Subscript Mode",
    "Cancel Subscript Mode",      "Select Italic Mode",         "Cancel Italic Mode",
    "Normal Character Style",     "Outline Character Style",    "Shadow Character Style",
    "Outline & shadow Ch. Style", "Roman Font(Letter Quality)", "Scans Serif Font   (LQ)",
    "Courier Font       (LQ)",    "Prestige Font      (LQ)",    "Script Font        (LQ)",
    "OCR-B Font         (LQ)",    "Orator Font        (LQ)",    "Draft Font",
};

constexpr std::string_view kMargin = "     ";
constexpr std::string_view kTitle = "Epson Action Printer 3000 Menu";
// Entries 19 and 38 share a row printed in three pieces, because RETURN TO DOS has its own colour.
// The pieces take 57, 13 and 3 columns, 73 together, so a change to one needs a matching change in
// another.
constexpr std::string_view kLastEntry =
    "     \xBA 19)  Cancel Emphasized Mode     \xB3 38)  <Finished> ";
constexpr std::string_view kReturnToDos = "RETURN TO DOS";
constexpr std::string_view kLastEntryEnd = "  \xBA";
constexpr std::string_view kPrompt = "ENTER CHOICE :  ";
constexpr std::string_view kNotice = "You must enter a number between 1 and 38";

constexpr std::string_view kHeadline = "AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER";
constexpr std::string_view kCheckPrinter =
    "             Check your printer to ascertain that it is ON and it";
constexpr std::string_view kOnLine = "                                 is ON-LINE.";
constexpr std::string_view kPressAnyKey = "Press any key to continue....";

// The choice value (1 to 38) rounded to the nearest whole number, halves to even. The fraction is
// exact: a float and its whole part lie in the same binade.
int roundHalfEven(float value) {
  // The cast cuts toward zero, which is the floor for the positive values that get here. 2.5 gives
  // whole 2, even, and stays 2; 3.5 gives whole 3, odd, and becomes 4.
  int whole = static_cast<int>(value);
  float fraction = value - static_cast<float>(whole);
  if (fraction > 0.5f || (fraction == 0.5f && whole % 2 != 0)) ++whole;
  return whole;
}

// A menu line built by the compiler: the first frame is drawn without building any text.
struct FixedLine {
  std::array<char, kScreenColumns> text{};
  std::size_t size = 0;

  constexpr FixedLine& add(std::string_view part) {
    // The bound is left to the compiler: in a constant such as kMenuLines, a write past
    // kScreenColumns is no constant expression and stops the build.
    for (char c : part) text[size++] = c;
    return *this;
  }
  constexpr FixedLine& add(char c, std::size_t count = 1) {
    while (count-- > 0) text[size++] = c;
    return *this;
  }
  // The view points into this object, so it may be used only while the line lives; those
  // drawMenu() prints come from the static kMenuLines.
  constexpr std::string_view view() const { return {text.data(), size}; }
};

// " 7)  Label" padded with blanks to the cell's width.
constexpr FixedLine entryCell(int number, std::string_view label, std::size_t width) {
  FixedLine cell;
  cell.add(' ', number < 10 ? 2 : 1);
  if (number >= 10) cell.add(static_cast<char>('0' + number / 10));
  cell.add(static_cast<char>('0' + number % 10)).add(")  ").add(label);
  // Number and bracket take 6 columns whether the number has one digit or two, leaving 27 for a
  // left label and 26 for a right one. A longer label would make this unsigned subtraction wrap.
  return cell.add(' ', width - cell.size);
}

constexpr FixedLine frameLine(const FixedLine& left, const FixedLine& right) {
  FixedLine line;
  return line.add(kMargin).add(kSide).add(left.view()).add(kDivider).add(right.view()).add(kSide);
}

struct MenuLines {
  FixedLine titleLeft, titleRight, empty, bottom;
  std::array<FixedLine, kEntryRows> entries;
};

constexpr MenuLines kMenuLines = [] {
  MenuLines m;
  // The left part is 24 columns and the right part 19; the 30 characters of kTitle between them
  // bring the line to 73.
  m.titleLeft.add(kMargin).add(kTopLeft).add(kDouble, 17).add(kTitleLeft);
  m.titleRight.add(kTitleRight).add(kDouble, 17).add(kTopRight);
  FixedLine leftBlank, rightBlank;
  m.empty = frameLine(leftBlank.add(' ', kLeftCellWidth), rightBlank.add(' ', kRightCellWidth));
  m.bottom.add(kMargin).add(kBottomLeft).add(kDouble, kLeftCellWidth).add(kBottomDivider);
  m.bottom.add(kDouble, kRightCellWidth).add(kBottomRight);
  // Row k pairs entry k with entry k + 19: row 1 holds 1 and 20, row 18 holds 18 and 37. Entries
  // 19 and 38 are left to kLastEntry.
  for (int k = 1; k <= kEntryRows; ++k) {
    m.entries[k - 1] = frameLine(entryCell(k, kLeftLabels[k - 1], kLeftCellWidth),
                                 entryCell(k + 19, kRightLabels[k - 1], kRightCellWidth));
  }
  return m;
}();

}  // namespace

void ErrorTrap::install() {
  // run() calls this on every turn, so only the first call may change the state.
  if (state_ == State::NotInstalled) state_ = State::Armed;
}

void ErrorTrap::handle(const Failure& failure) {
  // stopOnFailure() ends the program, so the code below runs only for a trap that was Armed. line_
  // and location_ still name the last error screen statement begun, or their initial values if
  // there was none.
  if (state_ != State::Armed) end_.stopOnFailure(failure, line_, location_);
  state_ = State::Handling;
  try {
    showErrorScreen();
  } catch (const Failure& screenFailure) {
    end_.stopOnFailure(screenFailure, line_, location_);
  }
  // Reached only when the whole screen was shown and the key wait came back; from here a later
  // failure gets the screen again.
  state_ = State::Armed;
}

void ErrorTrap::showErrorScreen() {
  // Each statement records its line number and code location before it runs, so that a failure
  // raised by it is reported at the right place.
  auto statement = [this](int line, CodeLocation location) {
    line_ = line;
    location_ = location;
  };
  // Calls that follow one statement() share its number: a failure in locate(), setColor() or
  // print() after 10030 is reported as 10030. A step added without its own call would be reported
  // under the preceding number.
  statement(10010, callerLocation());
  console_.clear();
  statement(10020, callerLocation());
  console_.setColor(15, 1, 1);
  statement(10030, callerLocation());
  console_.locate(7, 12);
  console_.setColor(20, 15, 1);
  console_.print(kHeadline, PrintEnding::LineEnd);
  statement(10035, callerLocation());
  console_.print("", PrintEnding::LineEnd);
  statement(10037, callerLocation());
  console_.setColor(15, 1, 1);
  statement(10040, callerLocation());
  console_.print(kCheckPrinter, PrintEnding::LineEnd);
  statement(10050, callerLocation());
  console_.print(kOnLine, PrintEnding::LineEnd);
  statement(10060, callerLocation());
  console_.print("", PrintEnding::LineEnd);
  statement(10070, callerLocation());
  console_.locate(25, 1);
  console_.print(kPressAnyKey, PrintEnding::NextZone);
  console_.print("", PrintEnding::LineEnd);
  statement(10080, callerLocation());
  waitForAnyKey(console_);
}

// The trap shares this console and program end; all are held by reference and must outlive the
// cycle.
MenuCycle::MenuCycle(TextConsole& console, PrinterChannel& printer, Dos& dos, ProgramEnd& end,
                     int noticePauseMs)
    : console_(console),
      printer_(printer),
      end_(end),
      trap_(console, end),
      dos_(dos),
      noticePauseMs_(noticePauseMs) {}

void MenuCycle::run() {
  // A restart is a turn of this loop, never a nested call, so any number of recoveries and
  // notices leave nothing behind.
  for (;;) {
    trap_.install();
    console_.setColor(15, 1, 1);
    try {
      runPasses();
    } catch (const PrinterFailure& failure) {
      // The report comes before handle(), which waits for a key and may end the program. With
      // sending_ at 0 the failure belongs to no entry and goes only to the screen.
      if (sending_ != 0 && reporter_) reporter_(failure, sending_);
      sending_ = 0;
      trap_.handle(failure);
    } catch (const Failure& failure) {
      sending_ = 0;
      trap_.handle(failure);
    }
  }
}

void MenuCycle::runPasses() {
  // finishRun() leaves by ProgramExit, which neither catch clause in run() names, so a break
  // passes through inputLine() and both loops.
  const BreakHandler onBreak = [this] {
    end_.writeOutput("*Break*");
    end_.finishRun(true);
  };
  for (;;) {
    drawMenu();
    std::string text = console_.inputLine(kPrompt, onBreak);
    // A Failure thrown while reading the number finds sending_ at 0: the error screen appears, but
    // nothing is reported.
    float value = toSingle(parseNumber(text));
    // The range is tested before rounding: 0.6 and 38.2 are refused although they would round to 1
    // and 38, while 37.5 is accepted and becomes 38, the finish.
    if (value < 1 || value > kLastChoice) {
      showChoiceNotice();
      return;
    }
    int number = roundHalfEven(value);
    if (number == kLastChoice) {
      console_.clear();
      // Does not return, so only 1 to 37 reach the printer.
      end_.finishRun(false);
    }
    // The line end after the entry must be on the screen before the printer is tried: it may
    // take the device's whole time-out to answer.
    console_.present();
    // Set after present(), so that a failure of the screen is not charged to the entry, and
    // cleared once the command has gone through.
    sending_ = number;
    sendPrinterCommand(printer_, number);
    sending_ = 0;
  }
}

void MenuCycle::drawMenu() {
  const MenuLines& m = kMenuLines;
  console_.clear();
  console_.print("", PrintEnding::LineEnd);
  console_.setColor(15, 1);
  console_.print(m.titleLeft.view(), PrintEnding::Stay);
  console_.setColor(14, 7);
  console_.print(kTitle, PrintEnding::Stay);
  console_.setColor(15, 1);
  console_.print(m.titleRight.view(), PrintEnding::LineEnd);
  console_.print(m.empty.view(), PrintEnding::LineEnd);
  for (const FixedLine& entry : m.entries) console_.print(entry.view(), PrintEnding::LineEnd);
  console_.print(kLastEntry, PrintEnding::Stay);
  console_.setColor(12);
  console_.print(kReturnToDos, PrintEnding::Stay);
  console_.setColor(15, 1);
  console_.print(kLastEntryEnd, PrintEnding::LineEnd);
  console_.print(m.bottom.view(), PrintEnding::LineEnd);
  console_.print("", PrintEnding::LineEnd);
}

void MenuCycle::showChoiceNotice() {
  console_.clear();
  console_.locate(7, 21);
  console_.setColor(20, 15, 1);
  console_.print(kNotice, PrintEnding::LineEnd);
  // The pause holds up the program, so the notice has to be brought to the screen first; the next
  // drawMenu() clears it.
  console_.present();
  dos_.pause(noticePauseMs_);
  console_.setColor(15, 1, 1);
}

}  // namespace quill
