/* A browser stand-in for the benchmarks: ends at once, as a browser does that
 * hands its command line to a running one. With BENCH_BROWSER_STAY=1 it runs
 * until SIGTERM instead, as the instance a hand-off finds. Plain C, so that its
 * own start costs both sides of a comparison as little as possible. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  const char* stay = getenv("BENCH_BROWSER_STAY");
  if (!stay || strcmp(stay, "1") != 0) return 0;
  signal(SIGTERM, SIG_DFL);
  for (;;) pause();
}
