// PDFs for the tests of the printer application's PDF input, made as the world makes them:
// cups-filters' texttopdf (what a CUPS client's queue turns a text file into) and ghostscript.
#pragma once

#include <string>
#include <vector>

namespace quill::testing {

// texttopdf's PDF of the text, written to `pdf`: its font CID TrueType, Identity-H, no
// ToUnicode map, as CUPS's own run of it makes (CHARSET=utf-8).
void writeTextPdf(const std::string& pdf, const std::string& text);

// Ghostscript's PDF of the PostScript, written to `pdf`, with its options
// ("-sUserPassword=...").
void writeGhostscriptPdf(const std::string& pdf, const std::string& postscript,
                         const std::vector<std::string>& options = {});

// PostScript of a letter page of Courier 12 (10 cpi), a line every 12 pt from the top baseline
// at `top` points, each from `left` points across; then showpage.
std::string courierPage(const std::vector<std::string>& lines, double left = 18, double top = 46);

}  // namespace quill::testing
