#include "preview/print_render.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "support/png_picture.h"
#include "support/scratch_dir.h"
#include "support/script_run.h"

namespace quill::preview {
namespace {

using testing::PngPicture;
using testing::ScratchDir;

const std::string kEsc = "\x1B";
const std::string kCrLf = "\r\n";
// Draft, the PC437 table, as after entries 1 and 37 and --text.
const std::string kSetup = kEsc + "@" + kEsc + "x0" + kEsc + "t\x01";

// The bytes in a file of their own, as the destination's spool holds them.
class Spool {
 public:
  explicit Spool(const std::string& bytes) : fd_(::memfd_create("spool", MFD_CLOEXEC)) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ~Spool() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class PrintRenderTest : public ::testing::Test {
 protected:
  RenderReport render(const std::string& bytes, const std::string& name,
                      DocumentOptions options = {}) {
    Spool spool(bytes);
    const std::string target = dir.file(name);
    const Format format = previewFormatOf(target).value_or(Format::Pdf);
    return renderPrintFile(spool.fd(), target, format, fonts, options);
  }

  FontBook fonts;
  ScratchDir dir;
};

struct Pitch {
  const char* what;
  std::string select;  // sent before the line, after the setup
  double cpi;
};

// Forty full blocks at each of the menu's pitches and double width come out as wide as the
// printer prints them. The lines are 1/3 in apart (ESC 3 60), so that no two blocks touch.
TEST_F(PrintRenderTest, ALineOf40CharactersAtEachPitchOfTheMenu) {
  const Pitch pitches[] = {
      {"entry 7, 10 cpi", "\x12" + kEsc + "P", 10},
      {"entry 8, 12 cpi", "\x12" + kEsc + "M", 12},
      {"entry 9, 15 cpi", "\x12" + kEsc + "g", 15},
      {"entry 10, 17 cpi", "\x12" + kEsc + "P\x0F", 120.0 / 7},
      {"entry 11, 20 cpi", kEsc + "M\x0F", 20},
      {"entry 12, double width", "\x12" + kEsc + "P" + kEsc + "W\x01", 5},
  };
  std::string bytes = kSetup + kEsc + "3\x3C";
  for (const Pitch& p : pitches) {
    bytes += p.select + std::string(40, '\xDB') + kCrLf + kEsc + "W" + std::string(1, '\0');
  }
  const RenderReport report = render(bytes, "pitches.png");
  ASSERT_FALSE(report.failure) << report.failure->reason;
  EXPECT_EQ(report.pages, 1);
  PngPicture picture(dir.file("pitches.png"));
  ASSERT_TRUE(picture.loaded());
  const std::vector<testing::InkBox> lines = picture.inkBands();
  ASSERT_EQ(lines.size(), std::size(pitches));
  for (std::size_t i = 0; i < std::size(pitches); ++i) {
    EXPECT_NEAR(lines[i].width(), 40 * 180 / pitches[i].cpi, 3) << pitches[i].what;
    EXPECT_NEAR(lines[i].left, 45, 2) << pitches[i].what << ": the first printable column, 1/4 in";
  }
}

// ESC 2 and ESC 0 (entries 4 and 5): lines 1/6 in and 1/8 in apart, 30 and 22.5 pixels at
// 180 dpi. Each line's letter stands in a column of its own, so that no two touch.
TEST_F(PrintRenderTest, LineSpacingOfASixthAndAnEighthOfAnInch) {
  for (const auto& [select, pixels] : {std::pair{kEsc + "2", 30.0}, {kEsc + "0", 22.5}}) {
    std::string bytes = kSetup + select;
    for (int line = 0; line < 6; ++line) bytes += std::string(line * 3, ' ') + "E" + kCrLf;
    const RenderReport report = render(bytes, "spacing.png");
    ASSERT_FALSE(report.failure);
    PngPicture picture(dir.file("spacing.png"));
    ASSERT_TRUE(picture.loaded());
    std::vector<int> tops;
    for (int line = 0; line < 6; ++line) {
      const int left = 45 + line * 3 * 18;
      const auto ink = picture.inkIn(left, 0, left + 17, 400);
      ASSERT_TRUE(ink) << "line " << line;
      tops.push_back(ink->top);
    }
    for (int line = 1; line < 6; ++line) {
      EXPECT_NEAR(tops[line] - tops[0], line * pixels, 1) << select.substr(1) << ", line " << line;
    }
  }
}

// A form feed ejects the page; ESC C sets the page length in lines (at the spacing in force) or
// in inches, and the PDF's pages have that length; a page past its bottom goes on to the next.
TEST_F(PrintRenderTest, FormFeedsAndPageLengthMakeThePages) {
  struct Case {
    const char* what;
    std::string bytes;
    int pages;
    const char* size;  // of page 1, as pdfinfo says it
  } cases[] = {
      {"three pages by form feed", kSetup + "one\f" + "two\f" + "three", 3, "612 x 792 pts"},
      {"a form feed at the end", kSetup + "one\f", 1, "612 x 792 pts"},
      {"ESC C 22: 22 lines of 1/6 in", kSetup + kEsc + "C\x16" + "a\fb", 2, "612 x 264 pts"},
      {"ESC C 0 4: 4 in", kSetup + kEsc + "C" + std::string(1, '\0') + "\x04" + "a\fb\fc", 3,
       "612 x 288 pts"},
  };
  for (const Case& c : cases) {
    const RenderReport report = render(c.bytes, "pages.pdf");
    ASSERT_FALSE(report.failure) << c.what;
    EXPECT_EQ(report.pages, c.pages) << c.what;
    const std::string info =
        testing::toolOutput("/usr/bin/pdfinfo", {"-f", "1", "-l", "1", dir.file("pages.pdf")});
    EXPECT_NE(info.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos)
        << c.what << "\n"
        << info;
    EXPECT_NE(info.find(std::string("Page    1 size:  ") + c.size), std::string::npos)
        << c.what << "\n"
        << info;
  }
  // Lines past the bottom of a 22-line page go on to the next.
  std::string lines = kSetup + kEsc + "C\x16";
  for (int i = 1; i <= 50; ++i) lines += "line " + std::to_string(i) + kCrLf;
  const RenderReport report = render(lines, "long.pdf");
  ASSERT_FALSE(report.failure);
  EXPECT_EQ(report.pages, 3);
  const std::string text = testing::toolOutput("/usr/bin/pdftotext", {dir.file("long.pdf"), "-"});
  EXPECT_NE(text.find("line 1\n"), std::string::npos);
  EXPECT_NE(text.find("line 50\n"), std::string::npos);
}

// What the menu's entries set prints so: text reads back from the PDF whatever the typeface,
// pitch or style, the PC437 table's letters included.
TEST_F(PrintRenderTest, TheTextOfEveryTypefaceAndStyleReadsBack) {
  std::string bytes = kEsc + "@" + kEsc + "t\x01";
  std::vector<std::string> expected;
  for (char face : {'\0', '\x01', '\x02', '\x03', '\x04', '\x05', '\x07'}) {
    bytes += kEsc + "x\x01" + kEsc + "k" + std::string(1, face) + "Typeface " +
             std::to_string(face) + " gr\x81\xE1" + kCrLf;
    expected.push_back("Typeface " + std::to_string(face) + " gr\u00fc\u00df");
  }
  for (const std::string& style :
       {kEsc + "E", kEsc + "G", kEsc + "4", kEsc + "-\x01", kEsc + "q\x01", kEsc + "q\x02",
        kEsc + "q\x03", kEsc + "S\x01"}) {
    bytes += style + "styled" + kCrLf + kEsc + "@";
    expected.push_back("styled");
  }
  const RenderReport report = render(bytes, "text.pdf");
  ASSERT_FALSE(report.failure);
  EXPECT_EQ(report.warnings, std::vector<std::string>{});
  const std::string text = testing::toolOutput("/usr/bin/pdftotext", {dir.file("text.pdf"), "-"});
  std::string joined;
  for (const std::string& line : expected) joined += line + "\n";
  EXPECT_EQ(text.substr(0, joined.size()), joined);
}

// A print in another of the printer's tables (ESC ( t, ESC t) reads back in its characters,
// in every typeface.
TEST_F(PrintRenderTest, APrintInAnotherTableReadsBackInIt) {
  const code_pages::CodePageInfo& cyrillic = code_pages::info(code_pages::CodePage::Pc866);
  std::string bytes = kEsc + "(t" + std::string("\x03\x00\x01", 3) +
                      static_cast<char>(cyrillic.escpTable) +
                      static_cast<char>(cyrillic.escpVariant) + kEsc + "t\x01";
  for (int face = 0; face < 8; ++face) {
    bytes += kEsc + "x\x01" + kEsc + "k" + static_cast<char>(face) + "\x8F\xE0\xA8\xA2\xA5\xE2\r\n";
  }
  const RenderReport report = render(bytes, "cyrillic.pdf");
  ASSERT_FALSE(report.failure);
  const std::string text =
      testing::toolOutput("/usr/bin/pdftotext", {dir.file("cyrillic.pdf"), "-"});
  std::string expected;
  for (int face = 0; face < 8; ++face) expected += "\u041F\u0440\u0438\u0432\u0435\u0442\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
}

// The interpreter's word on what it skipped reaches the report.
TEST_F(PrintRenderTest, ACommandSkippedIsWarnedOf) {
  const RenderReport report =
      render("ab" + kEsc + "(^" + std::string("\x00\x00", 2) + "cd", "skipped.pdf");
  ASSERT_FALSE(report.failure);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_NE(report.warnings[0].find("ESC ( ^ at byte 2"), std::string::npos) << report.warnings[0];
}

// Pages ejected are counted as finished, the page in progress is not: a later render need not
// draw them again.
TEST_F(PrintRenderTest, FinishedPagesAreThoseEjected) {
  const RenderReport report = render("one\ftwo\fthree", "count.png");
  ASSERT_FALSE(report.failure);
  EXPECT_EQ(report.pages, 3);
  EXPECT_EQ(report.finishedPages, 2);
  for (const char* name : {"count.png", "count-2.png", "count-3.png"}) {
    EXPECT_TRUE(PngPicture(dir.file(name)).loaded()) << name;
  }
  const RenderReport empty = render("", "empty.pdf");
  ASSERT_FALSE(empty.failure);
  EXPECT_EQ(empty.pages, 1) << "a print of nothing is one blank sheet";
}

// A stop, wherever it is heard, gives the render up: nothing of it goes into place, and the
// document of the run before stays whole, every page of it.
TEST_F(PrintRenderTest, AStopLeavesTheEarlierDocumentWhole) {
  std::string print = kSetup;
  for (int page = 1; page <= 3; ++page) print += "page " + std::to_string(page) + "\f";
  for (const std::string name : {"stop.pdf", "stop.png"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> files = {dir.file(name), previewPagePath(dir.file(name), 2),
                                            previewPagePath(dir.file(name), 4)};
    auto earlier = [&] {
      for (const std::string& file : files) std::ofstream(file) << "earlier";
    };
    auto contentOf = [](const std::string& file) {
      std::ifstream in(file);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Every place the render asks, counted on a run that never stops.
    int asked = 0;
    DocumentOptions counting;
    counting.stopped = [&] { return ++asked, false; };
    earlier();
    ASSERT_FALSE(render(print, name, counting).stopped);
    ASSERT_GT(asked, 3);
    for (int at = 1; at <= asked; ++at) {
      earlier();
      int heard = 0;
      DocumentOptions options;
      options.stopped = [&] { return ++heard >= at; };
      const RenderReport report = render(print, name, options);
      EXPECT_TRUE(report.stopped) << "stopped at the " << at << "th question";
      EXPECT_FALSE(report.failure);
      for (const std::string& file : files) {
        EXPECT_TRUE(contentOf(file) == "earlier") << file << ", stopped at " << at;
      }
      EXPECT_EQ(testing::toolOutput("/usr/bin/find", {dir.path(), "-name", ".stop*"}), "")
          << "stopped at " << at;
    }
  }
}

}  // namespace
}  // namespace quill::preview
