// The identity keeper while another client of the display writes a million
// window ids into the manager's client list, five times over: the keeper's
// CPU time for it, its memory afterwards, and whether a window the process
// opens later still takes the items. Prints one Markdown table.
//
//   keeper_flood [IDS [TIMES]]
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_runner.h"
#include "bench/services.h"
#include "dockface/launch_services/identity_keeper.h"
#include "tests/support/process.h"
#include "tests/support/x11_client.h"

namespace velmorant::bench {
namespace {

using std::chrono::milliseconds;

// A field of /proc/PID/status in KiB; -1 when the process is gone.
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// User and system time of `pid` in clock ticks; -1 when it is gone.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  for (size_t at = close + 2; at < stat.size();) {
    const size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  // utime and stime are fields 14 and 15; the list starts at field 3.
  return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

// Until the keeper has used no CPU for half a second.
void WaitIdle(pid_t pid) {
  for (long before = CpuTicks(pid);;) {
    std::this_thread::sleep_for(milliseconds(500));
    const long now = CpuTicks(pid);
    if (now == before) return;
    before = now;
  }
}

// Whether `w` carries `icon` as its _NET_WM_ICON.
bool HasIcon(testing::X11Client& client, xcb_window_t w, const std::vector<uint32_t>& icon) {
  const std::string bytes = client.Get(w, client.Atom("_NET_WM_ICON")).bytes;
  return bytes.size() == icon.size() * 4 && std::memcmp(bytes.data(), icon.data(), bytes.size()) == 0;
}

int Main(int argc, char** argv) {
  const size_t ids = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  const int times = argc > 2 ? std::atoi(argv[2]) : 5;
  BecomeSubreaper();
  const Service x = StartXvfb();
  if (x.pid < 0) {
    std::fprintf(stderr, "keeper_flood: no X server\n");
    return 1;
  }
  const pid_t browser = Start({{"/bin/sleep", "1000"}, {}, {}});
  const std::vector<uint32_t> icon = {1, 1, 0xff336699};
  std::unique_ptr<launch_services::IdentityKeeper> keeper =
      launch_services::IdentityKeeper::Start(browser, {x.address, std::nullopt});
  if (!keeper) return 1;
  keeper->SetIcon(icon);
  keeper->SetIconName("Bench");
  // Orphaned at once, it is ours to measure and reap.
  pid_t kept = -1;
  while (kept < 0) {
    for (pid_t child : testing::ChildProcesses())
      if (child != browser && child != x.pid) kept = child;
    std::this_thread::sleep_for(milliseconds(10));
  }
  WaitIdle(kept);
  const long cpuBefore = CpuTicks(kept), rssBefore = StatusKiB(kept, "VmRSS");

  testing::X11Client client(x.address);
  if (!client.ok()) return 1;
  std::vector<uint32_t> flood(ids);
  for (size_t i = 0; i < ids; ++i) flood[i] = static_cast<uint32_t>(0x1F000000 + i);
  const xcb_atom_t clientList = client.Atom("_NET_CLIENT_LIST");
  for (int i = 0; i < times; ++i) {
    client.SetWindows(client.root(), clientList, flood);
    client.Sync();
    std::this_thread::sleep_for(milliseconds(100));
  }
  WaitIdle(kept);
  const long ticks = sysconf(_SC_CLK_TCK);
  const long cpuMs = (CpuTicks(kept) - cpuBefore) * 1000 / ticks;
  const long rssAfter = StatusKiB(kept, "VmRSS"), hwm = StatusKiB(kept, "VmHWM");

  const xcb_window_t later = client.Window(XCB_NONE, static_cast<uint32_t>(browser));
  bool given = false;
  for (int i = 0; i < 500 && !given; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    given = HasIcon(client, later, icon);
  }

  std::printf("| keeper, %d × %zu-id _NET_CLIENT_LIST | value |\n|---|---|\n", times, ids);
  std::printf("| CPU time for the floods | %ld ms |\n", cpuMs);
  std::printf("| resident before / after | %.1f / %.1f MiB |\n", rssBefore / 1024.0,
              rssAfter / 1024.0);
  std::printf("| peak resident | %.1f MiB |\n", hwm / 1024.0);
  std::printf("| a window opened afterwards takes the icon | %s |\n", given ? "yes" : "no");

  keeper.reset();
  ::kill(browser, SIGKILL);
  EndStragglers({x.pid});
  Stop(x);
  return given ? 0 : 1;
}

}  // namespace
}  // namespace velmorant::bench

int main(int argc, char** argv) { return velmorant::bench::Main(argc, argv); }
