// A server configuration over a file in a private folder, with an engine for its cipher and compressor and a log
// that keeps its entries; and a dump of a configuration's content in the line form of the independent reference
// (config/tests/config_file_reference.py).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine/root/engine_manager.h"
#include "db/lib/os/os_layer.h"
#include "db/server/config/server_configuration.h"
#include "platform/testing/temp_dir.h"
#include "support/log_capture.h"

namespace orvelle::test_support {

class ConfigRig {
 public:
  // REQUIRES: os_layer outlives the rig.
  explicit ConfigRig(db::TZODAVEOSLayer& os_layer = db::DefaultOSLayer());
  ~ConfigRig();

  // "<folder>/server.scf" and its neighbours.
  std::string FileName() const { return dir.File("server.scf"); }
  std::string File(std::string_view name) const { return dir.File(name); }
  // A new configuration over FileName() keyed with `password`, read from its file.
  db::TZODAVEServerConfiguration& Open(std::string_view password = "secret");
  // The open configuration. REQUIRES: Open was called.
  db::TZODAVEServerConfiguration& Config() { return *config_; }
  // Writes what is unsaved and frees the configuration.
  void Close();

  TempDir dir{"server-config"};
  LogCapture log;
  db::TZODAVEEngineManager engine;

 private:
  db::TZODAVEOSLayer& os_layer_;                             // The layer the configuration uses (borrowed).
  std::unique_ptr<db::TZODAVEServerConfiguration> config_;   // The open configuration, or null.
};

// The content as the reference's sorted dump lines (joined with "\n"), headed by "version <version>".
std::string DumpContent(const db::TZODAVEConfigContent& content, int64_t version);

// The permission bits of a file (-1 when it cannot be examined).
int FileMode(const std::string& path);

}  // namespace orvelle::test_support
