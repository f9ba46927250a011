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
namespace {

// Blocks up to this size are taken with malloc and zeroed here. The C library's allocator keeps small freed blocks
// in a per-thread cache that malloc takes from and free gives to, but its calloc passes the cache by: a block
// freed and asked for again at every statement (an expression node's value buffer, 1 KB) then went through the
// arena's bins both ways. Larger blocks keep calloc, which need not zero memory fresh from the system.
constexpr size_t kSmallZeroedBlockBytes = 4096;

void* NewZeroedBlock(size_t bytes) {
  if (bytes > kSmallZeroedBlockBytes) return std::calloc(bytes, 1);
  void* block = std::malloc(bytes);
  if (block == nullptr) return nullptr;
  // The compiler turns a malloc followed by a memset of its bytes back into calloc; the empty statement, which it
  // must assume reads and writes the block, keeps them separate.
  asm volatile("" : : "r"(block) : "memory");
  std::memset(block, 0, bytes);
  return block;
}

}  // namespace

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
    void* grown = size == 0 ? NewZeroedBlock(static_cast<size_t>(new_size))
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
