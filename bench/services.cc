/*
 * Starts a display server and a message bus for the benchmarks and ends them again. Both starters
 * hand the child the write end of a pipe, and ReadLines collects what it reports there: a display
 * number, or an address and a pid. A failed start gives a default Service, whose pid of -1 makes
 * Stop do nothing.
 */
#include "bench/services.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/process_runner.h"

namespace velmorant::bench {
namespace {

// The lines a child writes to `fd` until it has written `lines` of them or
// `seconds` have passed.
std::string ReadLines(int fd, int lines, int seconds) {
  std::string text;
  const long long deadline = MonotonicNs() + seconds * 1000000000LL;
  int seen = 0;
  // The deadline covers the whole call, so the time left is worked out anew for each byte. End of
  // file also ends the loop, and an unfinished last line is still returned.
  while (seen < lines) {
    const long long left = (deadline - MonotonicNs()) / 1000000;
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    text += c;
    if (c == '\n') ++seen;
  }
  return text;
}

}  // namespace

Service StartXvfb() {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  Command xvfb{{"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
                "1280x800x24"},
               {},
               {{pipeFds[1], 3}}};
  Service s;
  s.pid = Start(xvfb);
  ::close(pipeFds[1]);
  // With our write end closed, a child that exits early ends the pipe, and the read need not last
  // the full 20 seconds.
  std::string number = ReadLines(pipeFds[0], 1, 20);
  ::close(pipeFds[0]);
  while (!number.empty() && (number.back() == '\n')) number.pop_back();
  // A program that cannot be started still has a pid (it exits 127), so the missing number is what
  // shows the failure.
  if (s.pid < 0 || number.empty()) {
    Stop(s);
    return {};
  }
  s.address = ":" + number;
  return s;
}

Service StartSessionBus() {
  // A bus that activates nothing: with the package installed, the session
  // configuration would start the installed Dock host on the first count.
  char dir[] = "/tmp/velmorant-bench-bus-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string config = std::string(dir) + "/bus.conf";
  std::FILE* f = std::fopen(config.c_str(), "w");
  if (f == nullptr) return {};
  // No service directory is named, so the bus finds nothing to activate.
  std::fprintf(f,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=%s</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
               dir);
  // Closing writes out the buffered text, which must be there before the daemon reads it.
  std::fclose(f);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  Command daemon{{"/usr/bin/dbus-daemon", "--config-file=" + config, "--fork",
                  "--print-address=1", "--print-pid=1"},
                 {"PATH=/usr/bin:/bin"},
                 {{pipeFds[1], 1}}};
  const pid_t parent = Start(daemon);
  ::close(pipeFds[1]);
  const std::string text = ReadLines(pipeFds[0], 2, 20);
  ::close(pipeFds[0]);
  // With --fork the started process exits once the daemon runs; this reaps it. The daemon's own
  // pid comes from the pipe.
  if (parent > 0) {
    int status;
    ::waitpid(parent, &status, 0);
  }
  const size_t nl = text.find('\n');
  if (nl == std::string::npos) return {};
  Service s;
  s.address = text.substr(0, nl);
  // atol gives 0 when the second line is missing, which the next check refuses.
  s.pid = static_cast<pid_t>(std::atol(text.c_str() + nl + 1));
  if (s.address.empty() || s.pid <= 0) return {};
  return s;
}

void Stop(const Service& service) {
  // kill would take 0 or -1 for a whole group of processes, not for one.
  if (service.pid <= 0) return;
  ::kill(service.pid, SIGTERM);
  int status;
  ::waitpid(service.pid, &status, 0);
}

}  // namespace velmorant::bench
