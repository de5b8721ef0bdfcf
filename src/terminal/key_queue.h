// Key presses in arrival order. A vector read from the front: unlike std::deque it allocates
// nothing until the first key, so a terminal that is only opened costs no heap.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/keyboard.h"

namespace quill {

class KeyQueue {
 public:
  bool empty() const { return head_ == keys_.size(); }
  std::size_t size() const { return keys_.size() - head_; }
  void push(KeyPress key) {
    // Keys that keep coming while some still wait would otherwise grow the storage for ever.
    if (head_ >= kCompactAt && head_ * 2 >= keys_.size()) {
      keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    keys_.push_back(key);
  }
  // Storage in use, taken keys included: at most about twice the keys waiting, or kCompactAt.
  std::size_t storage() const { return keys_.size(); }
  // The oldest key; the queue must not be empty. Once all are taken the storage is reused.
  KeyPress pop() {
    KeyPress key = keys_[head_++];
    if (head_ == keys_.size()) clear();
    return key;
  }
  void clear() {
    keys_.clear();
    head_ = 0;
  }

 private:
  static constexpr std::size_t kCompactAt = 256;
  std::vector<KeyPress> keys_;
  std::size_t head_ = 0;
};

}  // namespace quill
