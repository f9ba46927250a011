// TZODAVEDataSet: the forwarders from the cursor's progress, log and data-lost handlers to the dataset's events.
#include "db/components/dataset/dataset.h"

namespace orvelle::db {

// The event is tested on each report, so one assigned or removed while the operation runs counts
// from the next report on. The step is copied into a string only when there is a handler to
// receive it.
void TZODAVEDataSet::DoVerifyProgress(std::string_view step, uint16_t percent_done) {
  if (OnVerifyProgress) OnVerifyProgress(*this, std::string(step), percent_done);
}
void TZODAVEDataSet::DoVerifyLog(std::string_view log_message) {
  if (OnVerifyLog) OnVerifyLog(*this, std::string(log_message));
}
void TZODAVEDataSet::DoRepairProgress(std::string_view step, uint16_t percent_done) {
  if (OnRepairProgress) OnRepairProgress(*this, std::string(step), percent_done);
}
void TZODAVEDataSet::DoRepairLog(std::string_view log_message) {
  if (OnRepairLog) OnRepairLog(*this, std::string(log_message));
}
void TZODAVEDataSet::DoUpgradeProgress(std::string_view step, uint16_t percent_done) {
  if (OnUpgradeProgress) OnUpgradeProgress(*this, std::string(step), percent_done);
}
// The view is copied, so the handler gets a string that does not depend on the cursor's text
// buffer.
void TZODAVEDataSet::DoUpgradeLog(std::string_view log_message) {
  if (OnUpgradeLog) OnUpgradeLog(*this, std::string(log_message));
}
// Plain progress carries no step name; the percentage is passed on as the cursor gave it, without
// a range check.
void TZODAVEDataSet::DoIndexProgress(uint16_t percent_done) {
  if (OnIndexProgress) OnIndexProgress(*this, percent_done);
}
void TZODAVEDataSet::DoCopyProgress(uint16_t percent_done) {
  if (OnCopyProgress) OnCopyProgress(*this, percent_done);
}
void TZODAVEDataSet::DoOptimizeProgress(uint16_t percent_done) {
  if (OnOptimizeProgress) OnOptimizeProgress(*this, percent_done);
}
void TZODAVEDataSet::DoAlterProgress(uint16_t percent_done) {
  if (OnAlterProgress) OnAlterProgress(*this, percent_done);
}
// With no handler assigned both flags keep the values the caller put in them, so the caller's
// initial values are the default answer.
void TZODAVEDataSet::DoDataLost(uint8_t cause, std::string_view context_info, bool& continue_operation,
                                bool& stop_asking) {
  if (OnDataLost) {
    // The cast does not check the cause: a number without an enumerator reaches the handler
    // unchanged.
    OnDataLost(*this, static_cast<TDataLossCause>(cause), std::string(context_info), continue_operation, stop_asking);
  }
}
void TZODAVEDataSet::DoImportProgress(uint16_t percent_done) {
  if (OnImportProgress) OnImportProgress(*this, percent_done);
}
void TZODAVEDataSet::DoExportProgress(uint16_t percent_done) {
  if (OnExportProgress) OnExportProgress(*this, percent_done);
}
void TZODAVEDataSet::DoLoadFromStreamProgress(uint16_t percent_done) {
  if (OnLoadFromStreamProgress) OnLoadFromStreamProgress(*this, percent_done);
}
// Like the other forwarders it catches nothing, so an exception from the handler passes to the
// caller.
void TZODAVEDataSet::DoSaveToStreamProgress(uint16_t percent_done) {
  if (OnSaveToStreamProgress) OnSaveToStreamProgress(*this, percent_done);
}

}  // namespace orvelle::db
