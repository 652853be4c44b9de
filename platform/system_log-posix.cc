/*
 * Sends one message to syslog at error priority, then writes it to standard error as one line.
 */
#include "platform/system_log.h"

#include <syslog.h>
#include <unistd.h>

#include <string>

namespace velmorant::platform {

void SystemLog(std::string_view ident, std::string_view message) {
  // Both views may lack a closing NUL, which the C calls need, and `id` has to stay alive until
  // closelog.
  std::string id(ident);
  std::string text(message);
  ::openlog(id.c_str(), LOG_PID, LOG_USER);
  ::syslog(LOG_ERR, "%s", text.c_str());
  ::closelog();
  std::string line = id + ": " + text + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace velmorant::platform
