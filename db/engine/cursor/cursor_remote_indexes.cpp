// A remote cursor's index additions and deletions: the key size and the name look-up are done here (10026 and
// 10022 without a request), the server builds or drops the index on the cursor's mirror, and the table manager's
// copy of the definitions follows before the reply's cursor state is read (its bookmark has the new key's size).
//
//   code  request             parameters after the RemoteID and the client position          reply
//   600   ADDPRIMARYINDEX     index definition 768, SendProgress 1, [servers from 4.25:       cursor state
//   610   ADDSECONDARYINDEX   SendDataLost 1]
//   620   DELETEINDEX         DeleteIndexName                                                 cursor state
//   630   DELETEALLINDEXES    -                                                               cursor state
//
// A build that the data-lost handler stops (Continue false) gives the server's table its old index file back
// without an error: the copy here then keeps its definitions too.
#include <cstdint>
#include <string_view>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/table_definition_block.h"
#include "db/engine/remote/version_gates.h"

namespace orvelle::db {

namespace {

// Watches the answers the cursor's OnDataLost gives while a request runs; the cursor's handler comes back when the
// watch goes.
class DataLostWatch {
 public:
  explicit DataLostWatch(TZODAVECursor& cursor) : cursor_(cursor), own_(cursor.OnDataLost) {
    if (!own_) return;
    cursor.OnDataLost = [this](uint8_t cause, std::string_view context_info, bool& continue_operation,
                               bool& stop_asking) {
      own_(cause, context_info, continue_operation, stop_asking);
      if (!continue_operation) stopped_ = true;
    };
  }
  ~DataLostWatch() { cursor_.OnDataLost = std::move(own_); }
  DataLostWatch(const DataLostWatch&) = delete;
  DataLostWatch& operator=(const DataLostWatch&) = delete;

  bool Stopped() const { return stopped_; }

 private:
  TZODAVECursor& cursor_;       // Borrowed.
  TZODAVEDataLostEvent own_;    // The cursor's handler, put back at the end.
  bool stopped_ = false;
};

}  // namespace

void TZODAVECursor::AddIndexRemote(TZODAVEIndexDefinition& definition, bool primary, bool send_progress,
                                   bool send_data_lost) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  SetNewIndexKeySize(definition, primary);
  TZODAVECursorRequest request(*this, primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
  request.PackPosition();
  PackIndexDefinitionItem(request.Params(), definition);
  request.Params().PackValue<uint8_t>(send_progress ? 1 : 0);
  if (GateOpen(TZODAVEVersionGate::kIndexDataLost, request.ServerVersion())) {
    request.Params().PackValue<uint8_t>(send_data_lost ? 1 : 0);
  }
  bool stopped = false;
  {
    DataLostWatch watch(*this);
    request.SendReceive();
    stopped = watch.Stopped();
  }
  if (!stopped) {
    if (primary) {
      table_manager_->AddPrimaryIndex(definition);
    } else {
      table_manager_->AddSecondaryIndex(definition);
    }
  }
  ClearRange();
  InternalSetIndexPos(index_pos_);
  UpdateFiltersInEffect();
  request.UnpackCursorInfo();
}

void TZODAVECursor::DeleteIndexRemote(std::string_view delete_index_name, uint8_t pos) {
  TZODAVECursorRequest request(*this, REQUEST_DELETEINDEX);
  request.PackPosition();
  request.Params().PackString(delete_index_name);
  request.SendReceive();
  ClearRange();
  DropIndexDefinition(pos);
  InternalSetIndexPos(kPrimaryIndexPos);
  UpdateFiltersInEffect();
  request.UnpackCursorInfo();
}

void TZODAVECursor::DeleteAllIndexesRemote() {
  TZODAVECursorRequest request(*this, REQUEST_DELETEALLINDEXES);
  request.PackPosition();
  request.SendReceive();
  ClearRange();
  for (int32_t pos = IndexCount(); pos >= 0; --pos) DropIndexDefinition(static_cast<uint8_t>(pos));
  InternalSetIndexPos(kPrimaryIndexPos);
  UpdateFiltersInEffect();
  request.UnpackCursorInfo();
}

void TZODAVECursor::DropIndexDefinition(uint8_t pos) {
  // The definitions may move down: the cursor holds no index state while they do.
  InternalSetIndexPos(kNoIndexPos);
  table_manager_->DeleteIndex(pos, /*adjust=*/true);
}

}  // namespace orvelle::db
