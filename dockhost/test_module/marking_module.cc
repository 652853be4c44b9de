// A module that leaves "<its path>.loaded" the moment it is loaded, before
// anyone could call into it: tests tell by it whether the host loaded a file.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

__attribute__((constructor)) void MarkLoaded() {
  Dl_info self;
  if (::dladdr(reinterpret_cast<void*>(&MarkLoaded), &self) == 0 || !self.dli_fname) return;
  const int fd = ::open((std::string(self.dli_fname) + ".loaded").c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace
