// TDataSetEventScope: the cursor handlers of one long operation of a dataset, installed for one call.
//
// A table's or query's long operation (verify, repair, upgrade, index building, copy, optimize, alter, import,
// export, streams) lets the cursor report through the dataset's own events: for the duration of the call the
// cursor's handlers are the dataset's forwarders (TZODAVEDataSet::Do...), which fire the event with the dataset as
// Sender when it is assigned. The scope clears the handlers it set on every path, so no handler outlives the call.
//
//   operation          cursor OnSteppedProgress   cursor OnLog    cursor OnProgress          cursor OnDataLost
//   kVerify            OnVerifyProgress           OnVerifyLog
//   kRepair            OnRepairProgress           OnRepairLog
//   kUpgrade           OnUpgradeProgress          OnUpgradeLog
//   kIndex                                                        OnIndexProgress            OnDataLost
//   kCopy                                                         OnCopyProgress
//   kOptimize                                                     OnOptimizeProgress
//   kAlter                                                        OnAlterProgress            OnDataLost
//   kImport                                                       OnImportProgress
//   kExport                                                       OnExportProgress
//   kLoadFromStream                                               OnLoadFromStreamProgress
//   kSaveToStream                                                 OnSaveToStreamProgress
//
// The cursor call asks for progress, log lines and data-lost questions only when the dataset's event is assigned:
// SendProgress, SendLog and SendDataLost answer that, read when asked.
//
// Not thread-safe: used on the dataset's thread, inside one call.
#pragma once

#include <cstdint>

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDataSet;

// The long operations whose cursor reports reach a dataset's events (table above).
enum class TDataSetOperation : uint8_t {
  kVerify, kRepair, kUpgrade, kIndex, kCopy, kOptimize, kAlter, kImport, kExport, kLoadFromStream, kSaveToStream
};

class TDataSetEventScope {
 public:
  // Installs the forwarders of `operation` on `cursor`. Both are borrowed and must outlive the scope.
  TDataSetEventScope(TZODAVECursor& cursor, TZODAVEDataSet& dataset, TDataSetOperation operation);
  // Clears the handlers it installed.
  ~TDataSetEventScope();
  TDataSetEventScope(const TDataSetEventScope&) = delete;
  TDataSetEventScope& operator=(const TDataSetEventScope&) = delete;

  // Whether the operation's progress event (plain or stepped) is assigned.
  bool SendProgress() const;
  // Whether the operation's log event is assigned (false for operations without one).
  bool SendLog() const;
  // Whether OnDataLost is assigned and the operation asks data-lost questions.
  bool SendDataLost() const;

 private:
  TZODAVECursor& cursor_;         // Cursor whose handlers are set (borrowed).
  TZODAVEDataSet& dataset_;       // Dataset whose events they fire (borrowed).
  TDataSetOperation operation_;   // Which forwarders are installed.
};

}  // namespace orvelle::db
