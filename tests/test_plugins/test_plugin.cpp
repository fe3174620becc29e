// One source for every plugin library the loading tests need; each case is chosen by compile
// definitions (see CMakeLists.txt). Every entry point appends "<case> <entry point>" to the file
// named by DEVHOST_TEST_PLUGIN_LOG, so tests can see which calls reached the library even after
// it has been unloaded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/plugin_abi.h"

#ifndef TP_CASE
#error "TP_CASE names the test plugin"
#endif
#ifndef TP_ENGINE_VERSION
#define TP_ENGINE_VERSION 8
#endif
#ifndef TP_COUNT
#define TP_COUNT 1
#endif
#ifndef TP_MODELS
// Zero leaves out the vendor entry and the model entries; at most three models, 0 to 2, can be
// built.
#define TP_MODELS 0
#endif
#ifndef TP_THROW_AT_MODEL
// No model index equals -1, so by default no model entry throws.
#define TP_THROW_AT_MODEL -1
#endif

namespace {

// Declared separately because GCC rejects the attribute on a definition; it has the compiler check
// arguments against the format.
void logCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens, appends and closes on each call, so the line is already in the file when an entry point
// throws or the library is unloaded. Without the variable nothing is logged and the entry point
// carries on.
void logCall(const char* format, ...) {
  const char* path = std::getenv("DEVHOST_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s ", TP_CASE);
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

// Cuts a long name to fit and still terminates it: size 4 turns "Model0" into "Mod". Cases without
// a name entry never call this, hence maybe_unused.
[[maybe_unused]] void writeName(char* buffer, int size, const char* name) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", name);
}

}  // namespace

#ifndef TP_NO_ENGINE_VERSION
DH_ENTRY int DH_CDECL getEngineVersion() {
  logCall("getEngineVersion");
  return TP_ENGINE_VERSION;
}
#endif

#ifndef TP_NO_REGISTER
// Without TP_TYPE both outputs stay as the caller set them.
DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  logCall("registerPlugin");
#ifdef TP_TYPE
  *type = TP_TYPE;
  *count = TP_COUNT;
#endif
}
#endif

#ifndef TP_NO_SET_PROT_INT
DH_ENTRY void DH_CDECL SetProtInt(void* context, AcquireProtocolFn acquire, ReleaseProtocolFn release) {
  logCall("SetProtInt %p %p %p", context, reinterpret_cast<void*>(acquire), reinterpret_cast<void*>(release));
}
#endif

#ifdef TP_PROTOCOL_NAME
DH_ENTRY void DH_CDECL GetProtocolName(char* buffer, int size) {
  logCall("GetProtocolName");
  writeName(buffer, size, TP_PROTOCOL_NAME);
}
#endif

#ifdef TP_DISC_NAME
DH_ENTRY void DH_CDECL GetDiscName(char* buffer, int size) {
  logCall("GetDiscName");
#ifdef TP_THROW_IN_NAME
  // Comes after the log line and before the buffer is written, so the call is on record but no
  // name is delivered.
  throw std::bad_alloc();
#endif
  writeName(buffer, size, TP_DISC_NAME);
}

DH_ENTRY void DH_CDECL DRelease() { logCall("DRelease"); }

// Passing null to %s is undefined, so a null mac is logged as "(null)".
DH_ENTRY int32_t DH_CDECL DSendBlink(const char* mac, const uint32_t*, unsigned count) {
  logCall("DSendBlink %s %u", mac != nullptr ? mac : "(null)", count);
  return 0;
}
#endif

#if TP_MODELS > 0
DH_ENTRY void DH_CDECL GetDeviceVendor(char* buffer, int size) {
  logCall("GetDeviceVendor");
  writeName(buffer, size, "TestVendor");
}

// TP_MODEL_ENTRIES(1) makes GetDeviceModel_1, which writes "Model1", and GetXmlDesc_1, which hands
// out "<BRAND/>1" with size 9, terminator not counted. The text is static, so the pointer stays
// valid after the call while the library is loaded.
#define TP_MODEL_ENTRIES(index)                                                \
  DH_ENTRY void DH_CDECL GetDeviceModel_##index(char* buffer, int size) {      \
    logCall("GetDeviceModel_" #index);                                         \
    if (index == TP_THROW_AT_MODEL) throw std::bad_alloc();                    \
    writeName(buffer, size, "Model" #index);                                   \
  }                                                                            \
  DH_ENTRY void DH_CDECL GetXmlDesc_##index(const void** data, int* size) {    \
    logCall("GetXmlDesc_" #index);                                             \
    static const char kDesc[] = "<BRAND/>" #index;                             \
    *data = kDesc;                                                             \
    *size = static_cast<int>(sizeof kDesc - 1);                                \
  }

TP_MODEL_ENTRIES(0)
#if TP_MODELS > 1
TP_MODEL_ENTRIES(1)
#endif
#if TP_MODELS > 2
TP_MODEL_ENTRIES(2)
#endif
#endif
