/* The two Launch Services calls dockface makes, for a system without Launch
   Services: a shared library that exports them under their own names, and the
   small reference-counted objects they take. dockface links this library; a
   library put in front with LD_PRELOAD takes the calls' place. */
#ifndef VELMORANT_DOCKFACE_LAUNCH_SERVICES_H_
#define VELMORANT_DOCKFACE_LAUNCH_SERVICES_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VM_EXPORT __attribute__((visibility("default")))

/* An immutable byte buffer (data) or UTF-8 text (string). */
typedef struct VmObject* VmObjectRef;
typedef VmObjectRef VmDataRef;
typedef VmObjectRef VmStringRef;
/* The result slot of an item call: it may receive an object that the caller
   then owns. This library never fills it. */
typedef VmObjectRef VmDictionaryRef;

/* A running application process: the pid and the display its windows are on. */
typedef struct LsASN* LsASNRef;

enum VmType { kVmTypeData = 1, kVmTypeString = 2 };

enum {
  kLsDefaultSessionID = -2,

  kLsStatusOK = 0,
  kLsStatusInvalidArgument = -1,
  kLsStatusNoDisplay = -2,
  kLsStatusBadImage = -3,
  kLsStatusNoWindow = -4,
  kLsStatusTooLarge = -5,
};

VM_EXPORT VmDataRef VmDataCreate(const void* bytes, size_t length);
/* `text` need not end in NUL; the object keeps a NUL after its bytes. */
VM_EXPORT VmStringRef VmStringCreate(const char* text, size_t length);
VM_EXPORT VmObjectRef VmRetain(VmObjectRef object);
/* Null is allowed. */
VM_EXPORT void VmRelease(VmObjectRef object);
VM_EXPORT int VmGetType(VmObjectRef object);
/* Data bytes or string bytes. */
VM_EXPORT const void* VmBytes(VmObjectRef object);
VM_EXPORT size_t VmLength(VmObjectRef object);

/* The application running as `pid`, or null when the process is gone or no X
   display can be opened for it. `allocator` is null (the default allocator).
   The display is the one named in the process's own environment (same user),
   else the caller's. */
VM_EXPORT LsASNRef _LSASNCreateWithPid(const void* allocator, int32_t pid);

/* Sets "ApplicationIcon" (data: an image, TIFF or another format the image
   loaders read) or "LSDisplayName" (string) on every top-level window of the
   application. Returns a kLsStatus value. */
VM_EXPORT int32_t _LSSetApplicationInformationItem(int32_t session, LsASNRef asn,
                                                   VmStringRef key, VmObjectRef value,
                                                   VmDictionaryRef* result);

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_DOCKFACE_LAUNCH_SERVICES_H_ */
