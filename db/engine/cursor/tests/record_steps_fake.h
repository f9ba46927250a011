// A recording stand-in for the BLOB and full-text steps of the record writes: every call is appended to one log as
// a short text ("WriteAllBlobs", "UpdateBlobBlocks reuse", "AddRecordTextKeys 7" with the record number), so a test
// compares the order of the steps a write took with the order it expects. Results are settable; a step can be told
// to throw once.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/record_write_steps.h"

namespace orvelle::db::engine_testing {

class RecordStepsFake final : public TZODAVERecordBlobSteps, public TZODAVERecordTextSteps {
 public:
  std::vector<std::string> calls;
  bool write_all_blobs_result = false;   // What WriteAllBlobs returns.
  bool update_text_keys_result = false;  // What UpdateRecordTextKeys returns.
  // A step whose log text starts with this throws std::runtime_error once (then the field is cleared).
  std::optional<std::string> throw_at;

  void CopyBlobBlocks(const uint8_t* source_record_buffer, uint8_t* /*dest_record_buffer*/,
                      bool use_physical_fields) override {
    Log("CopyBlobBlocks " + Number(source_record_buffer) + Physical(use_physical_fields));
  }
  void UpdateBlobBlocks(uint8_t* record_buffer, bool reuse_block_numbers, bool use_physical_fields) override {
    Log(std::string("UpdateBlobBlocks ") + Number(record_buffer) + (reuse_block_numbers ? " reuse" : "") +
        Physical(use_physical_fields));
  }
  void UpdateBlobSignatures(uint8_t* record_buffer, bool use_physical_fields) override {
    Log("UpdateBlobSignatures " + Number(record_buffer) + Physical(use_physical_fields));
  }
  bool WriteAllBlobs() override {
    Log("WriteAllBlobs");
    return write_all_blobs_result;
  }
  void FreeAllBlobs(bool force_free, bool /*no_remote_call*/) override {
    Log(force_free ? "FreeAllBlobs force" : "FreeAllBlobs");
  }
  void DeleteAllBlobs(uint8_t* record_buffer) override { Log("DeleteAllBlobs " + Number(record_buffer)); }
  void ReleaseRecordBlobs(uint8_t* record_buffer, bool use_physical_fields) override {
    Log("ReleaseRecordBlobs " + Number(record_buffer) + Physical(use_physical_fields));
  }
  void AddRecordTextKeys(const uint8_t* record_buffer) override { Log("AddRecordTextKeys " + Number(record_buffer)); }
  bool UpdateRecordTextKeys(const uint8_t* new_record_buffer, const uint8_t* old_record_buffer) override {
    Log("UpdateRecordTextKeys " + Number(new_record_buffer) + " " + Number(old_record_buffer));
    return update_text_keys_result;
  }
  void DeleteRecordTextKeys(const uint8_t* record_buffer) override {
    Log("DeleteRecordTextKeys " + Number(record_buffer));
  }

  // Installs this fake as both step objects of cursor (and removes it again on destruction of the guard's scope
  // by the caller: SetBlobSteps(nullptr) / SetTextSteps(nullptr)).
  void InstallOn(TZODAVECursor& cursor) {
    cursor.SetBlobSteps(this);
    cursor.SetTextSteps(this);
  }

 private:
  static std::string Number(const uint8_t* record_buffer) {
    return record_buffer == nullptr ? "null" : std::to_string(TZODAVECursor::GetRecordNo(record_buffer));
  }
  static std::string Physical(bool use_physical_fields) { return use_physical_fields ? " physical" : ""; }
  void Log(std::string text) {
    if (throw_at.has_value() && text.starts_with(*throw_at)) {
      throw_at.reset();
      calls.push_back(text + " (failed)");
      throw std::runtime_error("injected failure in " + text);
    }
    calls.push_back(std::move(text));
  }
};

}  // namespace orvelle::db::engine_testing
