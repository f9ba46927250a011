// TZODAVEDataSet: reading and writing field values in the buffer of the current state, and BLOB access.
#include "db/components/dataset.h"

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

bool TZODAVEDataSet::GetFieldData(int, void*) const { return false; }
bool TZODAVEDataSet::GetFieldData(const data::TField&, void*) const { return false; }
void TZODAVEDataSet::SetFieldData(data::TField&, const void*) { rtl::AbstractError(); }
void TZODAVEDataSet::SetTempFieldData(data::TField& field, const void* buffer) { SetFieldData(field, buffer); }
std::string TZODAVEDataSet::GetBlobFieldData(int) { return {}; }
std::unique_ptr<rtl::Stream> TZODAVEDataSet::CreateBlobStream(data::TField&, data::TBlobStreamMode) {
  rtl::AbstractError();
}
void TZODAVEDataSet::CloseBlob(data::TField&) {}

}  // namespace orvelle::db
