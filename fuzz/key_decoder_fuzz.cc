// Feeds arbitrary bytes to the key decoder in chunks at arbitrary times. Each chunk is a control
// byte (low 4 bits: length, high 4 bits: time step) and then that many bytes. Checks that every
// key press is one a PC keyboard can give, that the held bytes stay bounded, that nothing is left
// once time runs out, and that how the bytes are split into reads does not change the keys.
// Then the terminal's reply to the cursor style query is put among the same bytes, wherever a
// key has just ended, itself split into reads wherever the input says: the keys must not change
// and the reply must be read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

constexpr int kDelay = 25;
constexpr std::int64_t kSteps[16] = {0,          0,  1,   2, 5, 10,     kDelay - 1, kDelay,
                                     kDelay + 1, 40, 100, 0, 1, kDelay, 3,          1000};

// Names the broken property before aborting, so a crash report says what went wrong.
#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::abort();                                           \
    }                                                         \
  } while (false)

bool recognisedScanCode(int s) {
  return s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
         (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 ||
         s == 77 || (s >= 79 && s <= 140);
}

void checkKey(const quill::KeyPress& key) {
  using Kind = quill::KeyPress::Kind;
  CHECK(key.kind != Kind::Break);
  if (key.kind == Kind::Char) CHECK(key.code >= 1);
  if (key.kind == Kind::Glyph) CHECK(key.code >= 1 && key.code < 0x20);
  if (key.kind == Kind::Extended) CHECK(recognisedScanCode(key.code));
}

std::vector<quill::KeyPress> drain(quill::KeyDecoder& decoder, std::int64_t now) {
  std::vector<quill::KeyPress> keys;
  while (std::optional<quill::KeyPress> key = decoder.next(now)) keys.push_back(*key);
  return keys;
}

// The bytes one read per byte with no time passing, and the reply (style `style`) fed after the
// first `at` of them, or at the first key boundary after that, in pieces cut after every
// `piece` bytes.
void checkReplyAmongKeys(std::string_view bytes, std::uint8_t where, std::uint8_t how) {
  const int style = how % 7;
  const std::string reply = "\x1bP1$r" + std::to_string(style) + " q\x1b\\";
  const std::size_t piece = 1 + (how >> 4) % reply.size();
  quill::KeyDecoder plain(kDelay), mixed(kDelay);
  std::vector<quill::KeyPress> plainKeys, mixedKeys;
  bool inserted = false;
  std::size_t at = bytes.empty() ? 0 : where % (bytes.size() + 1);
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    // A key boundary: nothing held and nothing being dropped, whatever is waiting taken.
    for (const quill::KeyPress& key : drain(mixed, 0)) mixedKeys.push_back(key);
    if (!inserted && i >= at && mixed.idle()) {
      for (std::size_t p = 0; p < reply.size(); p += piece) {
        mixed.feed(std::string_view(reply).substr(p, piece), 0);
        for (const quill::KeyPress& key : drain(mixed, 0)) mixedKeys.push_back(key);
      }
      CHECK(mixed.cursorStyleReply() == style);
      inserted = true;
    }
    if (i == bytes.size()) break;
    plain.feed(bytes.substr(i, 1), 0);
    mixed.feed(bytes.substr(i, 1), 0);
    for (const quill::KeyPress& key : drain(plain, 0)) plainKeys.push_back(key);
  }
  for (const quill::KeyPress& key : drain(plain, 1'000'000)) plainKeys.push_back(key);
  for (const quill::KeyPress& key : drain(mixed, 1'000'000)) mixedKeys.push_back(key);
  CHECK(plainKeys == mixedKeys);
  // A reply among the bytes themselves may come later and be read instead.
  if (inserted && !plain.cursorStyleReply()) CHECK(mixed.cursorStyleReply() == style);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  quill::KeyDecoder timed(kDelay);
  std::int64_t now = 0, lastByteAt = 0;
  std::size_t bytesFed = 0, keysOut = 0;
  std::string all;
  for (std::size_t i = 0; i < input.size();) {
    auto control = static_cast<unsigned char>(input[i++]);
    std::string_view chunk = input.substr(i, control & 0x0F);
    i += chunk.size();
    now += kSteps[control >> 4];
    if (control & 0x80) {
      if (std::optional<std::int64_t> at = timed.deadline()) {
        CHECK(*at == lastByteAt + kDelay);
        for (const quill::KeyPress& key : drain(timed, *at)) checkKey(key), ++keysOut;
        CHECK(!timed.deadline());
        now = std::max(now, *at);
      }
    }
    timed.feed(chunk, now);
    if (!chunk.empty()) lastByteAt = now;
    bytesFed += chunk.size();
    all += chunk;
    CHECK(timed.heldBytes() < quill::KeyDecoder::kMaxSequence);
    CHECK(timed.heldBytes() == 0 || timed.deadline());
    for (const quill::KeyPress& key : drain(timed, now)) checkKey(key), ++keysOut;
    CHECK(keysOut <= bytesFed);
  }
  for (const quill::KeyPress& key : drain(timed, now + 1'000'000)) checkKey(key), ++keysOut;
  CHECK(keysOut <= bytesFed);
  CHECK(timed.heldBytes() == 0 && !timed.deadline());

  // With no time passing, one read and one read per byte give the same keys.
  quill::KeyDecoder whole(kDelay), split(kDelay);
  whole.feed(all, 0);
  std::vector<quill::KeyPress> wholeKeys = drain(whole, 0), splitKeys;
  for (char c : all) {
    split.feed(std::string_view(&c, 1), 0);
    for (const quill::KeyPress& key : drain(split, 0)) splitKeys.push_back(key);
  }
  for (const quill::KeyPress& key : drain(whole, 1'000'000)) wholeKeys.push_back(key);
  for (const quill::KeyPress& key : drain(split, 1'000'000)) splitKeys.push_back(key);
  CHECK(wholeKeys == splitKeys);

  checkReplyAmongKeys(all, size > 0 ? data[0] : 0, size > 1 ? data[size - 1] : 0);
  return 0;
}
