// The real program with a preview: destination: --print and --send into a PDF and PNG pages,
// the menu rewriting the file after each command, a picture another program wrote as ESC/P,
// --check, names that are no preview, and files that cannot be written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/png_picture.h"
#include "support/program_checks.h"
#include "support/pty_harness.h"
#include "support/scratch_dir.h"
#include "support/script_run.h"

namespace quill {
namespace {

using namespace quill::testing;
using namespace std::chrono_literals;

int pdfPages(const std::string& pdf) {
  const std::string info = toolOutput("/usr/bin/pdfinfo", {pdf});
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class PreviewTest : public ::testing::Test {
 protected:
  ScratchDir dir;
};

// A capture with its setup and a form feed, as one unit: the text reads back page by page, and
// the PNG pages are files of their own.
TEST_F(PreviewTest, APrintGoesIntoAPdfAndPngPages) {
  const std::string capture = dir.file("capture.prn");
  writeFile(capture,
            "INVOICE 1047\r\n\x1B"
            "Eacme\x1B"
            "F tools\r\n\x0C"
            "page two\r\n");
  const std::string pdf = dir.file("form.pdf");
  const ScriptOutcome r =
      runScript({"-d", "preview:" + pdf, "-s", "1,10", "-p", capture, "-s", "2"});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pdfPages(pdf), 2);
  EXPECT_EQ(toolOutput("/usr/bin/pdftotext", {pdf, "-"}),
            "INVOICE 1047\nacme tools\n\n\f"
            "page two\n\n\f");

  const std::string png = dir.file("form.png");
  const ScriptOutcome p = runScript({"-d", "preview:" + png, "-p", capture});
  EXPECT_TRUE(p.exited(0)) << p.err;
  EXPECT_TRUE(PngPicture(png).ink());
  EXPECT_TRUE(PngPicture(dir.file("form-2.png")).ink());
  EXPECT_NE(::access(dir.file("form-3.png").c_str(), F_OK), 0);
  // A shorter print in its place leaves no page of the longer one.
  const ScriptOutcome s = runScript({"-d", "preview:" + png, "-s", "1"});
  EXPECT_TRUE(s.exited(0)) << s.err;
  EXPECT_TRUE(PngPicture(png).loaded());
  EXPECT_NE(::access(dir.file("form-2.png").c_str(), F_OK), 0) << "a page of the earlier print";
  // Nothing is left of the temporary files beside them.
  EXPECT_EQ(toolOutput("/usr/bin/find", {dir.path(), "-name", ".form*"}), "");
}

// The file is rewritten whole after each command, in place of the old one, and the printer's
// state carries across: each form feed of the menu ejects one more sheet.
TEST_F(PreviewTest, TheMenuRewritesThePreviewAfterEachCommand) {
  const std::string pdf = dir.file("menu.pdf");
  PtyOptions options;
  options.binary = QUILLMNU_TEST_BINARY;
  options.environment.push_back({"QUILLMNU_LPT1", "preview:" + pdf});
  PtyProgram program(options);
  ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
  // The document of `pages` sheets that is no longer the file `replaced` (0: any): the first
  // form feed leaves as many sheets as the page in progress made before it.
  auto waitForPages = [&](int pages, ino_t replaced = 0) {
    for (int i = 0; i < 100; ++i) {
      program.pump(50);
      struct stat now {};
      if (::stat(pdf.c_str(), &now) == 0 && now.st_ino != replaced && pdfPages(pdf) == pages) {
        return true;
      }
    }
    return false;
  };
  program.type("1\r");
  ASSERT_TRUE(waitForPages(1)) << "after entry 1";
  struct stat before {};
  ASSERT_EQ(::stat(pdf.c_str(), &before), 0);
  for (int sheets = 1; sheets <= 3; ++sheets) {
    program.type("2\r");
    ASSERT_TRUE(waitForPages(sheets, before.st_ino))
        << "after form feed " << sheets << ": the file was written over, not replaced";
    struct stat after {};
    ASSERT_EQ(::stat(pdf.c_str(), &after), 0);
    before = after;
  }
  ASSERT_TRUE(program.waitUntil(menuWaiting)) << describe(program);
  finishThroughEntry38(program);
}

// --print on a terminal, as a user types it: the status line on standard error does not stand
// in the way, and the file is there when the program ends.
TEST_F(PreviewTest, PrintingFromATerminal) {
  const std::string capture = dir.file("listing.txt");
  std::string listing;
  for (int line = 1; line <= 200; ++line) listing += "listing line " + std::to_string(line) + "\n";
  writeFile(capture, listing);
  const std::string pdf = dir.file("listing.pdf");
  PtyOptions options;
  options.binary = QUILLMNU_TEST_BINARY;
  options.arguments = {"-d", "preview:" + pdf, "-s", "9", "--text", "-p", capture};
  PtyProgram program(options);
  const std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status) << describe(program);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.screenText();
  EXPECT_EQ(pdfPages(pdf), 4);
  const std::string text = toolOutput("/usr/bin/pdftotext", {pdf, "-"});
  EXPECT_NE(text.find("listing line 1\n"), std::string::npos);
  EXPECT_NE(text.find("listing line 200\n"), std::string::npos);
}

// Reads a PBM (P4) image: its width, height and pixels, 1 for black.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> black;
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && black[y * width + x];
  }
};

