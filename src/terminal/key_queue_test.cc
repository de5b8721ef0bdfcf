/*
 * Checks that keys leave in arrival order and that storage stays bounded, whether the queue never
 * empties or is drained.
 */
#include "terminal/key_queue.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quill {
namespace {

TEST(KeyQueue, KeepsOrderAndBoundedStorageWhileKeysKeepComing) {
  KeyQueue queue;
  // Both counters wrap to 0 after 256 keys, so they still match.
  std::uint8_t in = 0;
  std::uint8_t out = 0;
  queue.push(KeyPress::character(in++));
  // The queue never runs empty, so only compaction keeps the storage small.
  for (int i = 0; i < 100'000; ++i) {
    queue.push(KeyPress::character(in++));
    ASSERT_EQ(queue.pop(), KeyPress::character(out++)) << "at " << i;
    ASSERT_EQ(queue.size(), 1u);
  }
  // Compaction waits for 256 taken keys, so storage peaks at 257 here; without it 100,001 would
  // remain.
  EXPECT_LE(queue.storage(), 600u);
}

TEST(KeyQueue, DrainingFreesTheSlotsForReuse) {
  KeyQueue queue;
  EXPECT_TRUE(queue.empty());
  for (std::uint8_t code : {1, 2, 3}) queue.push(KeyPress::character(code));
  EXPECT_EQ(queue.pop(), KeyPress::character(1));
  queue.push(KeyPress::breakKey());
  EXPECT_EQ(queue.pop(), KeyPress::character(2));
  EXPECT_EQ(queue.pop(), KeyPress::character(3));
  EXPECT_EQ(queue.pop(), KeyPress::breakKey());
  EXPECT_TRUE(queue.empty());
  // Taking the last key clears the storage, taken keys included.
  EXPECT_EQ(queue.storage(), 0u);
}

}  // namespace
}  // namespace quill
