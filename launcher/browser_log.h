// The browser's own output: a file per app beside the launch log, kept small,
// so that what the browser said before it ended can be read.
#pragma once

#include <string>
#include <string_view>

#include "bundle_config/config.h"
#include "launcher/launch.h"

namespace velmorant {

inline constexpr long long kBrowserLogLimit = 262144;

// The launch log's directory + "/browser-<name>.log": BUNDLE_ID when it is a
// plain identifier (letters, digits, ".", "-", "_", not beginning with "."),
// otherwise `execName`, the launch log's name for the app.
std::string BrowserLogPath(std::string_view launchLogPath, const Config& config,
                           std::string_view execName);

// The same for this launch's app.
std::string BrowserLogPath(const Launch& launch);

struct BrowserLog {
  int fd = -1;          // open for appending; -1 when it cannot be opened
  long long start = 0;  // where what the browser writes this time begins
};

// Opens `path` for appending: created 0600 (its directory 0700) when missing,
// never through a link or onto anything but a regular file, emptied first
// when it holds more than `limit` bytes, so that it stays bounded across launches.
BrowserLog OpenBrowserLog(const std::string& path, long long limit = kBrowserLogLimit);

// What the browser wrote from `start` on, at most the last few KiB of it.
std::string ReadBrowserOutput(const std::string& path, long long start);

}  // namespace velmorant
