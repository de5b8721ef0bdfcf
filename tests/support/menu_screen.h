// The program's menu screen drawn through the console's print calls, for tests and benchmarks
// that need a realistic screen. Header-only so that the benchmarks can use it without the test
// support library.
#pragma once

#include <string>

#include "console/text_console.h"

namespace quill::testing {

// The number is right-aligned in two places, so the label starts at the seventh character either
// way: "  9)  " and " 10)  " both take six. resize pads with blanks up to width but also cuts, so
// a label longer than width - 6 loses its end.
inline std::string menuEntryCell(int number, const char* label, int width) {
  std::string cell = " ";
  cell += number < 10 ? " " : "";
  cell += std::to_string(number) + ")  " + label;
  cell.resize(width, ' ');
  return cell;
}

// clear, then the 28 writes of the menu; the last line end scrolls it up by one row, leaving
// the cursor at row 24, column 1.
inline void drawMenuScreen(TextConsole& console) {
  // Entry 19 is not in this table: it shares the last row with entry 38, which changes colour
  // halfway and is drawn apart.
  static const char* const kLeft[18] = {"Initialize/Reset Printer",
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
                                        "Select Emphasized Mode"};
  // kRight[k - 1] is entry k + 19, so the table runs from 20 to 37. Its longest labels have 26
  // characters and just fill the 32-wide cell (6 + 26).
  static const char* const kRight[18] = {
      "Select Superscript Mode",    "Cancel Superscript Mode",    "Select Subscript Mode",
      "Cancel Subscript Mode",      "Select Italic Mode",         "Cancel Italic Mode",
      "Normal Character Style",     "Outline Character Style",    "Shadow Character Style",
      "Outline & shadow Ch. Style", "Roman Font(Letter Quality)", "Scans Serif Font   (LQ)",
      "Courier Font       (LQ)",    "Prestige Font      (LQ)",    "Script Font        (LQ)",
      "OCR-B Font         (LQ)",    "Orator Font        (LQ)",    "Draft Font"};
  // The frame is made of code page 437 bytes, one byte to a screen cell, so a string's length is
  // also its width on the screen.
  const std::string doubleBar = "\xBA";
  const std::string singleBar = "\xB3";
  auto line = [](char c, int n) { return std::string(n, c); };

  console.clear();
  // This blank row holds row 1 only until the scroll at the end, which moves the title from row 2
  // up to row 1.
  console.print("", PrintEnding::LineEnd);
  console.setColor(15, 1);
  console.print("     \xC9" + line('\xCD', 17) + "\xB5", PrintEnding::Stay);
  console.setColor(14, 7);
  console.print("Epson Action Printer 3000 Menu", PrintEnding::Stay);
  console.setColor(15, 1);
  console.print("\xC6" + line('\xCD', 17) + "\xBB", PrintEnding::LineEnd);
  // The box is 68 cells wide in each row: 1 + 33 + 1 + 32 + 1 here, 19 + 30 + 19 in the title row.
  // A change to one width has to be carried through the other rows and both edges.
  console.print("     " + doubleBar + line(' ', 33) + singleBar + line(' ', 32) + doubleBar,
                PrintEnding::LineEnd);
  for (int k = 1; k <= 18; ++k) {
    console.print("     " + doubleBar + menuEntryCell(k, kLeft[k - 1], 33) + singleBar +
                      menuEntryCell(k + 19, kRight[k - 1], 32) + doubleBar,
                  PrintEnding::LineEnd);
  }
  // The right cell of this row comes from three prints, so that its middle can have another
  // colour: 17 + 13 + 2 characters make the same 32.
  console.print("     " + doubleBar + menuEntryCell(19, "Cancel Emphasized Mode", 33) + singleBar +
                    " 38)  <Finished> ",
                PrintEnding::Stay);
  console.setColor(12);
  console.print("RETURN TO DOS", PrintEnding::Stay);
  console.setColor(15, 1);
  console.print("  " + doubleBar, PrintEnding::LineEnd);
  console.print("     \xC8" + line('\xCD', 33) + "\xCF" + line('\xCD', 32) + "\xBC",
                PrintEnding::LineEnd);
  console.print("", PrintEnding::LineEnd);
}

// The notice for a choice out of range, drawn in the colours then current.
inline void drawNoticeScreen(TextConsole& console) {
  console.clear();
  // The message has 40 characters, so from column 21 it ends at column 60, centred on an 80-column
  // row.
  console.locate(7, 21);
  console.setColor(20, 15, 1);
  console.print("You must enter a number between 1 and 38", PrintEnding::LineEnd);
}

// The printer error screen up to its wait for a key.
inline void drawPrinterErrorScreen(TextConsole& console) {
  console.clear();
  console.setColor(15, 1, 1);
  console.locate(7, 12);
  console.setColor(20, 15, 1);
  console.print("AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER", PrintEnding::LineEnd);
  console.print("", PrintEnding::LineEnd);
  console.setColor(15, 1, 1);
  console.print("             Check your printer to ascertain that it is ON and it",
                PrintEnding::LineEnd);
  console.print("                                 is ON-LINE.", PrintEnding::LineEnd);
  console.print("", PrintEnding::LineEnd);
  console.locate(25, 1);
  console.print("Press any key to continue....", PrintEnding::NextZone);
  // This line end belongs to the picture: errorScreenWaiting looks for the heading on row 6, one
  // above the row 7 it is printed on, and for the prompt still on row 25.
  console.print("", PrintEnding::LineEnd);
}

}  // namespace quill::testing
