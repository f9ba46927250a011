/*
 * Routes a cursor's reports to a dataset's forwarders while one long operation runs, then
 * disconnects them. The constructor chooses by operation: stepped operations get the stepped and
 * log handlers, the others the plain progress handler, and a separate test adds the data-lost
 * handler. The destructor repeats the same tests on the stored operation, so it clears just what
 * was set. The Send queries read the dataset's events rather than the cursor's handlers, which are
 * installed whether or not an event is assigned.
 */
#include "db/components/dataset/dataset_event_scope.h"

#include <string_view>

#include "db/components/dataset/dataset.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

namespace {

// Decides which of the two lookups below is valid. An operation added here also needs a case in
// SteppedOf, or it would report through the upgrade events.
bool HasSteppedProgress(TDataSetOperation operation) {
  return operation == TDataSetOperation::kVerify || operation == TDataSetOperation::kRepair ||
         operation == TDataSetOperation::kUpgrade;
}

bool AsksDataLost(TDataSetOperation operation) {
  return operation == TDataSetOperation::kIndex || operation == TDataSetOperation::kAlter;
}

// The forwarder of an operation with plain progress (null for the stepped ones).
using ProgressForwarder = void (TZODAVEDataSet::*)(uint16_t);
// The constructor calls this only when HasSteppedProgress is false. A new plain operation without
// a case here would install a handler that calls through a null member pointer.
ProgressForwarder PlainProgressOf(TDataSetOperation operation) {
  switch (operation) {
    case TDataSetOperation::kIndex: return &TZODAVEDataSet::DoIndexProgress;
    case TDataSetOperation::kCopy: return &TZODAVEDataSet::DoCopyProgress;
    case TDataSetOperation::kOptimize: return &TZODAVEDataSet::DoOptimizeProgress;
    case TDataSetOperation::kAlter: return &TZODAVEDataSet::DoAlterProgress;
    case TDataSetOperation::kImport: return &TZODAVEDataSet::DoImportProgress;
    case TDataSetOperation::kExport: return &TZODAVEDataSet::DoExportProgress;
    case TDataSetOperation::kLoadFromStream: return &TZODAVEDataSet::DoLoadFromStreamProgress;
    case TDataSetOperation::kSaveToStream: return &TZODAVEDataSet::DoSaveToStreamProgress;
    default: return nullptr;
  }
}

// The stepped-progress and log forwarders of verify, repair and upgrade.
using SteppedForwarder = void (TZODAVEDataSet::*)(std::string_view, uint16_t);
using LogForwarder = void (TZODAVEDataSet::*)(std::string_view);
struct SteppedForwarders {
  SteppedForwarder progress;
  LogForwarder log;
};
SteppedForwarders SteppedOf(TDataSetOperation operation) {
  switch (operation) {
    case TDataSetOperation::kVerify: return {&TZODAVEDataSet::DoVerifyProgress, &TZODAVEDataSet::DoVerifyLog};
    case TDataSetOperation::kRepair: return {&TZODAVEDataSet::DoRepairProgress, &TZODAVEDataSet::DoRepairLog};
    default: return {&TZODAVEDataSet::DoUpgradeProgress, &TZODAVEDataSet::DoUpgradeLog};
  }
}

}  // namespace

TDataSetEventScope::TDataSetEventScope(TZODAVECursor& cursor, TZODAVEDataSet& dataset, TDataSetOperation operation)
    : cursor_(cursor), dataset_(dataset), operation_(operation) {
  TZODAVEDataSet* target = &dataset_;
  if (HasSteppedProgress(operation_)) {
    const SteppedForwarders forwarders = SteppedOf(operation_);
    // The lambdas hold the dataset pointer and the chosen forwarder by value and nothing of the
    // scope itself.
    cursor_.OnSteppedProgress = [target, f = forwarders.progress](std::string_view step, uint16_t percent_done) {
      (target->*f)(step, percent_done);
    };
    cursor_.OnLog = [target, f = forwarders.log](std::string_view log_message) { (target->*f)(log_message); };
  } else {
    cursor_.OnProgress = [target, f = PlainProgressOf(operation_)](uint16_t percent_done) {
      (target->*f)(percent_done);
    };
  }
  if (AsksDataLost(operation_)) {
    // Both flags stay references all the way to the event, so what its handler sets is what the
    // cursor reads back.
    cursor_.OnDataLost = [target](uint8_t cause, std::string_view context_info, bool& continue_operation,
                                  bool& stop_asking) {
      target->DoDataLost(cause, context_info, continue_operation, stop_asking);
    };
  }
}

// Handlers are set to null, not back to earlier values, so a second scope nested on the same
// cursor would strip the outer one of the handlers they share.
TDataSetEventScope::~TDataSetEventScope() {
  if (HasSteppedProgress(operation_)) {
    cursor_.OnSteppedProgress = nullptr;
    cursor_.OnLog = nullptr;
  } else {
    cursor_.OnProgress = nullptr;
  }
  if (AsksDataLost(operation_)) cursor_.OnDataLost = nullptr;
}

bool TDataSetEventScope::SendProgress() const {
  switch (operation_) {
    case TDataSetOperation::kVerify: return static_cast<bool>(dataset_.OnVerifyProgress);
    case TDataSetOperation::kRepair: return static_cast<bool>(dataset_.OnRepairProgress);
    case TDataSetOperation::kUpgrade: return static_cast<bool>(dataset_.OnUpgradeProgress);
    case TDataSetOperation::kIndex: return static_cast<bool>(dataset_.OnIndexProgress);
    case TDataSetOperation::kCopy: return static_cast<bool>(dataset_.OnCopyProgress);
    case TDataSetOperation::kOptimize: return static_cast<bool>(dataset_.OnOptimizeProgress);
    case TDataSetOperation::kAlter: return static_cast<bool>(dataset_.OnAlterProgress);
    case TDataSetOperation::kImport: return static_cast<bool>(dataset_.OnImportProgress);
    case TDataSetOperation::kExport: return static_cast<bool>(dataset_.OnExportProgress);
    case TDataSetOperation::kLoadFromStream: return static_cast<bool>(dataset_.OnLoadFromStreamProgress);
    case TDataSetOperation::kSaveToStream: return static_cast<bool>(dataset_.OnSaveToStreamProgress);
  }
  // Each enumerator returns above, so only a value outside the enum gets here. Leaving out a
  // default label lets a compiler warn about a new operation without a case.
  return false;
}

bool TDataSetEventScope::SendLog() const {
  switch (operation_) {
    case TDataSetOperation::kVerify: return static_cast<bool>(dataset_.OnVerifyLog);
    case TDataSetOperation::kRepair: return static_cast<bool>(dataset_.OnRepairLog);
    case TDataSetOperation::kUpgrade: return static_cast<bool>(dataset_.OnUpgradeLog);
    default: return false;
  }
}

bool TDataSetEventScope::SendDataLost() const {
  // The operation is tested first: kCopy gives false even with OnDataLost assigned, while kAlter
  // gives true once it is.
  return AsksDataLost(operation_) && static_cast<bool>(dataset_.OnDataLost);
}

}  // namespace orvelle::db
