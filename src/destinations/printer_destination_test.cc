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

PrinterDestination preview(std::string path, int dpi = 0, int pins = 0, int topMils = -1) {
  PrinterDestination d;
  d.scheme = DestinationScheme::Preview;
  d.path = std::move(path);
  d.dpi = dpi;
  d.pins = pins;
  d.topMils = topMils;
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
      {"preview:form.pdf", preview("form.pdf")},
      {"preview:/tmp/Pages.PNG", preview("/tmp/Pages.PNG")},
      {"preview:a b/$(x).Pdf", preview("a b/$(x).Pdf")},
      // A PNG's resolution after '?'; a name that ends as a format is the whole name, '?' and all.
      {"preview:out/p.png?dpi=360", preview("out/p.png", 360)},
      {"preview:P.PNG?dpi=72", preview("P.PNG", 72)},
      {"preview:p.png?dpi=0720", preview("p.png", 720)},
      {"preview:what?.png", preview("what?.png")},
      {"preview:a.png?b.png", preview("a.png?b.png")},
      {"preview:what?.png?dpi=100", preview("what?.png", 100)},
      {"preview:p.pdf?pins=9", preview("p.pdf", 0, 9)},
      {"preview:p.png?dpi=360&pins=9", preview("p.png", 360, 9)},
      {"preview:p.png?pins=24&dpi=90", preview("p.png", 90, 24)},
      {"preview:p.pdf?top=0.25", preview("p.pdf", 0, 0, 250)},
      {"preview:p.pdf?top=1", preview("p.pdf", 0, 0, 1000)},
      {"preview:p.pdf?top=.5&pins=9", preview("p.pdf", 0, 9, 500)},
      {"preview:p.pdf?top=0", preview("p.pdf", 0, 0, 0)},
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
      "ipp://127.0.0.1:4294972927/printers/q",
      "ipp://host:0/printers/q",
      "ipps://host:/printers/q",
      "ipp://user:pw@:631/printers/q",
      "usb://EPSON/LX-350",
      "lpd://host/queue",
      "http://host:631/printers/q",
  };
  for (const std::string& setting : malformed) {
    EXPECT_EQ(parseDestination(setting), std::nullopt) << setting;
  }
}

// A setting that can never work says what is wrong with it, in the words a user can act on; the
// reason never quotes a password.
TEST(ReadDestination, AMalformedSettingSaysWhatIsWrong) {
  const struct {
    std::string setting, error;
  } cases[] = {
      {"", "no destination"},
      {"ipp://127.0.0.1:4294972927/printers/q", "port 4294972927 is not from 1 to 65535"},
      {"ipp://127.0.0.1:65536/printers/q", "port 65536 is not from 1 to 65535"},
      {"ipps://u:p/w@host:99999/q", "port 99999 is not from 1 to 65535"},
      // However a password is spelt, no reason quotes a part of it.
      {"ipp://u:S3c?ret@host:99999/q", "port 99999 is not from 1 to 65535"},
      {"ipp://u:S3c#ret@host:x/q", "port 'x' is not a number"},
      {"ipp://u:S3c@ret@/q", "no host"},
      {"ipp://[::1]:00000/q", "port 0 is not from 1 to 65535"},
      {"ipp://host:6x1/q", "port '6x1' is not a number"},
      {"ipp:///printers/q", "no host"},
      {"socket://printer:0", "port 0 is not from 1 to 65535"},
      {"socket://printer:", "no port after ':'"},
      {"socket://", "no host"},
      {"socket://[::1", "no ']' after the IPv6 address"},
      {"socket://a;b", "host 'a;b' is not a host name or address"},
      {"socket://user:secret@printer:9100", "a socket:// address takes no user or password"},
      {"socket://[::1]:se/cr@et@printer", "a socket:// address takes no user or password"},
      {"socket://user@printer", "a socket:// address takes no user or password"},
      {"nonsense://x",
       "unknown scheme 'nonsense://'; the printer is a device path, file:, socket://, cups:, "
       "ipp://, ipps:// or preview:"},
      {"preview:", "preview: names no file"},
      {"preview:form.ps", "a preview is a file named FILE.pdf or FILE.png"},
      {"preview:out/.png", "a preview is a file named FILE.pdf or FILE.png"},
      {"preview:p.png?dpi=71", "dpi 71 is not from 72 to 720"},
      {"preview:p.png?dpi=721", "dpi 721 is not from 72 to 720"},
      {"preview:p.png?dpi=0", "dpi 0 is not from 72 to 720"},
      {"preview:p.png?dpi=99999999999999999999", "dpi 99999999999999999999 is not from 72 to 720"},
      {"preview:p.png?dpi=3x0", "dpi '3x0' is not a number"},
      {"preview:p.png?dpi=-100", "dpi '-100' is not a number"},
      {"preview:p.png?dpi=", "dpi '' is not a number"},
      {"preview:p.png?dpi=360&dpi=360", "dpi given twice"},
      {"preview:p.png?res=360",
       "'res=360' is no setting of a preview (a preview takes ?pins=9 or 24 and ?top=INCHES, a "
       "PNG ?dpi=N, N from 72 to 720)"},
      {"preview:p.png?",
       "nothing after '?' (a preview takes ?pins=9 or 24 and ?top=INCHES, a PNG ?dpi=N, N from 72 "
       "to 720)"},
      {"preview:p.pdf?top=0.2505", "top '0.2505' is not a length in inches from 0 to 22 (as 0.25)"},
      {"preview:p.pdf?top=23", "top '23' is not a length in inches from 0 to 22 (as 0.25)"},
      {"preview:p.pdf?top=-1", "top '-1' is not a length in inches from 0 to 22 (as 0.25)"},
      {"preview:p.pdf?top=1.", "top '1.' is not a length in inches from 0 to 22 (as 0.25)"},
      {"preview:p.pdf?top=", "top '' is not a length in inches from 0 to 22 (as 0.25)"},
      {"preview:p.pdf?top=1&top=1", "top given twice"},
      {"preview:p.pdf?pins=8", "pins '8' is not 9 or 24"},
      {"preview:p.pdf?pins=", "pins '' is not 9 or 24"},
      {"preview:p.pdf?pins=9&pins=9", "pins given twice"},
      {"preview:p.pdf?dpi=360", "dpi is for a PNG preview: a PDF has no resolution of its own"},
      {"preview:p.txt?dpi=360", "a preview is a file named FILE.pdf or FILE.png"},
      {"file:", "file: names no file"},
      {"file://host/tmp/out", "file:// names a file on another machine; a local one is file:/PATH"},
      {"cups:ep son", "queue name 'ep son' holds a blank"},
      {"cups:epson/dr aft", "instance name 'dr aft' holds a blank"},
      {"cups:epson/", "no instance name"},
      {"cups:ep#son", "queue name 'ep#son' holds a character CUPS keeps out of names"},
  };
  for (const auto& c : cases) {
    const DestinationReading reading = readDestination(c.setting);
    EXPECT_EQ(reading.destination, std::nullopt) << c.setting;
    EXPECT_EQ(reading.error, c.error) << c.setting;
  }
  // Ports in range, with leading zeros and without, pass as they are.
  for (const char* setting : {"ipp://host:1/q", "ipp://host:065535/q", "ipps://[::1]:631/q",
                              "ipp://user:pw@host:631/q", "ipp://host"}) {
    EXPECT_NE(parseDestination(setting), std::nullopt) << setting;
  }
}

