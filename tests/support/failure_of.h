// Runs an action that should raise a Failure and gives that Failure back, so a test can compare
// it with the one expected.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "failure.h"

namespace quill::testing {

// The failure the action raised, as F: a Failure, or a kind that says more (a PrinterFailure,
// whole, with the destination's account of it); a failed expectation and an empty F when it
// raised none of that kind.
template <typename F = Failure>
F failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const F& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure of the kind expected raised";
  return F{};
}

}  // namespace quill::testing
