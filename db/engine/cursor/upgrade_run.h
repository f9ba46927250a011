// TZODAVEUpgradeRun: one run of TZODAVECursor::UpgradeTable over a closed table of an old format (old_formats.h).
//
// Life cycle (Run):
//   open     the data file exclusively; version 6 and above log their one line and end here
//   check    with the log's first line sent: the password of an encrypted table, then every count of the old files
//            against their sizes (data, index and BLOB file, the version-5 parameter chain) and every record
//            converted once without writing, so that damage and values that cannot be converted raise before any
//            file is written; the old files stay open exclusively from here on
//   data     a temporary data file (header, definitions, records), synced
//   index    (only when the table has an index file) header, definitions and parameter pages, synced
//   BLOBs    (only when the old header counts BLOB fields) header and blocks, synced
//   exchange every new file in place of its old one, as one step (below)
//   repair   RepairTable; the last log line
// On every path the files opened are closed; a temporary file not yet exchanged is deleted.
//
// The exchange: on disk a swap journal beside the table (database/swap_journal.h) names each temporary file before
// it is made. The new files are brought into the table's folder under temporary names (a copy across file systems
// is synced too), named in the journal, and the folder synced; then the journal's plan (each old file to its
// upgrade extension, each new one to the table's file name) is committed, older files with the upgrade extensions
// are deleted and the renames done (renames never replace a file); the folder is synced and the journal deleted.
// A failure renames back what was renamed, the last first; a process or machine that stops on the way leaves the
// old or the new files, all of them, at the table's next open. In memory the files are renamed.
//
// Errors: 8962 (data file), 8965 (index file) or 8963 (BLOB file) naming the table for old files that do not hold
// what their headers say, 9477 when the converted record would exceed 65,534 bytes, 8962 for an old BCD value that
// no currency value holds, 10498 when the session gives no password; file and cipher errors as they come.
// Not thread-safe: the cursor's thread, the table under exclusive use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/old_formats.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/tables/data_header.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEEngineManager;
class TZODAVEPassword;
class TZODAVESwapJournal;
struct TZODAVEEngineSettings;

class TZODAVEUpgradeRun {
 public:
  // The cursor's ConvertOldValueText (the minimum, maximum and default texts of a field).
  using ValueTextConverter =
      std::function<std::string(std::string_view text, uint8_t data_type, uint32_t locale_id)>;

  // REQUIRES: the cursor closed, local and exclusive, and outliving the run.
  TZODAVEUpgradeRun(TZODAVECursor& cursor, ValueTextConverter convert_value_text);
  ~TZODAVEUpgradeRun();
  TZODAVEUpgradeRun(const TZODAVEUpgradeRun&) = delete;
  TZODAVEUpgradeRun& operator=(const TZODAVEUpgradeRun&) = delete;

  // The whole upgrade (see above). send_progress and send_log go to the closing repair.
  void Run(bool send_progress, bool send_log);

 private:
  // One old file held exclusively, with its size.
  struct OldFile {
    std::unique_ptr<TZODAVEEngineFile> file;
    int64_t size = 0;
  };

  // --- Checks (upgrade_checks.cpp) ---
  void AskPassword();
  void CheckDataFile();
  void ConvertFieldDefinitions();
  void CheckIndexFile();
  void CheckBlobFile();
  void CheckRecords();

  // --- Phases (upgrade_phases.cpp) ---
  void UpgradeDataFile();
  void UpgradeIndexFile();
  void UpgradeBlobFile();
  // When the block size grew (an old size that is no multiple of 8), each live record's chain is written again
  // into its own first blocks at the new block's capacity; the blocks it no longer needs join the free chain.
  // A chain that is damaged (leaves the file, meets a block twice, holds less than its total) stays as copied.
  void RechunkBlobChains(TZODAVEEngineFile& made, int32_t& next_free_block);
  // The new record of slot `slot` from the old one (unscrambled already); raises 8962 for a BCD value out of range.
  void ConvertRecord(int32_t slot, const uint8_t* old_record, uint8_t* new_record) const;
  // Whether each BLOB reference of the old record lies within the old BLOB file.
  bool BlobReferencesWithin(const uint8_t* old_record) const;
  // The old block n (1-based), unscrambled, its references as block numbers.
  void ReadOldBlock(int32_t n, uint8_t* block);
  // The old record of slot `slot` (1-based), unscrambled.
  void ReadOldRecord(int32_t slot, uint8_t* old_record);

