// A remote table: no file is opened; the header copies and definitions come from the server's replies (the static
// information once per table, the variable information with every cursor state).
#include <algorithm>
#include <array>

#include "db/engine/remote/shared_blocks.h"
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {

void TZODAVETableManager::UnpackStaticTableInfo(const TZODAVETableStructure& table) {
  data_file_->UnpackStaticTableInfo(table.data_header, table.fields);
  std::array<uint8_t, kIndexHeaderBytes> index_header{};
  std::copy(table.index_header.begin(), table.index_header.end(), index_header.begin());
  index_file_->UnpackStaticTableInfo(index_header, table.indexes);
  std::array<uint8_t, kBlobHeaderBytes> blob_header{};
  std::copy(table.blob_header.begin(), table.blob_header.end(), blob_header.begin());
  blob_file_->UnpackStaticTableInfo(blob_header);
  marked_read_only_ = table.marked_read_only;
  read_only_ = table.read_only || table.marked_read_only;
  data_password_.Initialize(table.password);
  remote_structure_known_ = true;
}

void TZODAVETableManager::UnpackVariableTableInfo(const TZODAVECursorState& state) {
  data_file_->UnpackVariableTableInfo(state.physical_records_used, state.last_auto_inc_id, state.last_updated,
                                      state.total_record_count);
}

}  // namespace orvelle::db
