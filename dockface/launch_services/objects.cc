/*
 * Implements the reference-counted objects that the C calls take. Both create functions copy the
 * caller's bytes into a new object with one reference, which the caller owns. Type and bytes are
 * set before the object is handed out and not changed here afterwards, so the getters need no
 * lock.
 */
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "dockface/launch_services/launch_services.h"

struct VmObject {
  std::atomic<int> references{1};
  int type;
  std::string bytes;  // std::string keeps a NUL after the bytes for strings
};

namespace {

VmObjectRef Create(int type, const void* bytes, size_t length) {
  VmObject* object = new (std::nothrow) VmObject;
  if (!object) return nullptr;
  object->type = type;
  if (length > 0) object->bytes.assign(static_cast<const char*>(bytes), length);
  return object;
}

}  // namespace

extern "C" {

VmDataRef VmDataCreate(const void* bytes, size_t length) {
  if (!bytes && length > 0) return nullptr;
  return Create(kVmTypeData, bytes, length);
}

VmStringRef VmStringCreate(const char* text, size_t length) {
  if (!text && length > 0) return nullptr;
  return Create(kVmTypeString, text, length);
}

VmObjectRef VmRetain(VmObjectRef object) {
  if (object) object->references.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void VmRelease(VmObjectRef object) {
  // fetch_sub returns the count before the subtraction, so 1 marks the last reference.
  if (object && object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

int VmGetType(VmObjectRef object) { return object ? object->type : 0; }

const void* VmBytes(VmObjectRef object) { return object ? object->bytes.data() : nullptr; }

size_t VmLength(VmObjectRef object) { return object ? object->bytes.size() : 0; }

}  // extern "C"
