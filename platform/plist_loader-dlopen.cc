// libplist for the launcher, loaded on first use. Most launches never touch a
// property list (the inner app's stamp matches), and mapping libplist and
// libm costs about as much as a hand-off's own work. These definitions take
// the place of the library's at link time; each looks its namesake up in the
// real library the first time it is called. Should the library be missing,
// every call does nothing and yields nothing: no document is read or made, so
// the callers skip their edits as they do for an unreadable file.
#include <dlfcn.h>
#include <plist/plist.h>
#include <unistd.h>

#include <type_traits>

namespace {

constexpr char kLibrary[] = "libplist-2.0.so.3";

void* Library() {
  static void* const handle = [] {
    void* h = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      static const char kMessage[] = "launcher: libplist-2.0.so.3 cannot be loaded\n";
      ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      (void)ignored;
    }
    return h;
  }();
  return handle;
}

template <typename Fn>
Fn Resolve(const char* name) {
  void* library = Library();
  return library == nullptr ? nullptr : reinterpret_cast<Fn>(::dlsym(library, name));
}

// Calls the real `name`, or returns the type's zero when it is not there.
template <typename Fn, typename... Args>
auto Forward(Fn& slot, const char* name, Args... args) {
  using Result = std::invoke_result_t<Fn, Args...>;
  if (slot == nullptr) slot = Resolve<Fn>(name);
  if constexpr (std::is_void_v<Result>) {
    if (slot != nullptr) slot(args...);
  } else {
    return slot != nullptr ? slot(args...) : Result{};
  }
}

}  // namespace

#define VELMORANT_FORWARD(name, ...)               \
  static decltype(&::name) slot = nullptr;        \
  return Forward(slot, #name __VA_OPT__(, ) __VA_ARGS__)

extern "C" {

plist_t plist_new_dict(void) { VELMORANT_FORWARD(plist_new_dict); }
plist_t plist_new_array(void) { VELMORANT_FORWARD(plist_new_array); }
plist_t plist_new_string(const char* val) { VELMORANT_FORWARD(plist_new_string, val); }
plist_t plist_new_bool(uint8_t val) { VELMORANT_FORWARD(plist_new_bool, val); }
plist_t plist_new_uint(uint64_t val) { VELMORANT_FORWARD(plist_new_uint, val); }
plist_t plist_new_real(double val) { VELMORANT_FORWARD(plist_new_real, val); }
plist_t plist_new_data(const char* val, uint64_t length) {
  VELMORANT_FORWARD(plist_new_data, val, length);
}
plist_t plist_new_date(int32_t sec, int32_t usec) { VELMORANT_FORWARD(plist_new_date, sec, usec); }
void plist_free(plist_t plist) { VELMORANT_FORWARD(plist_free, plist); }

void plist_array_append_item(plist_t node, plist_t item) {
  VELMORANT_FORWARD(plist_array_append_item, node, item);
}
void plist_dict_new_iter(plist_t node, plist_dict_iter* iter) {
  if (iter != nullptr) *iter = nullptr;
  VELMORANT_FORWARD(plist_dict_new_iter, node, iter);
}
void plist_dict_next_item(plist_t node, plist_dict_iter iter, char** key, plist_t* val) {
  if (key != nullptr) *key = nullptr;
  if (val != nullptr) *val = nullptr;
  VELMORANT_FORWARD(plist_dict_next_item, node, iter, key, val);
}
void plist_dict_get_item_key(plist_t node, char** key) {
  if (key != nullptr) *key = nullptr;
  VELMORANT_FORWARD(plist_dict_get_item_key, node, key);
}
plist_t plist_dict_get_item(plist_t node, const char* key) {
  VELMORANT_FORWARD(plist_dict_get_item, node, key);
}
plist_t plist_dict_item_get_key(plist_t node) { VELMORANT_FORWARD(plist_dict_item_get_key, node); }
void plist_dict_set_item(plist_t node, const char* key, plist_t item) {
  VELMORANT_FORWARD(plist_dict_set_item, node, key, item);
}
void plist_dict_remove_item(plist_t node, const char* key) {
  VELMORANT_FORWARD(plist_dict_remove_item, node, key);
}

plist_type plist_get_node_type(plist_t node) {
  if (Library() == nullptr) return PLIST_NONE;
  VELMORANT_FORWARD(plist_get_node_type, node);
}
const char* plist_get_string_ptr(plist_t node, uint64_t* length) {
  if (length != nullptr) *length = 0;
  VELMORANT_FORWARD(plist_get_string_ptr, node, length);
}
void plist_get_bool_val(plist_t node, uint8_t* val) {
  if (val != nullptr) *val = 0;
  VELMORANT_FORWARD(plist_get_bool_val, node, val);
}
void plist_get_uint_val(plist_t node, uint64_t* val) {
  if (val != nullptr) *val = 0;
  VELMORANT_FORWARD(plist_get_uint_val, node, val);
}
void plist_get_real_val(plist_t node, double* val) {
  if (val != nullptr) *val = 0;
  VELMORANT_FORWARD(plist_get_real_val, node, val);
}
char plist_compare_node_value(plist_t node_l, plist_t node_r) {
  VELMORANT_FORWARD(plist_compare_node_value, node_l, node_r);
}

void plist_to_xml(plist_t plist, char** plist_xml, uint32_t* length) {
  if (plist_xml != nullptr) *plist_xml = nullptr;
  if (length != nullptr) *length = 0;
  VELMORANT_FORWARD(plist_to_xml, plist, plist_xml, length);
}
void plist_to_xml_free(char* plist_xml) { VELMORANT_FORWARD(plist_to_xml_free, plist_xml); }
void plist_to_bin(plist_t plist, char** plist_bin, uint32_t* length) {
  if (plist_bin != nullptr) *plist_bin = nullptr;
  if (length != nullptr) *length = 0;
  VELMORANT_FORWARD(plist_to_bin, plist, plist_bin, length);
}
void plist_to_bin_free(char* plist_bin) { VELMORANT_FORWARD(plist_to_bin_free, plist_bin); }
void plist_from_xml(const char* plist_xml, uint32_t length, plist_t* plist) {
  if (plist != nullptr) *plist = nullptr;
  VELMORANT_FORWARD(plist_from_xml, plist_xml, length, plist);
}
void plist_from_bin(const char* plist_bin, uint32_t length, plist_t* plist) {
  if (plist != nullptr) *plist = nullptr;
  VELMORANT_FORWARD(plist_from_bin, plist_bin, length, plist);
}
void plist_from_memory(const char* plist_data, uint32_t length, plist_t* plist) {
  if (plist != nullptr) *plist = nullptr;
  VELMORANT_FORWARD(plist_from_memory, plist_data, length, plist);
}

}  // extern "C"
