// What a cursor offers through the interfaces of the layers around it, each as a small object the cursor owns and
// that forwards to it:
//   TZODAVECursorEvaluatorServices  the expression evaluator's services (expr_eval_services.h): TEXTSEARCH and
//                                   TEXTOCCURS on the cursor's table, its last auto-increment value, its record
//                                   count and its table name. It is the data source the cursor gives a filter's
//                                   field tokens, so the evaluator finds it by dynamic_cast.
//   TZODAVECursorTextSteps          the full-text steps of the record writes (record_write_steps.h), installed
//                                   while the cursor is open on a table with a full-text index.
// Both live as long as the cursor and are used on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/cursor/record_write_steps.h"
#include "db/lib/base/base_object.h"
#include "db/lib/eval/expr_eval_services.h"

namespace orvelle::db {

class TZODAVECursor;

class TZODAVECursorEvaluatorServices final : public TZODAVEBaseObject, public TZODAVECursorServices {
 public:
  // REQUIRES: cursor outlives the object (the cursor owns it).
  explicit TZODAVECursorEvaluatorServices(TZODAVECursor& cursor) : cursor_(cursor) {}

  // The cursor's TextSearch and TextOccurs.
  bool TextSearch(uint16_t field_num, const std::string& field_name, std::string_view search,
                  std::string_view value) override;
  int32_t TextOccurs(uint16_t field_num, const std::string& field_name, std::string_view search,
                     std::string_view value) override;
  // The cursor's LastAutoIncID and RecordCount (range and filters applied).
  int32_t GetLastAutoIncID() override;
  int64_t GetRecordCount() override;
  std::string TableName() const override;

  TZODAVECursor& Cursor() const { return cursor_; }

 private:
  TZODAVECursor& cursor_;  // The owner (borrowed).
};

class TZODAVECursorTextSteps final : public TZODAVERecordTextSteps {
 public:
  // REQUIRES: cursor outlives the object (the cursor owns it).
  explicit TZODAVECursorTextSteps(TZODAVECursor& cursor) : cursor_(cursor) {}

  // The cursor's AddRecordTextKeys, UpdateRecordTextKeys and DeleteRecordTextKeys.
  void AddRecordTextKeys(const uint8_t* record_buffer) override;
  bool UpdateRecordTextKeys(const uint8_t* new_record_buffer, const uint8_t* old_record_buffer) override;
  void DeleteRecordTextKeys(const uint8_t* record_buffer) override;

 private:
  TZODAVECursor& cursor_;  // The owner (borrowed).
};

}  // namespace orvelle::db
