// The engine's settings that the dataset components copy into the engine root: file extensions, block-cache limits,
// lock time-outs and the filter thresholds. Readable and writable at any time; they are meant to be set while the
// engine is configured, before tables are opened (not synchronised).
#pragma once

#include <cstdint>
#include <string>

namespace orvelle::db {

struct TZODAVEEngineSettings {
  // Extensions of a table's data, index and BLOB files.
  std::string DataExtension = ".dat";
  std::string IndexExtension = ".idx";
  std::string BlobExtension = ".blb";
  // Extensions of the copies that keep a table's old files while its structure changes.
  std::string DataBackupExtension = ".dbk";
  std::string IndexBackupExtension = ".ibk";
  std::string BlobBackupExtension = ".bbk";
  // Extensions used while a table is upgraded.
  std::string DataUpgradeExtension = ".dup";
  std::string IndexUpgradeExtension = ".iup";
  std::string BlobUpgradeExtension = ".bup";
  // Extensions of temporary tables.
  std::string DataTempExtension = ".dat";
  std::string IndexTempExtension = ".idx";
  std::string BlobTempExtension = ".blb";
  // Temporary tables of table maintenance are made in the database's own folder instead of the session's.
  bool TempTablesInDatabase = false;
  // Block-cache limits of one file: bytes of buffers and number of buffers. A file keeps at most
  // max(1, min(size limit / its buffer size, count limit)) buffers.
  uint32_t MaxDataBufferSize = 32768;
  uint32_t MaxDataBufferCount = 8192;
  uint32_t MaxIndexBufferSize = 65536;
  uint32_t MaxIndexBufferCount = 8192;
  uint32_t MaxBlobBufferSize = 32768;
  uint32_t MaxBlobBufferCount = 8192;
  // A shared table on disk that its last user closes leaves its data and index caches with its database, which
  // hands them back to the table's next open when its files show no change meanwhile. The caches a database keeps
  // so hold at most MaxDataBufferSize + MaxIndexBufferSize bytes together (the longest kept go first). Off: a
  // closed table's caches are freed.
  bool KeepClosedTableCaches = true;
  // Per cent of a table's record slots up to which a filtered cursor keeps filter keys for index order.
  uint8_t FilterIndexThreshhold = 1;
  // Time-outs in seconds of table read, write and transaction locks.
  uint16_t ReadLockTimeout = 90;
  uint16_t WriteLockTimeout = 90;
  uint16_t TransLockTimeout = 90;
  // How many times a long filter scan gives its table read lock back.
  uint16_t MaxReadLockCount = 100;
};

}  // namespace orvelle::db
