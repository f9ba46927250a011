// UpgradeTable: a table of an old format version converted into the current one (the run: upgrade_run.h).
#include <string>
#include <string_view>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/old_value_text.h"
#include "db/engine/cursor/upgrade_run.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_messages.h"
#include "db/engine/locales/locale_settings.h"
#include "db/engine/root/engine_manager.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"

namespace orvelle::db {
namespace {

// The date and time of the first and last line: the runtime's date-time text.
std::string LogNow() { return rtl::DateTimeToStr(rtl::Now()); }

// Clears the cursor's progress and log handlers when the run ends, on every path.
class UpgradeHandlersReset {
 public:
  explicit UpgradeHandlersReset(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~UpgradeHandlersReset() {
    cursor_.OnSteppedProgress = nullptr;
    cursor_.OnLog = nullptr;
  }
  UpgradeHandlersReset(const UpgradeHandlersReset&) = delete;
  UpgradeHandlersReset& operator=(const UpgradeHandlersReset&) = delete;

 private:
  TZODAVECursor& cursor_;  // Borrowed.
};

}  // namespace

void TZODAVECursor::UpgradeTable(bool send_progress, bool send_log) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) return UpgradeTableRemote(send_progress, send_log);
  TZODAVEUpgradeRun run(*this, [this](std::string_view text, uint8_t data_type, uint32_t locale_id) {
    return ConvertOldValueText(text, data_type, locale_id);
  });
  run.Run(send_progress, send_log);
}

std::string TZODAVECursor::ConvertOldValueText(std::string_view text, uint8_t data_type, uint32_t locale_id) const {
  return db::ConvertOldValueText(text, data_type, LocaleFormatSettings(locale_id));
}

// ----- The run -----

TZODAVEUpgradeRun::TZODAVEUpgradeRun(TZODAVECursor& cursor, ValueTextConverter convert_value_text)
    : cursor_(cursor),
      database_(cursor.DatabaseManager()),
      engine_(cursor.DatabaseManager().Engine()),
      settings_(cursor.DatabaseManager().Engine().Settings()),
      convert_value_text_(std::move(convert_value_text)),
      table_name_(cursor.TableName()),
      version_text_(VersionToStr(kTableFileVersion)) {}

// The files close with their objects; a temporary file still marked temporary is deleted at its close, before the
// journal that names it goes.
TZODAVEUpgradeRun::~TZODAVEUpgradeRun() = default;

void TZODAVEUpgradeRun::Run(bool send_progress, bool send_log) {
  UpgradeHandlersReset reset(cursor_);
  database_.ReleaseTable(cursor_.TableName());
  database_.SettleTableFiles(cursor_.TableName(), /*is_temporary=*/false);
  old_data_ = OpenOld(settings_.DataExtension, /*optional=*/false);
  if (old_data_.size < kOldDataHeaderSize) Raise(ZODAVE_FILECORRUPT);
  std::array<uint8_t, kOldDataHeaderSize> bytes{};
  ReadAt(*old_data_.file, 0, bytes.data(), kOldDataHeaderSize);
  old_header_ = UnpackOldDataHeader(bytes);
  version_ = old_header_.VersionNum;
  if (version_ == kTableFileVersion) {
    Log(table_name_ + " is already at the highest " + "table version of " + version_text_ + ", upgrade aborted");
    return;
  }
  if (version_ > kTableFileVersion) {
    Log(table_name_ + " is already at a higher " + "table version then the current engine version" +
        ", upgrade aborted");
    return;
  }
  Log("Upgrade of table " + table_name_ + " to version " + version_text_ + " started at " + LogNow());
  AskPassword();
  CheckDataFile();
  ConvertFieldDefinitions();
  CheckIndexFile();
  CheckBlobFile();
  CheckRecords();

  UpgradeDataFile();
  if (old_index_.file) UpgradeIndexFile();
  if (old_blobs_.file) UpgradeBlobFile();
  ExchangeAll();

  // The repair rebuilds the indexes, gives the BLOB values their signatures and sets the counters. Its lines and
  // phases go to the same handlers, which its close of the table clears: they are kept for the last line.
  const TZODAVESteppedProgressEvent on_stepped_progress = cursor_.OnSteppedProgress;
  const TZODAVELogEvent on_log = cursor_.OnLog;
  cursor_.RepairTable(/*verify_only=*/false, /*fix_blob_signatures=*/true, send_progress, send_log,
                      /*force_index_rebuild=*/false, /*recover_deleted_records=*/false);
  cursor_.OnSteppedProgress = on_stepped_progress;
  cursor_.OnLog = on_log;
  Log("Upgrade of table " + table_name_ + " to version " + version_text_ + " completed at " + LogNow());
}

void TZODAVEUpgradeRun::Raise(uint16_t error_code) const { cursor_.RaiseCursorError(error_code); }

void TZODAVEUpgradeRun::Log(std::string_view line) const { cursor_.DoLog(line); }

void TZODAVEUpgradeRun::Progress(std::string_view step, uint16_t percent) const {
  cursor_.DoSteppedProgress(step, percent);
}

std::string TZODAVEUpgradeRun::UpgradedTo() const {
  return std::string(" upgraded to ") + "latest table version " + version_text_;
}

}  // namespace orvelle::db
