#include "destinations/printer_destination.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill {
namespace {

TEST(Lpt1DevicePath, EnvironmentWinsWhenSetAndNotEmpty) {
  struct Case {
    const char* environment;
    std::string path;
  };
  const Case cases[] = {
      {nullptr, "/dev/lp0"},
      {"", "/dev/lp0"},
      {"/dev/usb/lp0", "/dev/usb/lp0"},
      {"~/$HOME/`lp`", "~/$HOME/`lp`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lpt1DevicePath(c.environment, "/dev/lp0"), c.path)
        << (c.environment ? c.environment : "unset");
  }
}

TEST(ParseNetworkPrinter, HostAndPortOfWellFormedSettings) {
  struct Case {
    std::string setting;
    NetworkPrinterAddress address;
  };
  const Case cases[] = {
      {"socket://127.0.0.1:9100", {"127.0.0.1", "9100", false}},
      {"socket://printer", {"printer", "9100", false}},
      {"socket://lp-2.office_a.example:631", {"lp-2.office_a.example", "631", false}},
      {"socket://[::1]", {"::1", "9100", true}},
      {"socket://[fe80::1:2]:65535", {"fe80::1:2", "65535", true}},
      {"socket://[::ffff:10.0.0.1]:1", {"::ffff:10.0.0.1", "1", true}},
      {"socket://host:009100", {"host", "9100", false}},
      {"socket://" + std::string(253, 'h'), {std::string(253, 'h'), "9100", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseNetworkPrinter(c.setting), c.address) << c.setting;
  }
  for (const char* path : {"/dev/lp0", "SOCKET://host", "socket:/host", "./socket://host", ""}) {
    EXPECT_EQ(parseNetworkPrinter(path), std::nullopt) << path;
  }
}

// Settings of the network form that name no address; none may be guessed into one.
std::vector<std::string> malformedSettings() {
  return {
      "socket://",
      "socket://:9100",
      "socket://host:0",
      "socket://host:65536",
      "socket://host:99999",
      "socket://host:99999999999999999999999",
      "socket://host:",
      "socket://host:+9100",
      "socket://host:-1",
      "socket://host: 9100",
      "socket://host:9100:1",
      "socket://host:9100/",
      "socket://host:9100 ",
      "socket://host:9100x",
      "socket://" + std::string(300, 'h'),
      "socket://" + std::string(254, 'h'),
      "socket://[::1",
      "socket://[::1]x",
      "socket://[::1]:",
      "socket://[::1]]",
      "socket://[]",
      "socket://[127.0.0.1]",
      "socket://[::1%lo]",
      "socket://::1",
      "socket://ho st",
      "socket://host;true",
      "socket://$(true)",
      "socket://user@host",
      std::string("socket://host\0:9100", 19),
      std::string("socket://[::1\0x]:9100", 21),
  };
}

TEST(ParseNetworkPrinter, MalformedSettingsNameNoAddress) {
  for (const std::string& setting : malformedSettings()) {
    EXPECT_EQ(parseNetworkPrinter(setting), std::nullopt) << setting;
    EXPECT_EQ(parseDestination(setting), std::nullopt) << setting;
  }
}

PrinterDestination device(std::string path) {
  PrinterDestination d;
  d.path = std::move(path);
  return d;
}

PrinterDestination file(std::string path) {
  PrinterDestination d;
  d.scheme = DestinationScheme::File;
  d.path = std::move(path);
  return d;
}

PrinterDestination cups(std::string queue, std::string instance = "") {
  PrinterDestination d;
  d.scheme = DestinationScheme::Cups;
  d.queue = std::move(queue);
  d.instance = std::move(instance);
  return d;
}

PrinterDestination ipp(std::string uri) {
  PrinterDestination d;
  d.scheme = DestinationScheme::Ipp;
  d.uri = std::move(uri);
  return d;
}

TEST(ParseDestination, EachSchemeNamesItsDestination) {
  PrinterDestination socket;
  socket.scheme = DestinationScheme::Socket;
  socket.address = {"printer", "9100", false};
  const std::pair<std::string, PrinterDestination> cases[] = {
      {"/dev/lp0", device("/dev/lp0")},
      {"/dev/usb/lp0", device("/dev/usb/lp0")},
      {"lp0", device("lp0")},
      {"socket:/host", device("socket:/host")},
      {"~/$HOME/`lp`", device("~/$HOME/`lp`")},
      {"file:/tmp/out.prn", file("/tmp/out.prn")},
      {"file:out.prn", file("out.prn")},
      {"file:///tmp/out.prn", file("/tmp/out.prn")},
      {"file:$(rm -rf x)", file("$(rm -rf x)")},
      {"socket://printer", socket},
      {"cups:", cups("")},
      {"cups:epson", cups("epson")},
      {"cups:epson/draft", cups("epson", "draft")},
      {"cups:" + std::string(127, 'q'), cups(std::string(127, 'q'))},
      {"ipp://printer.local/ipp/print", ipp("ipp://printer.local/ipp/print")},
      {"ipps://cups.example:631/printers/epson", ipp("ipps://cups.example:631/printers/epson")},
  };
  for (const auto& [setting, destination] : cases) {
    EXPECT_EQ(parseDestination(setting), destination) << setting;
  }
}

TEST(ParseDestination, MalformedSettingsNameNothing) {
  const std::string malformed[] = {
      "",
      std::string("/dev/lp0\0x", 10),
      "file:",
      "file://host/tmp/out",
      "cups:ep son",
      "cups:ep#son",
      "cups:'epson'",
      "cups:epson/",
      "cups:/draft",
      "cups:a/b/c",
      "cups:" + std::string(128, 'q'),
      "ipp://",
      "ipp:///printers/q",
      "ipp://host/printers/ep son",
      "ipp://host/\x01",
      "ipps://" + std::string(1100, 'h'),
      "usb://EPSON/LX-350",
      "lpd://host/queue",
      "http://host:631/printers/q",
  };
  for (const std::string& setting : malformed) {
    EXPECT_EQ(parseDestination(setting), std::nullopt) << setting;
  }
}

}  // namespace
}  // namespace quill
