// Preloaded into an end-to-end run's processes (the node client, `serve`, the fake
// Rithmic server) to move their wall clock by one shared amount, so a run sees the same
// trading week whatever day it starts on: a market order on paper needs an open CME
// session, and trade dates and session opens follow the clock. The steady clock is left
// alone, so timers and time-outs run in real time.
//
// CORVANE_WALL_SHIFT_NS holds the shift in nanoseconds (may be negative). Every process that inherits the environment gets the same shift, so their clocks
// agree with each other. A process given CORVANE_WALL_FROZEN_NS instead reads that
// instant (nanoseconds since the epoch) from its wall clock all the time: a test of what
// happens within one second of the wall clock.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

// Read on every call: getenv is cheap next to a clock read, and nothing is cached that
// two threads could race on while the process starts.
static int64_t shift_ns(void) {
  const char* text = getenv("CORVANE_WALL_SHIFT_NS");
  return text ? (int64_t)strtoll(text, NULL, 10) : 0;
}

static void shift_timespec(struct timespec* ts) {
  const char* frozen = getenv("CORVANE_WALL_FROZEN_NS");
  int64_t ns = frozen ? (int64_t)strtoll(frozen, NULL, 10)
                      : (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec + shift_ns();
  int64_t sec = ns / 1000000000, rest = ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --sec;
  }
  ts->tv_sec = (time_t)sec;
  ts->tv_nsec = (long)rest;
}

static int is_wall(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

// The next definition: libc's, or a sanitizer's interceptor in front of it.
static int real_clock_gettime(clockid_t id, struct timespec* ts) {
  static clock_gettime_fn next = NULL;
  if (!next) next = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
  return next(id, ts);
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  int rc = real_clock_gettime(id, ts);
  if (rc == 0 && is_wall(id)) shift_timespec(ts);
  return rc;
}

int gettimeofday(struct timeval* tv, void* tz) {
  (void)tz;
  struct timespec ts;
  int rc = clock_gettime(CLOCK_REALTIME, &ts);
  if (rc == 0 && tv) {
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
  }
  return rc;
}

time_t time(time_t* out) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return (time_t)-1;
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}

int timespec_get(struct timespec* ts, int base) {
  if (base != TIME_UTC || clock_gettime(CLOCK_REALTIME, ts) != 0) return 0;
  return base;
}
