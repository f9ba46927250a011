/*
 * Opens and closes a server configuration over one file, and turns configuration content and file
 * permissions into values a test can compare. Open replaces the held configuration and reads the
 * file, Close writes and frees it, and a later Open reads the same path again. DumpContent
 * flattens the content into sorted text through small helpers that give numbers, flags and paths
 * one fixed spelling.
 */
#include "support/config_rig.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <vector>

namespace orvelle::test_support {
namespace {

// Prints the bit pattern as a signed integer, so a comparison sees the exact stored value with no
// decimal rounding: 1.0 gives 4607182418800017408.
std::string Bits(double value) { return std::to_string(std::bit_cast<int64_t>(value)); }

template <size_t N>
std::string Flags(const std::array<bool, N>& flags) {
  std::string text;
  for (bool flag : flags) text += flag ? '1' : '0';
  return text;
}

// Works on its own copy of the path: "data/db" becomes "data\db".
std::string Stored(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

ConfigRig::ConfigRig(db::TZODAVEOSLayer& os_layer) : os_layer_(os_layer) {}

ConfigRig::~ConfigRig() { config_.reset(); }

db::TZODAVEServerConfiguration& ConfigRig::Open(std::string_view password) {
  // The previous configuration is destroyed before the next is built, so the rig never holds two
  // over the same file. The name and password are set before the read.
  config_.reset();
  config_ = std::make_unique<db::TZODAVEServerConfiguration>(engine, os_layer_, log.ConfigFunction());
  config_->SetFileName(FileName());
  config_->SetPassword(password);
  config_->ReadFromFile();
  return *config_;
}

void ConfigRig::Close() {
  if (config_ != nullptr) config_->WriteToFile();
  config_.reset();
}

std::string DumpContent(const db::TZODAVEConfigContent& c, int64_t version) {
  std::vector<std::string> lines{"version " + std::to_string(version)};
  for (const std::string& p : c.AuthorizedAddresses) lines.push_back("authorized " + p);
  for (const std::string& p : c.BlockedAddresses) lines.push_back("blocked " + p);
  lines.push_back("settings " + std::to_string(c.DenyLogins ? 1 : 0) + "|" + std::to_string(c.MaxConnections) + "|" +
                  std::to_string(c.Timeout) + "|" + std::to_string(c.DeadSessionInterval) + "|" +
                  std::to_string(c.DeadSessionExpires) + "|" + std::to_string(c.MaxDeadSessions) + "|" +
                  c.TemporaryDirectory);
  for (const auto& [name, u] : c.Users)
    lines.push_back("user " + name + "|" + u.FullName + "|" + u.Password + "|" + u.Description + "|" +
                    (u.Administrator ? "1" : "0") + "|" + std::to_string(u.MaxConnections));
  for (const auto& [name, d] : c.Databases) {
    lines.push_back("database " + name + "|" + d.Description + "|" + Stored(d.Path));
    for (const auto& [pattern, rights] : d.AuthorizedUsers)
      lines.push_back("dbright " + name + "|" + pattern + "|" + std::to_string(rights));
  }
  for (const auto& [name, p] : c.Procedures) {
    lines.push_back("procedure " + name + "|" + p.Description);
    for (const auto& [pattern, rights] : p.AuthorizedUsers)
      lines.push_back("procright " + name + "|" + pattern + "|" + std::to_string(rights));
  }
  for (const auto& [name, e] : c.Events)
    lines.push_back("event " + name + "|" + e.Description + "|" + std::to_string(e.RunType) + "|" +
                    Bits(e.StartDate) + "|" + Bits(e.EndDate) + "|" + Bits(e.StartTime) + "|" + Bits(e.EndTime) +
                    "|" + std::to_string(e.Interval) + "|" + Flags(e.Days) + "|" + std::to_string(e.DayOfMonth) +
                    "|" + std::to_string(e.DayOfWeek) + "|" + Flags(e.Months) + "|" + Bits(e.LastRun));
  // Sorting whole lines makes the text independent of the order in which the containers yield
  // their entries.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

int FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type: a regular file with mode 0100600 gives 0600, which is 384.
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace orvelle::test_support