Bitmap readPbm(const std::string& path) {
  std::istringstream in(readFile(path));
  std::string magic;
  in >> magic;
  Bitmap b;
  auto number = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    int n = 0;
    in >> n;
    return n;
  };
  b.width = number();
  b.height = number();
  in.get();
  const int stride = (b.width + 7) / 8;
  std::string bits(static_cast<std::size_t>(stride) * b.height, '\0');
  in.read(bits.data(), static_cast<std::streamsize>(bits.size()));
  b.black.resize(static_cast<std::size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      b.black[y * b.width + x] = (bits[y * stride + x / 8] >> (7 - x % 8)) & 1;
    }
  }
  return b;
}

// How many pixels of the preview differ from the picture moved by (dx, dy): a pixel counts where
// the picture has no black within `reach` pixels of it and the preview has ink, or the picture is
// black all round and the preview has none, so that a round dot's edge reaching past the
// picture's edge (a dot's radius: one pixel of the 24-pin's, two of the 9-pin's at 216 dpi), or
// leaving one of its edge's pixels out, does not count.
long differingPixels(const Bitmap& expected, const PngPicture& got, int dx, int dy, int reach) {
  const int all = (2 * reach + 1) * (2 * reach + 1);
  auto blackAround = [&](int x, int y) {
    int black = 0;
    for (int j = -reach; j <= reach; ++j) {
      for (int i = -reach; i <= reach; ++i) black += expected.at(x - dx + i, y - dy + j) ? 1 : 0;
    }
    return black;
  };
  long differ = 0;
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      const int black = blackAround(x, y);
      if (got.ink(x, y) ? black == 0 : black == all) ++differ;
    }
  }
  return differ;
}

