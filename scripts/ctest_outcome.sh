# shellcheck shell=bash
# Sourced by scripts/test and scripts/test-as-user, from the top of the source tree: what a CTest
# run did, told at its end.
#
# ctest_outcome NAME RESULTS BUILD STATUS: from CTest's JUnit file RESULTS (--output-junit) of a
# run in BUILD that ended with STATUS, prints each test GoogleTest skipped with its reason and how
# many tests ran, NAME first; returns STATUS, or 1 when no test ran.
#
# The JUnit file holds a <testcase status="run|fail|notrun"> for each test, its output in
# <system-out>. A test GoogleTest skipped (GTEST_SKIP) printed "FILE:LINE: Skipped", its reason,
# then "[  SKIPPED ]"; CTest counts it as not run.
ctest_outcome() {
  local name=$1 results=$2 build=$3 status=$4 summary ran skipped
  summary=$(awk '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    /<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
      state = $0; sub(/.* status="/, "", state); sub(/".*/, "", state)
      if (state == "run" || state == "fail") ran++
      skipped = 0; reading = 0; reason = ""
    }
    /<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/ { skipped = 1 }
    skipped && /^\[  SKIPPED \]/ { reading = 0 }
    skipped && reading && NF { reason = reason (reason == "" ? "" : " ") $0 }
    skipped && /: Skipped$/ { reading = 1 }
    /<\/testcase>/ && skipped {
      count++
      lines = lines "  " unescape(name) ": " (reason == "" ? "(no reason given)" : unescape(reason)) "\n"
      skipped = 0
    }
    END { printf "%d %d\n%s", ran, count, lines }
  ' "$results" 2>/dev/null || echo "0 0")
  read -r ran skipped <<<"$(head -n 1 <<<"$summary")"
  tests() { if (($1 == 1)); then echo "1 test"; else echo "$1 tests"; fi; }
  echo
  if ((skipped)); then
    echo "$name: $(tests "$skipped") skipped, each with its reason:"
    tail -n +2 <<<"$summary"
  fi
  if ((ran == 0)); then
    echo "$name: no test ran in $build (see CTest's output above)" >&2
    ((status)) || status=1
  elif ((status)); then
    echo "$name: $(tests "$ran") ran in $build, and some failed or could not run (above)" >&2
  else
    echo "$name: $(tests "$ran") ran in $build and passed"
  fi
  unset -f tests
  return "$status"
}
