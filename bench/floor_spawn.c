/* floor_spawn BROWSER [ARG...]: the least a launcher can do. Starts the browser
 * in a session of its own, as the launcher does, and exits without waiting. */
#define _GNU_SOURCE  /* POSIX_SPAWN_SETSID */
#include <spawn.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[1], NULL, &attr, argv + 1, environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? 0 : 1;
}