// A picture that another program printed as ESC/P comes back as the picture ghostscript itself
// draws at the same resolution, moved by where that program put it on the sheet: ghostscript's
// ESC/P drivers (bit images of the 24-pin printer, raster graphics of ESC/P 2) and CUPS's 24-pin
// driver, which prints 180 dpi as ESC * 39 and 360 dpi as the 48-dot ESC * 72.
TEST_F(PreviewTest, APictureAnotherProgramPrintedComesBack) {
  const std::string ps = dir.file("picture.ps");
  writeFile(ps,
            "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
            "72 600 moveto 216 600 lineto 216 700 lineto closepath fill\n"
            "300 650 40 0 360 arc fill\n"
            "72 500 moveto 300 500 lineto 300 510 lineto 72 510 lineto closepath fill\n"
            "400 420 moveto 500 420 lineto 450 520 lineto closepath fill\nshowpage\n");
  const std::string gs = "/usr/bin/gs";
  const std::vector<std::string> quiet = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
  auto ghostscript = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), quiet.begin(), quiet.end());
    arguments.push_back(ps);
    toolOutput(gs, arguments);
  };
  // CUPS's driver takes its PPD from the driver file CUPS ships, compiled here.
  const std::string ppds = dir.file("ppd");
  toolOutput("/usr/bin/ppdc", {"-d", ppds, "/usr/share/cups/drv/sample.drv"});
  auto cups = [&](int dpi, const std::string& prn) {
    const std::string raster = dir.file("picture.ras");
    ghostscript({"-sDEVICE=cups", "-r" + std::to_string(dpi), "-dcupsBitsPerColor=1",
                 "-dcupsColorSpace=3", "-dcupsRowCount=" + std::to_string(dpi / 180 * 24),
                 "-sOutputFile=" + raster});
    const std::string command = "PPD=" + ppds +
                                "/epson24.ppd /usr/lib/cups/filter/rastertoepson 1 "
                                "user title 1 Resolution=" +
                                std::to_string(dpi) + "dpi " + raster + " > " + prn +
                                " 2>/dev/null";
    toolOutput("/bin/sh", {"-c", command});
  };
  const struct {
    std::string name;
    int dpi;
    std::function<void(const std::string& prn)> print;
    int dx, dy;  // where the picture's top left corner is in the preview, in its pixels
    std::string printer = "";  // the preview's setting of the printer
  } cases[] = {
      // The 9-pin drivers print 240 dpi across, 72 dpi down (epson, whose picture leaves out the
      // sheet's top 0.4 in, which ?top= gives back, whole pixels at 180 dpi) or three passes of it
      // 1/216 in apart (eps9high), fed in 1/216 in.
      {"ghostscript's epson", 180,
       [&](const std::string& prn) {
         ghostscript({"-sDEVICE=epson", "-sOutputFile=" + prn});
       },
       -1, 0, "&pins=9&top=0.4"},
      {"ghostscript's eps9high", 216,
       [&](const std::string& prn) {
         ghostscript({"-sDEVICE=eps9high", "-sOutputFile=" + prn});
       },
       10, 0, "&pins=9"},
      {"ghostscript's lq850", 180,
       [&](const std::string& prn) {
         ghostscript({"-sDEVICE=lq850", "-sOutputFile=" + prn});
       },
       45, 0},
      {"CUPS's rastertoepson at 180 dpi", 180, [&](const std::string& prn) { cups(180, prn); }, 45,
       0},
      {"CUPS's rastertoepson at 360 dpi", 360, [&](const std::string& prn) { cups(360, prn); }, 90,
       0},
      // stcolor moves its picture 1/8 in right of the printable area's edge; st800 takes the
      // sheet's first line to be 0.68 in below its top (?top=0.681).
      {"ghostscript's stcolor (ESC . 1, ESC ( V)", 360,
       [&](const std::string& prn) {
         ghostscript({"-sDEVICE=stcolor", "-sOutputFile=" + prn});
       },
       45, 0},
      {"ghostscript's st800 (ESC . 1, ESC ( v)", 360,
       [&](const std::string& prn) {
         ghostscript({"-sDEVICE=st800", "-sOutputFile=" + prn});
       },
       3, 0, "&top=0.681"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prn = dir.file("picture.prn"), pbm = dir.file("picture.pbm");
    c.print(prn);
    ghostscript({"-sDEVICE=pbmraw", "-r" + std::to_string(c.dpi), "-sOutputFile=" + pbm});
    const std::string png = dir.file("picture.png");
    const ScriptOutcome r = runScript(
        {"-d", "preview:" + png + "?dpi=" + std::to_string(c.dpi) + c.printer, "-p", prn});
    ASSERT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.err, "");
    const Bitmap expected = readPbm(pbm);
    const PngPicture got(png);
    ASSERT_TRUE(got.loaded());
    ASSERT_EQ(expected.width, got.width());
    ASSERT_EQ(expected.height, got.height());
    long inked = 0;
    for (std::uint8_t black : expected.black) inked += black;
    ASSERT_GT(inked, 20000);
    // Where the ink begins in each says how far the sheet moved the picture.
    int left = expected.width, top = expected.height;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        if (expected.at(x, y)) {
          left = std::min(left, x);
          top = std::min(top, y);
        }
      }
    }
    const std::optional<InkBox> ink = got.ink();
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->left - left, c.dx, 1);
    EXPECT_NEAR(ink->top - top, c.dy, 1);
    EXPECT_LE(differingPixels(expected, got, c.dx, c.dy,
                              c.printer.find("pins=9") == std::string::npos ? 1 : 2),
              inked / 1000)
        << "of " << inked << " dots";
  }
}

