/* floor_handoff PROFILE_DIR: the least a second activation can do. Reads the
 * lock record, probes the recorded process and reads its argument list, then
 * exits 0 when that list names the profile, 1 otherwise. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static ssize_t ReadAll(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t total = 0, n;
  while ((size_t)total < size && (n = read(fd, buf + total, size - (size_t)total)) > 0) total += n;
  close(fd);
  return total;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char path[4096];
  snprintf(path, sizeof path, "%s/.launcher.lock", argv[1]);
  char record[64];
  ssize_t n = ReadAll(path, record, sizeof record - 1);
  if (n <= 0) return 1;
  record[n] = '\0';
  long pid = strtol(record, NULL, 10);
  if (pid <= 0 || kill((pid_t)pid, 0) != 0) return 1;

  static char cmdline[(1 << 16) + 1];  /* zero-filled: the last argument ends */
  snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
  n = ReadAll(path, cmdline, sizeof cmdline - 1);
  if (n <= 0) return 1;
  char want[4200];
  snprintf(want, sizeof want, "--user-data-dir=%s", argv[1]);
  for (ssize_t i = 0; i < n; i += (ssize_t)strnlen(cmdline + i, (size_t)(n - i)) + 1)
    if (strcmp(cmdline + i, want) == 0) return 0;
  return 1;
}
