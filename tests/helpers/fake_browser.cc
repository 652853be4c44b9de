// A browser stand-in that records how it was started.
//
// Writes its argv, each argument followed by a NUL byte, to the file
// $FAKE_BROWSER_DIR/<pid> (complete or not at all), then sleeps until SIGTERM.
// With FAKE_BROWSER_EXIT=1 it ends at once after recording, as a browser does
// that hands its command line to a running instance. With FAKE_BROWSER_TITLE=1
// it first joins its arguments into one process title, as Chromium does on
// Linux; /proc/PID/cmdline then reads as a single space-separated string.
// FAKE_BROWSER_STDERR, when set, is written to standard error (with a line
// break) right after the record, as a browser says why it gives up.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool EnvIsOne(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

// The argument strings lie one after another, each ended by a NUL; turning
// the inner NULs into spaces leaves one string over the same bytes.
void JoinArgumentsIntoTitle(int argc, char** argv) {
  for (int i = 0; i + 1 < argc; ++i) argv[i][std::strlen(argv[i])] = ' ';
}

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }
  // Before the record appears, so that a reader of the record sees the title.
  if (EnvIsOne("FAKE_BROWSER_TITLE")) JoinArgumentsIntoTitle(argc, argv);

  const char* dir = std::getenv("FAKE_BROWSER_DIR");
  if (dir && *dir) {
    const std::string path = std::string(dir) + "/" + std::to_string(::getpid());
    const std::string tmp = path + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      bool ok = std::fwrite(record.data(), 1, record.size(), f) == record.size();
      ok = std::fclose(f) == 0 && ok;
      if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
    }
  }
  if (const char* words = std::getenv("FAKE_BROWSER_STDERR"); words && *words)
    std::fprintf(stderr, "%s\n", words);
  if (EnvIsOne("FAKE_BROWSER_EXIT")) return 0;

  // An ignored SIGTERM would survive exec; make sure it ends this process.
  ::signal(SIGTERM, SIG_DFL);
  for (;;) ::pause();
}
