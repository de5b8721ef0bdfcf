/*
 * Reads literal argument lists and checks the returned command: its sub-command, the option values
 * it keeps and whether its server counts as local. No server is contacted, so the URIs and device
 * names need not exist.
 */
#include "printer_app/mainloop_command.h"

#include <gtest/gtest.h>

#include <vector>

namespace quill::printer_app {
namespace {

MainloopCommand read(const std::vector<const char*>& args) { return readMainloopCommand(args); }

TEST(MainloopCommand, TheSubCommandIsTheWordNoOptionTakes) {
  // An empty expected string stands for a line that runs no sub-command; "submit" is what a file
  // name alone or no argument at all comes to.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"server", "-o", "server-port=8000"}, "server"},
      {{"-o", "log-level=debug", "server"}, "server"},
      {{"drivers"}, "drivers"},
      {{"add", "-d", "server", "-m", "escp24", "-v", "lp:/dev/usb/lp0"}, "add"},
      {{"-d", "drivers", "status"}, "status"},         // a printer named like a sub-command
      {{"-dm", "server", "drivers", "jobs"}, "jobs"},  // two values for a group of two letters
      {{"-a", "cancel"}, "cancel"},
      {{"report.txt"}, "submit"},
      {{"-", "devices"}, "devices"},
      {{}, "submit"},
      {{"--help"}, ""},
      {{"server", "delete"}, ""},  // PAPPL refuses two
      {{"-d"}, ""},
  };
  for (const auto& [args, sub] : cases) {
    EXPECT_EQ(read(args).subCommand, sub) << ::testing::PrintToString(args);
  }
  EXPECT_TRUE(read({"add"}).reachesServer());
  EXPECT_TRUE(read({"server"}).reachesServer());
  EXPECT_FALSE(read({"drivers"}).reachesServer());
  // The empty sub-command counts as reaching no server.
  EXPECT_FALSE(read({"--version"}).reachesServer());
}

TEST(MainloopCommand, TheDeviceUriIsTheLastValueOfV) {
  EXPECT_EQ(read({"add", "-d", "p", "-v", "lp:/dev/lp0"}).deviceUri, "lp:/dev/lp0");
  // A repeated option overwrites the value before it.
  EXPECT_EQ(read({"add", "-v", "a:", "-v", "output:x"}).deviceUri, "output:x");
  EXPECT_EQ(read({"add", "-d", "-v"}).deviceUri, std::nullopt);  // -v is the printer's name
  EXPECT_EQ(read({"add", "-d", "-v"}).printer, "-v");
  EXPECT_EQ(read({"delete", "-d", "p"}).printer, "p");
  EXPECT_EQ(read({"default"}).printer, std::nullopt);
  EXPECT_EQ(read({"options", "-d", "epson"}).printer, "epson");
}

TEST(MainloopCommand, AServerNamedOnLoopbackIsOnThisMachine) {
  // The host decides, not the port or the user part. 127.example.com only begins like a loopback
  // address, and a bare "localhost" has no "://" to find the host by.
  const std::pair<const char*, bool> cases[] = {
      {"ipp://localhost:8000/ipp/system", true},
      {"ipp://127.0.0.1:8000/ipp/print/a", true},
      {"ipp://[::1]:8000/ipp/system", true},
      {"ipps://u@127.0.0.2/ipp/system", true},
      {"ipp://printhost:8000/ipp/system", false},
      {"ipp://127.example.com/ipp/system", false},
      {"localhost", false},
  };
  for (const auto& [uri, local] : cases) {
    EXPECT_EQ(read({"add", "-u", uri}).serverIsLocal(), local) << uri;
  }
  // Without -u the server is this user's own.
  EXPECT_TRUE(read({"add"}).serverIsLocal());
}

}  // namespace
}  // namespace quill::printer_app