TEST_F(PreviewTest, CheckSaysWhatThePreviewIs) {
  const std::string png = dir.file("look.png");
  const ScriptOutcome r = runScript({"--check", "-d", "preview:" + png});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_NE(r.out.find("destination: preview:" + png + "\nkind: preview"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("file: " + png + " (page 2 in " + dir.file("look-2.png") + ", ...)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("format: PNG, 180 dots per inch"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("font OCR-B: OCR B\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("printer: 24-pin: feeds in 1/180 in, 24- and 48-dot bit images, ESC/P 2 "
                       "raster graphics (?pins=9 for a 9-pin printer)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("top of form: 0.000 in below the sheet's top edge (?top=INCHES for "
                       "another)\n"),
            std::string::npos)
      << r.out;
  const ScriptOutcome nine = runScript({"--check", "-d", "preview:" + png + "?pins=9&top=0.25"});
  EXPECT_TRUE(nine.exited(0)) << nine.err;
  EXPECT_NE(nine.out.find("printer: 9-pin: feeds in 1/216 in, 8-dot bit images, draft and NLQ "
                          "Roman and Sans Serif\n"),
            std::string::npos)
      << nine.out;
  EXPECT_NE(nine.out.find("top of form: 0.250 in below the sheet's top edge\n"), std::string::npos)
      << nine.out;
  EXPECT_TRUE(r.out.ends_with("ready: yes\n")) << r.out;
  EXPECT_NE(::access(png.c_str(), F_OK), 0) << "--check wrote the file";

  const std::string nowhere = dir.file("missing/look.pdf");
  const ScriptOutcome m = runScript({"--check", "-d", "preview:" + nowhere});
  EXPECT_TRUE(m.exited(1)) << m.err;
  EXPECT_TRUE(m.out.ends_with("ready: no\n")) << m.out;
  EXPECT_EQ(m.err, "quillmnu: preview:" + nowhere + ": Device unavailable: " + dir.file("missing") +
                       ": No such file or directory\n");
}

// A program without its module beside it or in its installed place says so, and what to do.
TEST_F(PreviewTest, WithoutTheModuleAPreviewIsUnavailableAndSaysWhy) {
  const std::string program = dir.programForEveryone(QUILLMNU_TEST_BINARY);
  ASSERT_FALSE(program.empty());
  ScriptOptions options;
  options.binary = program;
  options.arguments = {"--check", "-d", "preview:" + dir.file("look.pdf")};
  ScriptRun run(options);
  const ScriptOutcome r = run.finish();
  EXPECT_TRUE(r.exited(1)) << r.err;
  // The installed place is the build's library folder, relative to the program's own.
  EXPECT_TRUE(r.err.starts_with("quillmnu: preview:" + dir.file("look.pdf") +
                                ": Device unavailable: the preview module quillmnu-preview.so "
                                "is not installed (looked for " +
                                dir.file("quillmnu-preview.so") + " and " + dir.path() + "/../"))
      << r.err;
  EXPECT_TRUE(
      r.err.ends_with("/quillmnu-preview.so); install quillmnu whole, or build its "
                      "quillmnu-preview target beside the program\n"))
      << r.err;
}

// The setting chooses a PNG's resolution: the sheet and the printer's cells scale with it. Forty
// full blocks at 10 cpi stand 1/4 in from the paper's edge and are 4 in wide.
TEST_F(PreviewTest, APngIsDrawnAtTheResolutionTheSettingAsks) {
  const std::string capture = dir.file("blocks.prn");
  writeFile(capture, std::string(40, '\xDB') + "\r\n");
  const struct {
    std::string query;
    int dpi;
  } cases[] = {{"", 180}, {"?dpi=72", 72}, {"?dpi=360", 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    const std::string png = dir.file("blocks.png");
    const ScriptOutcome r = runScript({"-d", "preview:" + png + c.query, "-s", "1", "-p", capture});
    ASSERT_TRUE(r.exited(0)) << r.err;
    const PngPicture picture(png);
    ASSERT_TRUE(picture.loaded());
    EXPECT_EQ(picture.width(), c.dpi * 17 / 2);
    EXPECT_EQ(picture.height(), c.dpi * 11);
    const std::optional<InkBox> ink = picture.ink();
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->left, c.dpi / 4, 1);
    EXPECT_NEAR(ink->width(), c.dpi * 4, 2);
  }
  const ScriptOutcome check =
      runScript({"--check", "-d", "preview:" + dir.file("look.png") + "?dpi=360"});
  EXPECT_TRUE(check.exited(0)) << check.err;
  EXPECT_NE(check.out.find("format: PNG, 360 dots per inch, one image a page\n"), std::string::npos)
      << check.out;
}

// A module of an earlier interface would be called with arguments it does not take: it is
// refused by its number, with what to do.
TEST_F(PreviewTest, AModuleOfAnotherVersionIsRefused) {
  const std::string program = dir.programForEveryone(QUILLMNU_TEST_BINARY);
  ASSERT_FALSE(program.empty());
  std::filesystem::copy_file(QUILLMNU_OLD_PREVIEW_MODULE, dir.file("quillmnu-preview.so"));
  const std::string capture = dir.file("capture.prn");
  writeFile(capture, "text\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "-d", "preview:" + dir.file("out.pdf")},
        {"-d", "preview:" + dir.file("out.pdf"), "-p", capture}}) {
    ScriptOptions options;
    options.binary = program;
    options.arguments = args;
    ScriptRun run(options);
    const ScriptOutcome r = run.finish();
    EXPECT_TRUE(r.exited(1)) << r.waitStatus << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("quillmnu: preview:" + dir.file("out.pdf") +
                                  ": Device unavailable: " + dir.file("quillmnu-preview.so") +
                                  " is the preview module of another version of quillmnu (its "
                                  "interface 1, this program's 3)"))
        << r.err;
    EXPECT_NE(r.err.find("install quillmnu whole"), std::string::npos) << r.err;
  }
  EXPECT_NE(::access(dir.file("out.pdf").c_str(), F_OK), 0);
}

