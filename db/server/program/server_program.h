// The database server program (dbserver): its settings file and its run.
//
//   dbserver <settings.ini>
//
// The settings file (section [Server]; server.example.ini beside this file explains each key) holds the host's
// settings of the server: names, the two ports' addresses, ports and thread caches, encryption, the configuration
// file and its password, the bootstrap administrator's password, the limits (the largest message, the connections
// each port serves at once, the time a connection has to log in, the login throttle), the folders the users may
// name files in (FileFolders, separated by ";"), the engine's lock time-outs (TableReadLockTimeout,
// TableWriteLockTimeout, TableTransLockTimeout: how many seconds a table lock waits for another session's) and the
// log file. Relative paths are read against the settings file's folder; a "\" in a path is read as "/". Empty
// passwords stand for the engine's built-in server password (a setting's default, not a protection). The login
// limits go to the server before its ports start.
//
// A run: the engine root is made and handed over, the database server installed on it, the engine initialised as a
// server (which reads the configuration file) and both ports started; each bound address and port is printed on
// standard output ("main 127.0.0.1:12005", "admin 127.0.0.1:12006"; a port of 0 binds a free one). Every log entry
// is appended as a line to the log file and kept for the log requests. The run waits for the stop request (the
// program's SIGTERM or SIGINT), then stops both ports and resets the engine, which joins every thread and writes a
// changed configuration. Exit status 0 after a stop; 1 with a message on standard error when the settings cannot
// be read, the log file cannot be opened, the start is refused or a port cannot be opened.
//
// Thread safety: one run per process, on its main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "db/engine/root/engine_manager.h"
#include "db/server/sessions/login_throttle.h"

namespace orvelle::db {

struct TServerProgramSettings {
  TZODAVEServerSettings server{};
  // The engine's caches: bytes and buffers of table records, index pages and BLOB blocks (the settings
  // MaxDataBufferSize, MaxDataBufferCount, MaxIndexBufferSize, ... MaxBlobBufferCount; the engine's own defaults
  // unless the settings file names others), set before the engine starts.
  uint32_t data_cache_size = TZODAVEEngineSettings{}.MaxDataBufferSize;
  uint32_t data_cache_count = TZODAVEEngineSettings{}.MaxDataBufferCount;
  uint32_t index_cache_size = TZODAVEEngineSettings{}.MaxIndexBufferSize;
  uint32_t index_cache_count = TZODAVEEngineSettings{}.MaxIndexBufferCount;
  uint32_t blob_cache_size = TZODAVEEngineSettings{}.MaxBlobBufferSize;
  uint32_t blob_cache_count = TZODAVEEngineSettings{}.MaxBlobBufferCount;
  TZODAVELoginLimits login{};  // Handed to the server before its ports start.
  std::string log_file{};      // Absolute.
  std::string lock_file{};     // The engine's lock-file name.
  uint16_t read_lock_timeout = 90;   // The engine's lock time-outs in seconds (TZODAVEEngineSettings).
  uint16_t write_lock_timeout = 90;
  uint16_t trans_lock_timeout = 90;
};

// Reads the settings file. Raises rtl::Exception with a message naming the file or the key on failure.
TServerProgramSettings ReadServerProgramSettings(const std::string& ini_path);

// One run (see the header comment); wait_for_stop returns when the program is asked to end. Returns the exit status.
int RunServerProgram(const std::string& ini_path, std::ostream& out, std::ostream& err,
                     const std::function<void()>& wait_for_stop);

}  // namespace orvelle::db