// The user information ends at the last '@': a '/', '?', '#' or '@' that a password holds
// unencoded never splits it, and what is left is the address without it.
TEST(SplitUri, TheUserInformationEndsAtTheLastAt) {
  const struct {
    std::string address, userInfo, hostPort, rest;
  } cases[] = {
      {"ipp://host:631/printers/q", "", "host:631", "/printers/q"},
      {"ipp://u:pw@host/printers/q", "u:pw", "host", "/printers/q"},
      {"ipp://u:S3c?ret@host:631/q", "u:S3c?ret", "host:631", "/q"},
      {"ipp://u:S3c#ret@host/q?x#y", "u:S3c#ret", "host", "/q?x#y"},
      {"ipps://u:S3c/ret@[::1]:631/ipp/print", "u:S3c/ret", "[::1]:631", "/ipp/print"},
      {"ipp://u:S3c@ret@host", "u:S3c@ret", "host", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<UriParts> parts = splitUri(c.address);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->userInfo.value_or(""), c.userInfo);
    EXPECT_EQ(parts->hostPort, c.hostPort);
    EXPECT_EQ(parts->rest, c.rest);
    EXPECT_EQ(withoutUserInfo(c.address), std::string(parts->scheme) + "://" + c.hostPort + c.rest);
    const std::optional<PrinterDestination> destination = parseDestination(c.address);
    EXPECT_TRUE(destination) << "a usable address";
  }
  EXPECT_EQ(splitUri("/dev/lp0"), std::nullopt);
  EXPECT_EQ(percentDecoded("a%2Fb%40c%zz%4"), "a/b@c%zz%4");
}

TEST(ShownDestination, APasswordInAnAddressIsNeverShown) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"ipp://user:secret@host/printers/q", "ipp://user:***@host/printers/q"},
      {"ipps://user:se/cr@et@host:631/q", "ipps://user:***@host:631/q"},
      {"ipp://user@host/q", "ipp://user@host/q"},
      {"ipp://host:631/printers/q", "ipp://host:631/printers/q"},
      {"/dev/lp0", "/dev/lp0"},
      {"cups:epson", "cups:epson"},
      {"nonsense://a:b@c", "nonsense://a:***@c"},
      {"printer ipp://u:p@h/q says: ipp://v:w@h/r gone",
       "printer ipp://u:***@h/q says: ipp://v:***@h/r gone"},
      {"job at ipp://u:S3c?ret@h/q failed", "job at ipp://u:***@h/q failed"},
      {"(ipp://u:S3c#r/e@t@h:1/q)", "(ipp://u:***@h:1/q)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownDestination(c.text), c.shown) << c.text;
  // A whole setting is one address, blanks and all: nothing of its password shows.
  const struct {
    std::string setting, shown;
  } settings[] = {
      {"ipp://bob:s3cret PW@h:1/p", "ipp://bob:***@h:1/p"},
      {"ipps://bob:a?b#c@h/q", "ipps://bob:***@h/q"},
      {"ipp://user:secret@host/printers/q", "ipp://user:***@host/printers/q"},
      {"ipp://user@host/q", "ipp://user@host/q"},
      {"cups:ep son", "cups:ep son"},
      {"/dev/lp0", "/dev/lp0"},
  };
  for (const auto& c : settings) EXPECT_EQ(shownSetting(c.setting), c.shown) << c.setting;
}

}  // namespace
}  // namespace quill