// A stop in the middle of drawing a long print ends the program by that signal at once: the
// temporary file goes, and the preview of the run before stays as it was, every page of it.
TEST_F(PreviewTest, AStopWhileDrawingLeavesTheEarlierPreview) {
  std::string noise(32 << 20, '\0');
  std::mt19937 random(27);
  for (char& byte : noise) byte = static_cast<char>(random());
  const std::string capture = dir.file("noise.prn");
  writeFile(capture, noise);
  noise.clear();
  struct Case {
    const char* name;
    int sig;
  } cases[] = {
      {"out.pdf", SIGTERM}, {"out.png", SIGINT}, {"out.pdf", SIGHUP}, {"out.png", SIGQUIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + ::strsignal(c.sig));
    const std::string target = dir.file(c.name);
    writeFile(target, "earlier");
    writeFile(dir.file("out-2.png"), "earlier");
    ScriptRun run({QUILLMNU_TEST_BINARY, {"-d", "preview:" + target, "-p", capture}, {}, false});
    // The render is under way once its temporary file stands beside the target.
    auto drawing = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with(".out.")) return true;
      }
      return false;
    };
    for (int i = 0; i < 10000 && !drawing(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(drawing()) << "the render never began";
    const auto sent = std::chrono::steady_clock::now();
    run.signal(c.sig);
    const ScriptOutcome r = run.finish(30000);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1500ms);
    EXPECT_TRUE(r.killedBy(c.sig)) << r.waitStatus << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("quillmnu: preview:" + target + ": stopped by SIG")) << r.err;
    EXPECT_TRUE(readFile(target) == "earlier") << "the preview was replaced";
    EXPECT_TRUE(readFile(dir.file("out-2.png")) == "earlier") << "its page 2 was replaced";
    const std::string left = toolOutput("/usr/bin/find", {dir.path(), "-name", ".out*"});
    EXPECT_EQ(left.substr(0, left.find('\n')), "") << "temporary files stayed";
    EXPECT_NE(::access(dir.file("out-3.png").c_str(), F_OK), 0);
  }
}

