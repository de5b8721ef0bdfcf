// A report printed with its setup: the entries and files of the command line sent in their order
// as one command of the printer port, so one CUPS or IPP job, one connection to a network
// printer, one hold on a file or device. Files are read and sent in blocks, with constant memory.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace quill {

class PrinterPort;

// Opens and checks every file first, then sends the unit. 0 when the printer took it all; 1 with
// "quillmnu: FILE: REASON" when a file cannot be read (nothing sent when it is found before the
// first byte), or "quillmnu: DEST: MESSAGE[: REASON] (FILE, byte N of TOTAL)" when the printer
// failed, in `error`. With `text`, each file is UTF-8 text converted for the PC437 table, or
// the table of --code-page, selected ahead of it (see printer_text.h), and `warning` says how many
// characters the printer's table lacks became '?' and where the first was, and apart from them how
// many bytes that are not UTF-8 did. While it runs, a status line on standard error when that is a
// terminal. A signal that ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the print
// cleanly: an open job cancelled, a connection closed, a device's modes put back, a line saying how
// far it got; then the program ends by that signal. Needs an emergency::FatalSignalGuard in force.
// `setting` names the destination behind the port, for the lines that name it; the unit, --text
// and --no-line-ends come from the command line.
int printUnit(PrinterPort& port, const std::string& setting, const CommandLine& line,
              std::string& error, std::string& warning);

}  // namespace quill
