/*
 * Drives a headless Chromium through chromedriver, with JSON built and picked apart as plain
 * strings. The Browser constructor starts the driver, waits until it reports ready and asks for a
 * session; command() puts that session's id in front of each later path. find() gives the element
 * reference that click() takes. A failed step leaves its reason in why_.
 */
#include "support/web_driver.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "support/files.h"
#include "support/wait_until.h"
#include "support/web_client.h"

namespace quill::testing {
namespace {

// Debian's chromium is a shell script that reads /etc/chromium.d; the browser itself is this.
constexpr const char* kChromium = "/usr/lib/chromium/chromium";
constexpr const char* kChromeDriver = "/usr/bin/chromedriver";
// The W3C name of an element reference in WebDriver's answers.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Takes codes up to 0xFFFF, as far as four hex digits reach. 0xE9 takes two bytes: 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9. 0x20AC takes three: E2 82 AC.
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // Where char is signed, the bytes of a UTF-8 sequence are negative; the cast below keeps
      // them from counting as control characters, so they pass unchanged.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Not a parser: it takes the first place where the quoted key stands, at whatever depth, and gives
// nullopt when no colon and string follow there, without looking further. An empty string value is
// a result, distinct from nullopt.
std::optional<std::string> jsonString(const std::string& json, const std::string& key) {
  const std::string quotedKey = jsonQuoted(key);
  std::size_t at = json.find(quotedKey);
  if (at == std::string::npos) return std::nullopt;
  at = json.find_first_not_of(" \t\r\n", at + quotedKey.size());
  if (at == std::string::npos || json[at] != ':') return std::nullopt;
  at = json.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || json[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\') {
      out += json[at];
      continue;
    }
    if (++at >= json.size()) return std::nullopt;
    switch (json[at]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u':
        // at is on the 'u' and the digits are at + 1 to at + 4. Moving on by 4 leaves it on the
        // last digit, and the loop's own step passes that.
        if (at + 4 >= json.size()) return std::nullopt;
        appendUtf8(out, static_cast<unsigned>(std::stoul(json.substr(at + 1, 4), nullptr, 16)));
        at += 4;
        break;
      default:
        // Covers the escapes that stand for themselves: the quote, the backslash and the slash.
        out += json[at];
    }
  }
  // The text ran out before the closing quote, so the value is cut short and not given.
  if (at >= json.size()) return std::nullopt;
  return out;
}

std::string browserMissing() {
  for (const char* path : {kChromium, kChromeDriver}) {
    if (::access(path, X_OK) != 0) {
      return std::string(path) + " is missing (Debian packages chromium and chromium-driver)";
    }
  }
  return {};
}

Browser::Browser(const std::string& folder) {
  // On this return driver_ stays null and session_ empty, and the destructor has nothing to end.
  if (why_ = browserMissing(); !why_.empty()) return;
  port_ = freeLoopbackPort();
  log_ = folder + "/chromedriver.log";
  // The driver sees these three variables only, so the test's own settings do not reach it or the
  // browser it starts, and HOME and TMPDIR point into the given folder.
  driver_ = std::make_unique<ScriptRun>(ScriptOptions{
      .binary = kChromeDriver,
      .arguments = {"--port=" + std::to_string(port_), "--silent"},
      .onlyEnvironment =
          std::vector<std::string>{"HOME=" + folder, "TMPDIR=" + folder, "PATH=/usr/bin:/bin"},
      .errorsWithOutput = true,
      .outputFile = log_});
  // The driver has no way to say it listens but answering.
  if (!waitUntil(
          [&] {
            const WebReply status = webRequest(port_, {.path = "/status"});
            return status.status == 200 && status.body.find("\"ready\":true") != std::string::npos;
          },
          20000, 20)) {
    why_ = "chromedriver did not answer on port " + std::to_string(port_);
    return;
  }
  std::vector<std::string> arguments = {
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + folder + "/profile",
      // Nothing but the loopback address it is sent to: no name resolves, no proxy is asked.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server",
      // A container's /dev/shm may be too small for the renderer; a whole form in view.
      "--disable-dev-shm-usage", "--window-size=1280,2400"};
  // Chromium's sandbox refuses root; as any other user it stays on.
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");
  std::string args;
  // The comma goes before each argument but the first, giving "--a","--b" for the array below.
  for (const std::string& a : arguments) args += (args.empty() ? "" : ",") + jsonQuoted(a);
  const std::string capabilities =
      "{\"capabilities\":{\"alwaysMatch\":{\"browserName\":\"chrome\","
      "\"goog:chromeOptions\":{\"binary\":" +
      jsonQuoted(kChromium) + ",\"args\":[" + args + "]}}}}";
  const WebReply created = webRequest(port_, {.method = "POST",
                                              .path = "/session",
                                              .body = capabilities,
                                              .contentType = "application/json"});
  if (created.status != 200) {
    why_ = "no browser session: " + created.body.substr(0, 2000);
    return;
  }
  session_ = jsonString(created.body, "sessionId").value_or("");
  if (session_.empty()) why_ = "no session in " + created.body.substr(0, 2000);
}

Browser::~Browser() {
  // The session goes first, while the driver still runs to close its browser; the shutdown request
  // comes after.
  if (!session_.empty()) command("DELETE", "");
  if (!driver_) return;
  if (port_ != 0) webRequest(port_, {.path = "/shutdown"});
  if (!driver_->waitExit(5000)) driver_->signal(SIGKILL);
  // Whatever of the browser is left in the driver's session, which it leads.
  ::kill(-driver_->pid(), SIGKILL);
  // Collects the wait status if waitExit() did not get it, and reads what is left of the outputs.
  driver_->finish(5000);
}

std::optional<std::string> Browser::command(const std::string& method, const std::string& path,
                                            const std::string& body) {
  const WebReply reply = webRequest(port_, {.method = method,
                                            .path = "/session/" + session_ + path,
                                            .body = method == "POST" ? body : "",
                                            .contentType = "application/json"});
  // Anything but 200 is a failure, an element not found included. why_ is not cleared by a later
  // success, so it tells of the latest failure, not of the latest command.
  if (reply.status != 200) {
    why_ = method + " " + path + ": " + std::to_string(reply.status) + " " +
           reply.body.substr(0, 2000);
    return std::nullopt;
  }
  return reply.body;
}

bool Browser::open(const std::string& url) {
  return command("POST", "/url", "{\"url\":" + jsonQuoted(url) + "}").has_value();
}

std::string Browser::find(const std::string& selector) {
  const std::optional<std::string> found = command(
      "POST", "/element", "{\"using\":\"css selector\",\"value\":" + jsonQuoted(selector) + "}");
  // Empty both when the command failed and when the answer holds no reference, so check it before
  // giving it to click().
  return found ? jsonString(*found, kElementKey).value_or("") : "";
}

bool Browser::click(const std::string& element) {
  return command("POST", "/element/" + element + "/click").has_value();
}

std::optional<std::string> Browser::script(const std::string& body) {
  const std::optional<std::string> result =
      command("POST", "/execute/sync", "{\"script\":" + jsonQuoted(body) + ",\"args\":[]}");
  if (!result) return std::nullopt;
  // Only a string result comes through: a script that returns 5 or null gives nullopt, just as a
  // failed one does, so numbers have to be turned into text in the script, as in "return
  // String(5)".
  return jsonString(*result, "value");
}

}  // namespace quill::testing
