// Debian's headless Chromium as the tests drive it: chromedriver on a free loopback port of its
// own, spoken to in WebDriver (W3C) over HTTP, with a new empty profile in the test's scratch
// folder. Chromium resolves no name and takes no proxy: it reaches nothing but the loopback
// addresses it is sent to.
#pragma once

#include <optional>
#include <string>

#include "support/cups_server.h"

namespace quill::testing {

// Why the browser cannot run here (Chromium or chromedriver missing), or "".
std::string browserMissing();

class Browser {
 public:
  // Starts chromedriver and a browser session; `folder` holds the profile and the driver's
  // output. ok() says whether it did, why() why not.
  explicit Browser(const std::string& folder);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool ok() const { return !session_.empty(); }
  const std::string& why() const { return why_; }

  // Goes to the page and waits until it has loaded.
  bool open(const std::string& url);
  // The first element the CSS selector picks, as WebDriver names it, or "".
  std::string find(const std::string& selector);
  // Clicks it as a user would, and waits for the page that a form it sends brings.
  bool click(const std::string& element);
  // Runs the script (a function body) in the page; what it returns, made a string by the
  // script, or nothing on an error.
  std::optional<std::string> script(const std::string& body);

 private:
  // The answer's "value", as JSON text; nothing when the driver answered an error.
  std::optional<std::string> command(const std::string& method, const std::string& path,
                                     const std::string& body = "{}");

  int port_ = 0;
  RunningCommand driver_;
  std::string session_;
  std::string why_;
  std::string log_;
};

// JSON's string syntax: the text quoted, with what must be escaped escaped.
std::string jsonQuoted(const std::string& text);
// The string that stands for `key` in a JSON text (its first occurrence), unescaped.
std::optional<std::string> jsonString(const std::string& json, const std::string& key);

}  // namespace quill::testing
