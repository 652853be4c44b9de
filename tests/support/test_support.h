// Helpers shared by the unit, process and end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"  // most tests start programs

namespace velmorant::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Creates missing parent directories.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);           // lstat: dangling links count

// The build tree (VELMORANT_BUILD_DIR, set by CTest) and the source tree.
std::string BuildDir();
std::string SourceDir();
std::string BinPath(const std::string& program);  // BuildDir() + "/bin/" + program

// Debian's Chromium, which the end-to-end tests and benchmarks drive.
inline constexpr char kChromium[] = "/usr/bin/chromium";

// The bundle tool under test and the options that point it at its runtime:
// the checkout's bundletool/make-bundle on BuildDir()/bin, or, when
// VELMORANT_BUNDLE_TOOL names an installed tool, that tool on its own runtime.
std::vector<std::string> BundleToolCommand();
// The directory of the runtime programs that tool's bundles link to.
std::string RuntimeDir();

// Polls `condition` every `interval` until it holds or `deadline` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10),
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// A launcher leaves the record of its browser to a child that holds the
// bundle's claim (PROFILE_DIR/.launcher.claim) until the record is written: a
// launch is complete once the claim is free. Waits for that; false when the
// claim stays taken past the deadline. No claim file: nothing to wait for.
bool WaitForLaunchRecord(const std::string& profileDir,
                         std::chrono::milliseconds deadline = std::chrono::seconds(30));

// A private X server (Xvfb) on a free display number, -noreset.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& geometry = "1440x900x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace velmorant::testing
