// TZODAVEDataSet: construction, opening and closing the cursor, field definitions, settings and the hooks that
// later subsystems (cached updates, transfers) fill in.
#include "db/components/dataset.h"

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

TZODAVEDataSet::TZODAVEDataSet(std::string_view name, rtl::Component* owner) : TZODAVEBaseDataSet(name, owner) {}

TZODAVEDataSet::~TZODAVEDataSet() { update_object_ = nullptr; }

TZODAVECursor* TZODAVEDataSet::CreateHandle() { return nullptr; }
void TZODAVEDataSet::DestroyHandle() {}
// The info_query flag is passed on untouched, so the framework decides what an open for
// information only leaves out.
void TZODAVEDataSet::OpenCursor(bool info_query) { data::TDataSet::OpenCursor(info_query); }
void TZODAVEDataSet::CloseCursor() { data::TDataSet::CloseCursor(); }
void TZODAVEDataSet::InternalOpen() { rtl::AbstractError(); }
void TZODAVEDataSet::InternalClose() {}
// Derived from the handle instead of a separate flag, so the two cannot disagree.
bool TZODAVEDataSet::IsCursorOpen() const { return Handle() != nullptr; }
void TZODAVEDataSet::InternalInitFieldDefs() {}
void TZODAVEDataSet::ClearFieldDefs() { FieldDefs().Clear(); }
void TZODAVEDataSet::CursorOpened() {}
void TZODAVEDataSet::ApplyDisplayLabels() {}
void TZODAVEDataSet::ApplyFieldOrigins() {}
void TZODAVEDataSet::DoBeforeClose() { data::TDataSet::DoBeforeClose(); }
// The exception arrives as an exception_ptr, which keeps it alive after the catch block that
// caught it has ended. It goes to the runtime's handler and is not rethrown here.
void TZODAVEDataSet::InternalHandleException(std::exception_ptr e) { rtl::HandleException(e); }

// Stores the flag only; this call does not relabel fields that already exist.
void TZODAVEDataSet::SetAutoDisplayLabels(bool value) { auto_display_labels_ = value; }
// Sizes below 1 are ignored without an error: after 50, setting 0 or -5 leaves 50 in force, while
// 1 is accepted.
void TZODAVEDataSet::SetRemoteReadSize(int32_t value) { if (value >= 1) remote_read_size_ = value; }
// Keeps the same lower limit of 1 as the remote size, but is stored separately, so changing one
// leaves the other alone.
void TZODAVEDataSet::SetLocalReadSize(int32_t value) { if (value >= 1) local_read_size_ = value; }
// No limit is applied here, unlike the two read sizes above; the framework judges the value.
void TZODAVEDataSet::SetBlockReadSize(int value) { data::TDataSet::SetBlockReadSize(value); }

void TZODAVEDataSet::SaveFilterState() {}
void TZODAVEDataSet::ClearFilterState() {}
void TZODAVEDataSet::RestoreFilterState() {}
void TZODAVEDataSet::LeaveCachedUpdates() {}

void TZODAVEDataSet::ImportTable(std::string_view, char, bool, const rtl::StringList*, std::string_view,
                                 std::string_view, char) {
  rtl::AbstractError();
}
void TZODAVEDataSet::ExportTable(std::string_view, char, bool, const rtl::StringList*, std::string_view,
                                 std::string_view, char) {
  rtl::AbstractError();
}
void TZODAVEDataSet::LoadFromStream(rtl::Stream&) { rtl::AbstractError(); }
void TZODAVEDataSet::SaveToStream(rtl::Stream&) { rtl::AbstractError(); }

}  // namespace orvelle::db