  // --- Files (upgrade_files.cpp) ---
  // The table's file with `extension`, in the database's folder.
  std::string TableFileName(std::string_view extension) const;
  // Opens a table file exclusively; a missing one gives an empty OldFile when `optional`.
  OldFile OpenOld(std::string_view extension, bool optional);
  // Creates a new temporary file (O_EXCL) with the temporary extension in the folder of maintenance work.
  std::unique_ptr<TZODAVEEngineFile> CreateTemporary(std::string_view extension);
  // Reads / writes `count` bytes at `position`.
  static void ReadAt(TZODAVEEngineFile& file, int64_t position, uint8_t* buffer, int64_t count);
  static void WriteAt(TZODAVEEngineFile& file, int64_t position, const uint8_t* buffer, int64_t count);
  // Keeps a finished temporary file, synced, for the exchange of `old_file` (a failure before the exchange still
  // deletes it).
  void Stage(OldFile& old_file, std::unique_ptr<TZODAVEEngineFile>& temporary, std::string_view live_extension,
             std::string_view upgrade_extension);
  // The exchange of every staged file (see above); the old files are closed afterwards.
  void ExchangeAll();
  // Enciphers one unit under the table's password (nothing for a plain table).
  void Encipher(uint8_t* buffer, int64_t count) const;
  void Unscramble(uint8_t* buffer, int64_t count) const;

  // A new file waiting for the exchange.
  struct StagedFile {
    OldFile* old = nullptr;                     // The old file it replaces (a member of this run).
    std::unique_ptr<TZODAVEEngineFile> file;    // The new file, synced, open and temporary until the exchange.
    std::string live_extension;                 // The table file's extension.
    std::string upgrade_extension;              // The extension the old file takes.
  };

  // --- Messages ---
  [[noreturn]] void Raise(uint16_t error_code) const;
  void Log(std::string_view line) const;
  void Progress(std::string_view step, uint16_t percent) const;
  // " upgraded to latest table version 4.00".
  std::string UpgradedTo() const;

  TZODAVECursor& cursor_;                   // The cursor (borrowed).
  TZODAVEDatabaseManager& database_;        // The cursor's database (borrowed).
  TZODAVEEngineManager& engine_;            // The engine root (borrowed).
  const TZODAVEEngineSettings& settings_;   // The engine's extensions (borrowed).
  ValueTextConverter convert_value_text_;   // The cursor's ConvertOldValueText.
  std::string table_name_;                  // TableName, as the log lines name it.
  std::string version_text_;                // "4.00".

  OldFile old_data_;                        // The old data file, open from the start.
  OldFile old_index_;                       // The old index file, when the table has one.
  OldFile old_blobs_;                       // The old BLOB file, when the old header counts BLOB fields.
  TOldDataHeader old_header_;               // The old data header (texts unscrambled).
  uint8_t version_ = 0;                     // The old VersionNum.
  TZODAVEPassword* password_ = nullptr;     // The session's password of an encrypted table (borrowed).
  TZODAVEDataHeader new_header_;            // The header the data file gets.
  std::vector<TOldFieldDefinition> old_fields_;           // In field order.
  std::vector<TZODAVEFieldDefinition> new_fields_;        // The converted ones, same order.
  std::vector<int32_t> blob_ranks_;                       // Per field: its 1-based rank among the BLOB fields, or 0.
  int64_t field_progress_ = 0;              // The last percentage of the field definitions' phase.
  int64_t records_offset_ = 0;              // File offset of the old record 1.
  int32_t slots_ = 0;                       // Old record slots (next ending record - 1).
  TOldIndexHeader old_index_header_;        // The old index header.
  std::vector<int32_t> text_param_pages_;   // The version-5 parameter chain in chain order.
  TOldBlobHeader old_blob_header_;          // With its references as block numbers.
  int64_t old_blob_blocks_ = 0;             // Whole old blocks the BLOB file holds.
  std::vector<int32_t> blob_chains_;        // First blocks of the live records' values, in slot order.
  std::unique_ptr<TZODAVESwapJournal> journal_;  // The exchange's journal on disk, from the first temporary file.
  std::vector<StagedFile> staged_;          // The new files waiting for the exchange, in phase order.
};

}  // namespace orvelle::db
