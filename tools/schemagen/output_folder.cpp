/*
 * The target's present bytes are compared with the new content first, and writing starts only when
 * they differ. The new bytes go to a sibling ".tmp" file that a rename then puts in place, so a
 * failed write leaves the old target as it was.
 */
#include "tools/schemagen/output_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/rtl/exceptions.h"

namespace orvelle::schemagen {
namespace {

namespace fs = std::filesystem;

bool HoldsExactly(const fs::path& path, std::string_view content) {
  std::ifstream in(path, std::ios::binary);
  // A target that is missing or cannot be opened counts as different and goes on to be written.
  if (!in) return false;
  const std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return existing == content;
}

[[noreturn]] void Fail(const fs::path& path, const std::string& reason) {
  throw rtl::Exception("cannot write " + path.string() + ": " + reason);
}

}  // namespace

void WriteIfChanged(const std::string& folder, std::string_view name, std::string_view content) {
  const fs::path target = fs::path(folder) / name;
  if (HoldsExactly(target, content)) return;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Fail(target, error.message());
  const fs::path temporary = target.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so the test below catches late write errors as well as a failed
    // open.
    out.close();
    if (!out) Fail(temporary, "write failed");
  }
  fs::rename(temporary, target, error);
  if (error) Fail(target, error.message());
}

}  // namespace orvelle::schemagen
