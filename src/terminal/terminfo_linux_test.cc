// Entries compiled by the system's own tic into a scratch database, so that the reader is checked
// against the format as the terminfo tools write it, not as this reader understands it.
#include "terminal/terminfo_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

namespace quill {
namespace {

constexpr const char* kEntries =
    "quill-cup|a terminal that places its cursor,\n"
    "\tcols#80, lines#24, bel=^G, cup=\\E[%i%p1%d;%p2%dH,\n"
    "quill-nocup|a glass teletype,\n"
    "\tcols#80, lines#24, bel=^G, cr=\\r,\n"
    "quill-cancelled|one that takes cup away from the entry it uses,\n"
    "\tcup@, use=quill-cup,\n"
    "quill-wide|numbers too large for 16 bits: the extended format,\n"
    "\tcolors#0x1000000, cup=\\E[%i%p1%d;%p2%dH,\n"
    "quill-vt52|a terminal that places its cursor in a way of its own,\n"
    "\tcols#80, lines#24, cup=\\EY%p1%' '%+%c%p2%' '%+%c,\n"
    "quill-csi8|the 8-bit CSI,\n"
    "\tcols#80, lines#24, cup=\\233%i%p1%d;%p2%dH,\n"
    "xterm|an xterm without cup, to shadow the system's,\n"
    "\tcols#80, bel=^G,\n";

class Terminfo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(scratch.file("entries.src")) << kEntries;
    std::string command = "tic -o " + database + " " + scratch.file("entries.src") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The scratch database alone, as TERMINFO with no home and no system directories after it.
  TerminfoPlaces only(const std::string& directory) const {
    return TerminfoPlaces::only(directory);
  }

  testing::ScratchDir scratch;
  const std::string database = scratch.file("terminfo");
};

TEST_F(Terminfo, RefusesDumbAndEntriesWithoutCursorAddressing) {
  const std::string refusal = " names a terminal that cannot place the cursor";
  const struct {
    const char* term;
    std::optional<std::string> want;
  } cases[] = {
      {nullptr, std::nullopt},  // unset: an ANSI terminal, as always
      {"", std::nullopt},
      {"dumb", "TERM=dumb" + refusal},  // whatever the database says, or without one
      {"quill-cup", std::nullopt},
      {"quill-wide", std::nullopt},
      {"quill-nocup", "TERM=quill-nocup" + refusal},
      {"quill-cancelled", "TERM=quill-cancelled" + refusal},
      {"quill-vt52", "TERM=quill-vt52 names a terminal without ECMA-48 cursor addressing"},
      {"quill-csi8", std::nullopt},
      {"quill-unknown", std::nullopt},              // no entry: taken for an ANSI terminal
      {"../terminfo/q/quill-nocup", std::nullopt},  // a path is not a name to look up
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalRefusal(c.term, only(database)), c.want) << (c.term ? c.term : "unset");
  }
}

// The system's own entries, as Debian's ncurses-base and ncurses-term compile them.
TEST_F(Terminfo, TheSystemsVt52IsRefusedAndItsXtermIsNot) {
  const TerminfoPlaces system = TerminfoPlaces::from(nullptr, nullptr, nullptr);
  EXPECT_EQ(terminalRefusal("vt52", system),
            "TERM=vt52 names a terminal without ECMA-48 cursor addressing");
  EXPECT_EQ(terminalRefusal("xterm-256color", system), std::nullopt);
  EXPECT_EQ(terminalRefusal("linux", system), std::nullopt);
}

TEST_F(Terminfo, LooksInTheDirectoriesInOrderAndUnderHexNames) {
  // Debian's own xterm entry has cup; the one in TERMINFO comes first and has none.
  TerminfoPlaces places = TerminfoPlaces::from(database.c_str(), nullptr, nullptr);
  EXPECT_EQ(places.paths().front(), database);
  EXPECT_TRUE(terminalRefusal("xterm", places));
  EXPECT_FALSE(terminalRefusal("xterm", TerminfoPlaces::from(nullptr, nullptr, nullptr)));

  // Home, then TERMINFO_DIRS with its empty member for the system directory, then the system's.
  places = TerminfoPlaces::from(nullptr, "/home/someone", "/a::/b");
  const std::vector<std::string> want = {"/home/someone/.terminfo", "/a",
                                         "/usr/share/terminfo",     "/b",
                                         "/etc/terminfo",           "/lib/terminfo",
                                         "/usr/share/terminfo"};
  EXPECT_EQ(places.paths(), want);

  // Some systems name the subdirectory by the first letter's code in hex: q is 71.
  std::filesystem::create_directories(scratch.file("hex/71"));
  std::filesystem::copy_file(database + "/q/quill-nocup", scratch.file("hex/71/quill-nocup"));
  EXPECT_TRUE(terminalRefusal("quill-nocup", only(scratch.file("hex"))));
}

TEST_F(Terminfo, AFileThatIsNoEntryIsNoReasonToRefuse) {
  std::filesystem::create_directories(scratch.file("bad/q"));
  std::ofstream(scratch.file("bad/q/quill-garbage")) << "not a compiled entry at all";
  std::string truncated(12, '\0');
  std::ifstream(database + "/q/quill-nocup").read(truncated.data(), 12);
  std::ofstream(scratch.file("bad/q/quill-truncated")) << truncated;
  EXPECT_FALSE(terminalRefusal("quill-garbage", only(scratch.file("bad"))));
  EXPECT_FALSE(terminalRefusal("quill-truncated", only(scratch.file("bad"))));
}

}  // namespace
}  // namespace quill
