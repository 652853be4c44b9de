// countwire <count> <bundleId>: publishes an app's badge count. The count is
// stored as the preference the Dock tile plug-in reads, then a notification
// wakes the plug-in so it re-reads it at once.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fd_io.h"
#include "common/int_parse.h"
#include "badge/publish.h"

namespace {

constexpr char kUsage[] = "Usage: countwire <count> <bundleId>\n";

int Usage() {
  velmorant::WriteFully(STDERR_FILENO, kUsage);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmorant;
  if (argc < 3) return Usage();
  const std::string_view countText = argv[1];
  if (countText.empty()) return Usage();
  const std::optional<int64_t> count = ParseInt64(countText);
  if (!count) return Usage();
  const std::string bundleId = argv[2];

  if (const std::optional<std::string> unreadable = badge::PublishCount(bundleId, *count)) {
    const std::string message =
        "countwire: " + *unreadable + " cannot be read whole; left as it is, count not stored\n";
    WriteFully(STDERR_FILENO, message);
    return 1;
  }
  return 0;
}
