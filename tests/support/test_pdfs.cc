/*
 * Makes PDFs by writing the source beside the target, as pdf + ".txt" or pdf + ".ps", and running
 * a converter through toolOutput(), which fails the test on a non-zero status.
 */
#include "support/test_pdfs.h"

#include <cstdio>

#include "support/files.h"
#include "support/script_run.h"

namespace quill::testing {

void writeTextPdf(const std::string& pdf, const std::string& text) {
  const std::string in = pdf + ".txt";
  writeFile(in, text);
  // The shell gets the input path as $0, apart from the command text, so spaces or quotes in it
  // are not parsed.
  writeFile(pdf, toolOutput("/bin/sh", {"-c",
                                        "CHARSET=utf-8 exec /usr/lib/cups/filter/texttopdf 1 "
                                        "user title 1 '' \"$0\"",
                                        in}));
}

void writeGhostscriptPdf(const std::string& pdf, const std::string& postscript,
                         const std::vector<std::string>& options) {
  const std::string in = pdf + ".ps";
  writeFile(in, "%!PS\n" + postscript);
  std::vector<std::string> arguments = {"-q",      "-dSAFER",           "-dNOPAUSE",
                                        "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(in);
  toolOutput("gs", arguments);
}

std::string courierPage(const std::vector<std::string>& lines, double left, double top) {
  std::string ps =
      "<< /PageSize [612 792] >> setpagedevice /Courier findfont 12 scalefont setfont\n";
  // PostScript counts y from the bottom: with top at 46 the first baseline is 792 - 46 = 746, the
  // next 734.
  double y = 792 - top;
  for (const std::string& line : lines) {
    char move[64];
    std::snprintf(move, sizeof move, "%.3f %.3f moveto (", left, y);
    ps += move;
    for (char c : line) {
      // Parentheses and backslashes have a meaning inside a PostScript string, so "a(b" is written
      // as "a\(b".
      if (c == '(' || c == ')' || c == '\\') ps += '\\';
      ps += c;
    }
    ps += ") show\n";
    y -= 12;
  }
  return ps + "showpage\n";
}

}  // namespace quill::testing
