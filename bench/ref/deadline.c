/* The floor for pacing: N steps of STEP_US microseconds each against an absolute deadline,
 * as clock_nanosleep(TIMER_ABSTIME) gives them. Prints the elapsed microseconds.
 *   ref_deadline N STEP_US */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long nowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

int main(int argc, char **argv) {
  if (argc != 3) return 64;
  long n = atol(argv[1]), step = atol(argv[2]);
  struct timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  long long start = nowUs();
  for (long i = 0; i < n; ++i) {
    due.tv_nsec += step * 1000;
    while (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      due.tv_sec++;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) != 0) {
    }
  }
  printf("%lld\n", nowUs() - start);
  return 0;
}
