// The program's two waiting screens as the user sees them: rows 1 to 25 as UTF-8, without the
// blanks at the ends of the rows.
#pragma once

namespace quill::testing {

// Holds the expected text of both screens for tests that compare a terminal emulator's rows with
// it. Element i is screen row i + 1: the prompt of row 24 is kMenuPicture[23], and on a 24-row
// terminal, where the error screen loses its first row, screen row 1 is compared with
// kErrorScreenPicture[1]. Rows are compared whole, spelling and inner spacing included, so a
// change to the program's text has to be made here too. Keep 25 strings in each array: one more
// does not compile, and one fewer leaves a null pointer at the end.
inline constexpr const char* kMenuPicture[25] = {
    "     ╔═════════════════╡Epson Action Printer 3000 Menu╞═════════════════╗",
    "     ║                                 │                                ║",
    "     ║  1)  Initialize/Reset Printer   │ 20)  Select Superscript Mode   ║",
    "     ║  2)  Form Feed                  │ 21)  Cancel Superscript Mode   ║",
    "     ║  3)  Line Feed                  │ 22)  Select Subscript Mode     ║",
    "     ║  4)  1/6 inch line spacing      │ 23)  Cancel Subscript Mode     ║",
    "     ║  5)  1/8 inch  line spacing     │ 24)  Select Italic Mode        ║",
    "     ║  6)  1/18 inch line spacing     │ 25)  Cancel Italic Mode        ║",
    "     ║  7)  Select 10 CPI              │ 26)  Normal Character Style    ║",
    "     ║  8)  Select 12 CPI              │ 27)  Outline Character Style   ║",
    "     ║  9)  Select 15 CPI              │ 28)  Shadow Character Style    ║",
    "     ║ 10)  Select 17 CPI (Condensed)  │ 29)  Outline & shadow Ch. Style║",
    "     ║ 11)  Select 20 CPI              │ 30)  Roman Font(Letter Quality)║",
    "     ║ 12)  Select Double-Width Mode   │ 31)  Scans Serif Font   (LQ)   ║",
    "     ║ 13)  Cancel Double-Width Mode   │ 32)  Courier Font       (LQ)   ║",
    "     ║ 14)  Select Double-Hight Mode   │ 33)  Prestige Font      (LQ)   ║",
    "     ║ 15)  Cancel Double-Hight Mode   │ 34)  Script Font        (LQ)   ║",
    "     ║ 16)  Select Double-Strike Mode  │ 35)  OCR-B Font         (LQ)   ║",
    "     ║ 17)  Cancel Double-Strike Mode  │ 36)  Orator Font        (LQ)   ║",
    "     ║ 18)  Select Emphasized Mode     │ 37)  Draft Font                ║",
    "     ║ 19)  Cancel Emphasized Mode     │ 38)  <Finished> RETURN TO DOS  ║",
    "     ╚═════════════════════════════════╧════════════════════════════════╝",
    "",
    "ENTER CHOICE :",
    "",
};

// The printer error screen while it waits for a key.
inline constexpr const char* kErrorScreenPicture[25] = {
    "",
    "",
    "",
    "",
    "",
    "           AN ERROR HAS OCCURED WHILE ATTEMPTING TO SET YOUR PRINTER",
    "",
    "             Check your printer to ascertain that it is ON and it",
    "                                 is ON-LINE.",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Press any key to continue....",
};

}  // namespace quill::testing
