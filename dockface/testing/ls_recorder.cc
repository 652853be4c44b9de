// Put in front of dockface with LD_PRELOAD: stands in for the two Launch
// Services calls and appends one line per call to the file named by
// VELMORANT_LS_RECORD. Each item call leaves a fresh object in the result slot
// for the caller to release.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "dockface/launch_services/launch_services.h"

namespace {

void Record(const std::string& line) {
  const char* path = std::getenv("VELMORANT_LS_RECORD");
  if (!path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Readable, one line: backslash and bytes below 0x20 escaped.
std::string Escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c < 0x20)
      out += "\\x" + Hex(std::string_view(reinterpret_cast<const char*>(&c), 1));
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string_view Bytes(VmObjectRef object) {
  return {static_cast<const char*>(VmBytes(object)), VmLength(object)};
}

std::string Describe(VmObjectRef value) {
  switch (VmGetType(value)) {
    case kVmTypeData:
      // Size and the first four bytes (the TIFF byte order mark and magic).
      return "data:" + std::to_string(VmLength(value)) + ":" + Hex(Bytes(value).substr(0, 4));
    case kVmTypeString:
      return "string:\"" + Escaped(Bytes(value)) + "\"";
    default:
      return "other";
  }
}

struct RecordedASN {
  int32_t pid;
};

RecordedASN* Remember(int32_t pid) {
  static std::deque<RecordedASN> known;
  return &known.emplace_back(RecordedASN{pid});
}

}  // namespace

extern "C" {

VM_EXPORT LsASNRef _LSASNCreateWithPid(const void* allocator, int32_t pid) {
  Record(std::string("create allocator=") + (allocator ? "other" : "default") +
         " pid=" + std::to_string(pid));
  if (pid <= 0 || ::kill(pid, 0) != 0) return nullptr;
  return reinterpret_cast<LsASNRef>(Remember(pid));
}

VM_EXPORT int32_t _LSSetApplicationInformationItem(int32_t session, LsASNRef asn,
                                                   VmStringRef key, VmObjectRef value,
                                                   VmDictionaryRef* result) {
  const auto* recorded = reinterpret_cast<const RecordedASN*>(asn);
  Record("set session=" + std::to_string(session) +
         " asn=" + (recorded ? std::to_string(recorded->pid) : "null") + " key=" +
         (VmGetType(key) == kVmTypeString ? Escaped(Bytes(key)) : "?") +
         " value=" + Describe(value) +
         " slot=" + (!result ? "none" : *result ? "held" : "empty"));
  if (result && !*result) *result = VmStringCreate("result", 6);
  return kLsStatusOK;
}

}  // extern "C"