// A name that can be no preview is the command line's fault, whatever the option.
TEST_F(PreviewTest, ANameThatIsNoPreviewIsAUsageError) {
  struct Case {
    std::string setting;
    std::string why;
  } cases[] = {
      {"preview:", "preview: names no file"},
      {"preview:report.txt", "a preview is a file named FILE.pdf or FILE.png"},
      {"preview:.pdf", "a preview is a file named FILE.pdf or FILE.png"},
      {"preview:pages/", "a preview is a file named FILE.pdf or FILE.png"},
      {"preview:page.png?dpi=1000", "dpi 1000 is not from 72 to 720"},
      {"preview:page.pdf?dpi=360", "dpi is for a PNG preview: a PDF has no resolution of its own"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-d", c.setting, "-s", "1"}, {"--check", "-d", c.setting}}) {
      const ScriptOutcome r = runScript(args);
      EXPECT_TRUE(r.exited(2)) << c.setting << ": " << r.err;
      EXPECT_EQ(r.err,
                "quillmnu: --device '" + c.setting + "': " + c.why + "; see 'quillmnu --help'\n");
    }
  }
  // The environment's value is refused the same way, as the setting in force.
  const ScriptOutcome e = runScript({"-s", "1"}, {{"QUILLMNU_LPT1", "preview:x.gif"}});
  EXPECT_TRUE(e.exited(2)) << e.err;
  EXPECT_NE(e.err.find("QUILLMNU_LPT1 'preview:x.gif'"), std::string::npos) << e.err;
}

// "Done" only when the file is in place: a file that cannot be written fails the command with
// the system's reason, and a folder this user may not write in refuses it at once.
TEST_F(PreviewTest, AFileThatCannotBeWrittenIsAPrinterFailure) {
  ASSERT_EQ(::mkdir(dir.file("taken.pdf").c_str(), 0755), 0);
  const ScriptOutcome r = runScript({"-d", "preview:" + dir.file("taken.pdf"), "-s", "1"});
  EXPECT_TRUE(r.exited(1)) << r.err;
  EXPECT_EQ(r.err, "quillmnu: preview:" + dir.file("taken.pdf") + ": Device I/O error: " +
                       dir.file("taken.pdf") + ": Is a directory (entry 1)\n");

  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const std::string program = dir.programForEveryone(QUILLMNU_TEST_BINARY);
  dir.programForEveryone(QUILLMNU_BUILD_DIR "/tests/quillmnu-preview.so");
  const std::string locked = dir.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  ScriptOptions options;
  options.binary = program;
  options.arguments = {"-d", "preview:" + locked + "/out.pdf", "-s", "1"};
  options.as = RunAs{nobody->pw_uid, nobody->pw_gid};
  ScriptRun run(options);
  const ScriptOutcome n = run.finish();
  EXPECT_TRUE(n.exited(1)) << n.err;
  EXPECT_EQ(n.err, "quillmnu: preview:" + locked + "/out.pdf: Permission denied: " + locked +
                       ": Permission denied (entry 1)\n");
}

// What the preview drew otherwise than asked goes to standard error; the print is done.
TEST_F(PreviewTest, ACommandTheInterpreterSkipsIsWarnedOf) {
  const std::string capture = dir.file("odd.prn");
  writeFile(capture, std::string("text\x1B(^\x00\x00more\r\n", 14));
  const ScriptOutcome r = runScript({"-d", "preview:" + dir.file("odd.pdf"), "-p", capture});
  EXPECT_TRUE(r.exited(0)) << r.err;
  EXPECT_EQ(r.err, "quillmnu: 1 command skipped, ESC ( ^ at byte 4\n");
  EXPECT_EQ(toolOutput("/usr/bin/pdftotext", {dir.file("odd.pdf"), "-"}), "textmore\n\n\f");
}

}  // namespace
}  // namespace quill
