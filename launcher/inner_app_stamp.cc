/*
 * Builds the stamp from one stat call per file, in the order given, and puts the application's
 * name last; it opens none of the files and keeps no state between calls.
 */
#include "launcher/inner_app_stamp.h"

#include <sys/stat.h>

namespace velmorant {

std::string UpkeepStamp(const std::vector<std::string>& files, const std::string& appName) {
  std::string stamp;
  for (const std::string& file : files) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
      // An absent file still takes up a line, so creating it later changes the text.
      stamp += "-\n";
      continue;
    }
    for (long long n : {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                        static_cast<long long>(st.st_mtim.tv_nsec),
                        static_cast<long long>(st.st_ctim.tv_sec),
                        static_cast<long long>(st.st_ctim.tv_nsec)})
      stamp += std::to_string(n) + ' ';
    stamp += '\n';
  }
  // Length first, so that no name can pass for another line of the stamp.
  stamp += std::to_string(appName.size()) + ':' + appName + '\n';
  return stamp;
}

}  // namespace velmorant
