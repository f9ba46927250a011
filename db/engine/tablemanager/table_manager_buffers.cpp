// A table's headers and buffers: reading, checking, repairing and clearing the three headers, and FlushBuffers,
// the one write path of a table's changes (its order is drawn in table_manager.h).
#include <array>
#include <functional>

#include "db/engine/database/commit_journal.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "platform/rtl/first_error.h"

namespace orvelle::db {
namespace {

// Runs `write`, the flush of `table`'s changes outside a transaction, under the folder's commit journal as a
// commit of that one table: its old bytes are in the journal before any is overwritten, and a process killed at
// any instant (or, forced, a machine that stops) leaves the journal for the next lock on the folder to play back.
// A commit holding the journal byte waits only for its own tables' write regions; a shared writer holds the
// table's transaction byte besides its region, which keeps the table's transactions out, so the wait for the byte
// closes no circle. REQUIRES: locks keeps the journal; no guard on the table's files.
void WriteUnderJournal(TZODAVEDatabaseLockManager& locks, TZODAVETableManager& table, bool force_flush,
                       const std::function<void()>& write) {
  if (!locks.LockJournal()) {
    write();
    return;
  }
  try {
    TZODAVECommitJournal journal(table.Engine(), locks.CommitJournalFile(), force_flush);
    try {
      table.ProtectCommitWrites(journal);
      journal.Seal();
      table.GuardCommitWrites(&journal);
      write();
      table.GuardCommitWrites(nullptr);
      journal.Commit();
    } catch (...) {
      // The flush's own failure is the one reported; a journal that cannot be played back now stays for the next
      // lock on the folder.
      rtl::FirstError dropped;
      table.GuardCommitWrites(nullptr);
      dropped.Run([&] { journal.RollBack(); });
      locks.RemoveCommitJournalFile();
      throw;
    }
  } catch (...) {
    locks.UnlockJournal();
    throw;
  }
  locks.UnlockJournal();
}

}  // namespace

void TZODAVETableManager::ReadHeaders() {
  data_file_->ReadHeader();
  index_file_->ReadHeader();
  if (HasBlobFields()) blob_file_->ReadHeader();
}

void TZODAVETableManager::CheckHeaders() {
  data_file_->CheckHeader();
  if (!missing_index_) index_file_->CheckHeader();
  if (HasBlobFields()) blob_file_->CheckHeader();
}

void TZODAVETableManager::RepairHeaders(TZODAVEBufferCursor* cursor, bool verify_only, bool& data_valid,
                                        bool& index_valid, bool& blob_valid) {
  data_valid = data_file_->RepairHeader(cursor, verify_only);
  index_valid = index_file_->RepairHeader(cursor, verify_only);
  blob_valid = HasBlobFields() ? blob_file_->RepairHeader(cursor, verify_only) : true;
}

void TZODAVETableManager::ClearHeaders() {
  if (data_file_->IsOpen()) data_file_->ClearHeader();
  if (index_file_->IsOpen()) index_file_->ClearHeader();
  if (BlobFileInUse()) blob_file_->ClearHeader();
}

void TZODAVETableManager::ClearIndexHeader() { index_file_->ClearHeader(); }

void TZODAVETableManager::EmptyTable() {
  ClearHeaders();
  FreeBuffers(/*adjust_buffers=*/true, /*read_headers=*/false, /*read_indexes=*/false);
}

void TZODAVETableManager::EmptyIndex() {
  index_file_->ClearHeader();
  index_file_->FreeBuffers();
}

void TZODAVETableManager::UpdateDataHeader(const TZODAVETableHeaderValues& values) {
  TMD5Digest digest{};
  if (values.encrypted) {
    database_.Session().AddPassword(values.password);
    digest = GetDigestForPassword(values.password);
  }
  data_file_->UpdateHeader(values.locale_id, values.user_major_version, values.user_minor_version, values.encrypted,
                           digest, values.description, values.index_page_size, values.blob_block_size,
                           values.last_auto_inc_id == -1 ? 0 : values.last_auto_inc_id);
}

void TZODAVETableManager::FlushBuffers(bool adjust_buffers, bool force_data_header, bool force_index_header,
                                       bool force_blob_header, bool force_os_flush) {
  if (read_only_) return;
  if (in_transaction_) {
    // Nothing reaches the files before the transaction ends; only the stamps tell other readers of a change.
    UpdateHeaderStamps(force_data_header, force_index_header, force_blob_header);
    return;
  }
  const bool os_flush = force_os_flush || ForceBufferFlush();
  const auto write = [&] {
    WriteAllBuffers(adjust_buffers, force_data_header, force_index_header, force_blob_header, os_flush);
  };
  try {
    // A write that changes BLOB blocks changes more than one file whose contents name each other (a record and
    // its chain): a kill between them would leave a record naming a chain that is not there, or blocks reused
    // before the record that named them moved on. It goes under the journal, all or nothing. Every other write
    // keeps the plain order, which the repair mends (records, then the indexes that follow from them). A
    // transaction's commit flushes under its own journal, whose guard is on the files already.
    const bool journalled = !exclusive_ && !IsRemote() && BlobFileInUse() && !blob_file_->InMemory() &&
                            blob_file_->WriteBufferCount() > 0 && data_file_->WriteHook() == nullptr &&
                            database_.KeepsCommitJournal();
    TZODAVEDatabaseLockManager* locks = journalled ? database_.LockManager() : nullptr;
    if (locks != nullptr) {
      WriteUnderJournal(*locks, *this, os_flush, write);
    } else {
      write();
    }
  } catch (...) {
    if (!exclusive_) DropChangesAfterFailedFlush();
    throw;
  }
}

void TZODAVETableManager::WriteAllBuffers(bool adjust_buffers, bool force_data_header, bool force_index_header,
                                          bool force_blob_header, bool os_flush) {
  const bool noting = NotesWrites();
  TZODAVETableState before;
  // The files noting what they write, until this flush ends one way or the other.
  struct Noting {
    std::array<TZODAVEBufferedFile*, kTableFileKinds> files{};
    ~Noting() {
      for (TZODAVEBufferedFile* file : files) {
        if (file != nullptr) file->StopWrittenNote();
      }
    }
  } noting_files;
  if (noting) {
    before = CurrentTableState();
    noting_files.files = {data_file_.get(), index_file_->IsOpen() ? index_file_.get() : nullptr,
                          BlobFileInUse() ? blob_file_.get() : nullptr};
    for (TZODAVEBufferedFile* file : noting_files.files) {
      if (file != nullptr) file->StartWrittenNote();
    }
  }
  bool data_header_written = false;
  bool other_header_written = false;
  if (data_file_->IsOpen()) {
    data_header_written = FlushFile(*data_file_, force_data_header, adjust_buffers, os_flush,
                                    [this] { return data_file_->WriteFieldDefinitions(); });
  }
  if (index_file_->IsOpen()) {
    other_header_written = FlushFile(*index_file_, force_index_header, adjust_buffers, os_flush,
                                     [this] { return index_file_->WriteIndexDefinitions(/*force=*/false); });
  }
  if (BlobFileInUse()) {
    other_header_written |= FlushFile(*blob_file_, force_blob_header, adjust_buffers, os_flush, {});
  }
  // Other processes look at the data header's stamp first: it moves whenever any file of the table changed.
  if (data_file_->IsOpen() && !data_header_written && other_header_written) {
    data_file_->WriteHeader(/*force_header=*/true);
    if (os_flush) data_file_->Flush();
  }
  if (noting) NoteFlush(before);
}

void TZODAVETableManager::NoteFlush(const TZODAVETableState& before) {
  const TZODAVETableState after = CurrentTableState();
  if (after == before) return;
  TZODAVETableBlocks blocks;
  bool whole = true;
  const auto take = [&](const TZODAVEBufferedFile& file, TZODAVETableFileKind kind) {
    blocks[static_cast<size_t>(kind)] = file.WrittenBlocks();
    whole = whole && file.WrittenNoteWhole();
  };
  take(*data_file_, TZODAVETableFileKind::kData);
  if (index_file_->IsOpen()) take(*index_file_, TZODAVETableFileKind::kIndex);
  if (BlobFileInUse()) take(*blob_file_, TZODAVETableFileKind::kBlob);
  // A flush that did not move the data header, or wrote what the notes cannot name, is not noted: its writes
  // break every chain through it.
  if (whole && after.header_stamp != before.header_stamp) {
    data_file_->BaseFile()->WriteNotes().Note(before, after, blocks);
  }
  // This manager's caches hold what it wrote.
  if (whole && cache_state_known_ && cache_state_ == before) {
    cache_state_ = after;
  } else {
    cache_state_known_ = false;
  }
}

bool TZODAVETableManager::FlushFile(TZODAVEBufferedFile& file, bool force_header, bool adjust_buffers,
                                    bool os_flush, const std::function<bool()>& write_definitions) {
  const bool blocks_written = file.FlushBuffers();
  const bool header_written = file.WriteHeader(force_header || blocks_written);
  const bool definitions_written = write_definitions && write_definitions();
  if (os_flush && (blocks_written || header_written || definitions_written)) file.Flush();
  if (adjust_buffers) file.AdjustBuffers();
  return header_written;
}

void TZODAVETableManager::DropChangesAfterFailedFlush() noexcept {
  // Each step on its own: a header that cannot be read again must not keep the others' caches alive.
  const auto drop = [](TZODAVEBufferedFile& file, const std::function<void()>& reread) {
    file.FreeBuffers();
    try {
      reread();
    } catch (...) {
      // The flush's own error is the one the caller gets; this file's next use reports its state.
    }
  };
  if (data_file_->IsOpen()) drop(*data_file_, [this] { data_file_->ReadHeader(); });
  if (index_file_->IsOpen()) {
    drop(*index_file_, [this] {
      index_file_->ReadHeader();
      index_file_->ReadIndexDefinitions();
    });
  }
  if (BlobFileInUse()) drop(*blob_file_, [this] { blob_file_->ReadHeader(); });
}

void TZODAVETableManager::UpdateHeaderStamps(bool update_data_header, bool update_index_header,
                                             bool update_blob_header) {
  if (update_data_header && data_file_->IsOpen()) data_file_->UpdateHeaderStamp();
  if (update_index_header && index_file_->IsOpen()) index_file_->UpdateHeaderStamp();
  if (update_blob_header && BlobFileInUse()) blob_file_->UpdateHeaderStamp();
}

void TZODAVETableManager::AdvanceHeaderStamps(int32_t times, bool update_data_header, bool update_index_header) {
  if (times < 1) return;
  if (update_data_header && data_file_->IsOpen()) data_file_->AdvanceHeaderStamp(times);
  if (update_index_header && index_file_->IsOpen()) index_file_->AdvanceHeaderStamp(times);
}

void TZODAVETableManager::FreeBuffers(bool adjust_buffers, bool read_headers, bool read_indexes) {
  const auto free = [&](TZODAVEBufferedFile& file) {
    file.FreeBuffers();
    if (adjust_buffers) file.AdjustBuffers();
    if (read_headers) file.ReadHeader();
  };
  if (data_file_->IsOpen()) free(*data_file_);
  if (index_file_->IsOpen()) {
    free(*index_file_);
    if (read_indexes) index_file_->ReadIndexDefinitions();
  }
  if (BlobFileInUse()) free(*blob_file_);
}

void TZODAVETableManager::FlushOSBuffers() {
  if (read_only_ || ForceBufferFlush()) return;
  if (data_file_->IsOpen()) data_file_->Flush();
  if (index_file_->IsOpen()) index_file_->Flush();
  if (BlobFileInUse()) blob_file_->Flush();
}

}  // namespace orvelle::db
