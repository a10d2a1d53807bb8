#!/bin/sh
# Runs an end-to-end test with the wall clock of it and of every process it starts moved
# to Wednesday 16 December 2026, 15:00 UTC (10:00 in New York: CME open, US cash hours),
# as if the run began then. What the runs check depends on the trading calendar (paper
# market orders need an open session; trade dates, session opens, contract months), so
# a run on a weekend or at night checks the same as one on a Wednesday morning.
# CORVANE_TEST_CLOCK (a UTC time such as 2027-03-22T15:00:00Z) moves the start there
# instead, for the runs that check a date after the roll of the test week's contracts.
# Usage: in_test_week.sh <shifted_wall_clock.so> <command> [args...]
set -eu
shim="$1"
shift
# A library that is not there would only make the loader warn, and the run would see
# today's date: stop instead.
if [ ! -f "$shim" ]; then
  echo "in_test_week.sh: no clock library at $shim (build the test targets first)" >&2
  exit 2
fi
start_ns=1797433200000000000  # 2026-12-16T15:00:00Z
if [ -n "${CORVANE_TEST_CLOCK:-}" ]; then
  start_ns=$(date -u -d "$CORVANE_TEST_CLOCK" +%s%N)
fi
now_ns=$(date +%s%N)
CORVANE_WALL_SHIFT_NS=$((start_ns - now_ns))
LD_PRELOAD="$shim${LD_PRELOAD:+:$LD_PRELOAD}"
# The sanitized programs find the clock library loaded before their runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export CORVANE_WALL_SHIFT_NS LD_PRELOAD ASAN_OPTIONS
exec "$@"
