// TZODAVEDataSet: the four transfer routines the table and the query run on the cursor they choose (delimited-text
// import and export, loading and saving a table stream), with their progress events.
//
//   routine                before                      cursor call                   after, on every path
//   ImportFromCursor       CheckBrowseMode (active)    ImportTable                   OnProgress cleared, copies
//                                                                                    freed; active: position and
//                                                                                    buffers follow the cursor
//   ExportFromCursor       CheckBrowseMode (active)    ExportTable                   OnProgress cleared, copies
//                                                                                    freed; active: position
//   LoadCursorFromStream   CheckBrowseMode (active),   LoadFromStream (values)       OnProgress cleared, buffer
//                          the stream read whole                                     freed; active: position and
//                                                                                    buffers follow the cursor
//   SaveCursorToStream     CheckBrowseMode (active)    SaveToStream (values)         the stream replaced only once
//                                                                                    the cursor produced it all;
//                                                                                    active: position
//
// Field lists. The cursor takes one field definition per column; the routines hand it private copies of its own
// definitions. A list longer than kMaxTransferFields is refused before any copy is made or any file touched.
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/dataset/dataset_event_scope.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/streams.h"

namespace orvelle::db {
namespace {

inline constexpr std::string_view kTooManyTransferFieldsText = "Too many fields for a transfer (at most %s)";
inline constexpr std::string_view kStreamTooLargeText = "Stream too large to load";

// The column definitions of one transfer: private copies of the cursor's definitions, null for a skipped column.
class TransferColumns {
 public:
  // Every field of the cursor in table order.
  void AddAllFields(TZODAVECursor& cursor) {
    for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) Add(&cursor.GetFieldDefinitionByPos(pos));
  }
  // The listed fields; a name the cursor lacks is a skipped column, or raises 9985 when `must_exist`.
  void AddListedFields(TZODAVECursor& cursor, const rtl::StringList& names, bool must_exist) {
    for (int i = 0; i < names.Count(); ++i) {
      const std::string& name = names.Strings(i);
      if (must_exist || cursor.FieldExists(name)) {
        Add(&cursor.GetFieldDefinitionByName(name));
      } else {
        Add(nullptr);
      }
    }
  }

  uint16_t Count() const { return static_cast<uint16_t>(pointers_.size()); }
  std::span<const TZODAVEFieldDefinition* const> Definitions() const { return pointers_; }

 private:
  void Add(const TZODAVEFieldDefinition* definition) {
    if (definition == nullptr) {
      pointers_.push_back(nullptr);
      return;
    }
    copies_.push_back(std::make_unique<TZODAVEFieldDefinition>(*definition));
    pointers_.push_back(copies_.back().get());
  }

  std::vector<std::unique_ptr<TZODAVEFieldDefinition>> copies_;  // The private copies, freed with the list.
  std::vector<const TZODAVEFieldDefinition*> pointers_;          // Per column: its copy, or null.
};

}  // namespace

void TZODAVEDataSet::CheckTransferFieldCount(const rtl::StringList* names) {
  if (names != nullptr && names->Count() > kMaxTransferFields) {
    data::DatabaseErrorFmt(kTooManyTransferFieldsText, {std::to_string(kMaxTransferFields)});
  }
}

void TZODAVEDataSet::ImportFromCursor(TZODAVECursor& Cursor, std::string_view FileToImport, char Delimiter,
                                      bool ReadHeaders, const rtl::StringList* FieldsToImport,
                                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator) {
  CheckTransferFieldCount(FieldsToImport);
  RunTransfer(/*resync=*/true, [&] {
    TransferColumns columns;
    if (!ReadHeaders) {
      if (FieldsToImport == nullptr) {
        columns.AddAllFields(Cursor);
      } else {
        columns.AddListedFields(Cursor, *FieldsToImport, /*must_exist=*/false);
      }
    }
    TDataSetEventScope events(Cursor, *this, TDataSetOperation::kImport);
    Cursor.ImportTable(FileToImport, Delimiter, columns.Count(), columns.Definitions(), DateFormat, TimeFormat,
                       DecSeparator, ReadHeaders, events.SendProgress());
  });
}

void TZODAVEDataSet::ExportFromCursor(TZODAVECursor& Cursor, std::string_view ExportToFile, char Delimiter,
                                      bool WriteHeaders, const rtl::StringList* FieldsToExport,
                                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator) {
  CheckTransferFieldCount(FieldsToExport);
  RunTransfer(/*resync=*/false, [&] {
    TransferColumns columns;
    if (FieldsToExport == nullptr) {
      columns.AddAllFields(Cursor);
    } else {
      columns.AddListedFields(Cursor, *FieldsToExport, /*must_exist=*/true);
    }
    TDataSetEventScope events(Cursor, *this, TDataSetOperation::kExport);
    Cursor.ExportTable(ExportToFile, Delimiter, columns.Count(), columns.Definitions(), DateFormat, TimeFormat,
                       DecSeparator, WriteHeaders, events.SendProgress());
  });
}

void TZODAVEDataSet::LoadCursorFromStream(TZODAVECursor& Cursor, rtl::Stream& SourceStream) {
  RunTransfer(/*resync=*/true, [&] {
    SourceStream.SetPosition(0);
    const int64_t size = SourceStream.Size();
    // The cursor takes a 32-bit size; nothing larger can be one of its table streams.
    if (size > INT32_MAX) data::DatabaseError(kStreamTooLargeText);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    if (size > 0) SourceStream.ReadBuffer(buffer.data(), size);
    TDataSetEventScope events(Cursor, *this, TDataSetOperation::kLoadFromStream);
    Cursor.LoadFromStream(buffer.data(), static_cast<int32_t>(size), TZODAVECursor::kStreamValues,
                          events.SendProgress(), /*send_errors=*/false);
  });
}

void TZODAVEDataSet::SaveCursorToStream(TZODAVECursor& Cursor, rtl::Stream& DestStream) {
  RunTransfer(/*resync=*/false, [&] {
    std::vector<uint8_t> buffer;
    {
      TDataSetEventScope events(Cursor, *this, TDataSetOperation::kSaveToStream);
      Cursor.SaveToStream(buffer, TZODAVECursor::kStreamValues, events.SendProgress());
    }
    // The whole stream exists: only now is the destination touched.
    DestStream.SetSize(0);
    DestStream.SetPosition(0);
    if (!buffer.empty()) DestStream.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
  });
}

template <typename Transfer>
void TZODAVEDataSet::RunTransfer(bool resync, Transfer&& transfer) {
  const bool active = Active();
  if (active) CheckBrowseMode();
  auto follow_cursor = [&] {
    if (!active) return;
    CursorPosChanged();
    UpdateCursorPos();
    if (resync) Resync({});
  };
  try {
    transfer();
  } catch (...) {
    // The transfer's own error is the one to report; the dataset follows the cursor as far as it can.
    try {
      follow_cursor();
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
    throw;
  }
  follow_cursor();
}

}  // namespace orvelle::db
