// Runs an action that should raise a Failure and gives that Failure back, so a test can compare
// it with the one expected.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "failure.h"
#include "printer/printer_channel.h"

namespace quill::testing {

// The Failure the action raised; a failed expectation and {0, ""} when it raised none.
inline Failure failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure raised";
  return {0, ""};
}

// The printer failure the action raised, whole, with the destination's account of it; a failed
// expectation and {0, ""} when it raised none.
inline PrinterFailure printerFailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PrinterFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no printer failure raised";
  return {{0, ""}, {}};
}

}  // namespace quill::testing
