// Process and machine identity, directories, UTC time, GUIDs and memory buffers.
#include "db/lib/os/system_info.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/rtl/clock.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string ComputerName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return rtl::CutAtCharBoundary(rtl::AnsiUpperCase(name), 15);
}

uint32_t CurrentProcessID() { return static_cast<uint32_t>(getpid()); }

uint32_t CurrentThreadID() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

rtl::TDateTime CurrentUTCDateTime() { return rtl::NowUtc(); }

std::string NewGUIDString() { return rtl::NewGuidString(); }

void ResizeBuffer(int64_t new_size, uint8_t*& buffer, int64_t& size, bool shrink) {
  if (new_size <= 0) {
    if (size > 0) {
      std::free(buffer);
      buffer = nullptr;
      size = 0;
    }
    return;
  }
  if (new_size > size || (shrink && new_size < size)) {
    void* grown = size == 0 ? std::calloc(static_cast<size_t>(new_size), 1)
                            : std::realloc(buffer, static_cast<size_t>(new_size));
    if (grown == nullptr) throw std::bad_alloc();
    buffer = static_cast<uint8_t*>(grown);
    if (new_size > size && size > 0) std::memset(buffer + size, 0, static_cast<size_t>(new_size - size));
    size = new_size;
  }
}

void FreeMemAndNil(uint8_t*& buffer) {
  uint8_t* block = buffer;
  buffer = nullptr;
  std::free(block);
}

}  // namespace orvelle::db
