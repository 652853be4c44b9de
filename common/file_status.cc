/*
 * Checks paths with stat and access; the regular-file test matters because X_OK also succeeds on
 * directories that may be searched.
 */
#include "common/file_status.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmorant {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace velmorant
