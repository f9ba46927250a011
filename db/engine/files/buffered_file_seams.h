// The two narrow interfaces through which a buffered table file (buffered_file.h) reaches the objects around it.
//
// TZODAVEBufferedFileOwner is the table the file belongs to (the table manager implements it): the names for
// errors, the table's cipher, its written-to flag and transaction state, and the session's flush and change-
// detection settings. TZODAVEBufferCursor is the cursor on whose behalf a block is read (the cursor implements it):
// the lazily taken read lock, how far to read ahead, and its log of repair findings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEBufferedFileOwner {
 public:
  virtual ~TZODAVEBufferedFileOwner() = default;

  // The table's proper name and its database's name, as errors carry them.
  virtual std::string TableName() const = 0;
  virtual std::string ProperDatabaseName() const = 0;
  // Enciphers or deciphers one unit in place with the table's password (one CBC chain per call; the bytes after
  // the last whole 8-byte block stay plain). Nothing happens for a table without password.
  virtual void Encrypt(uint8_t* buffer, int32_t size) = 0;
  virtual void Decrypt(uint8_t* buffer, int32_t size) = 0;
  // Finds the password whose digest, enciphered under itself, is `stored` (asking the session for one when none
  // of its passwords fits) and makes it the table's; raises 10498 when none is found.
  virtual void VerifyDigest(const TMD5Digest& stored) = 0;
  // Set once anything of the table was written since it was opened or its caches were last dropped.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo(bool value) = 0;
  // The table takes part in a transaction: nothing may reach the disk until it ends.
  virtual bool InTransaction() const = 0;
  // The session's settings: flush to the device after every write; take read locks before every read.
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;

 protected:
  TZODAVEBufferedFileOwner() = default;
  TZODAVEBufferedFileOwner(const TZODAVEBufferedFileOwner&) = default;
  TZODAVEBufferedFileOwner& operator=(const TZODAVEBufferedFileOwner&) = default;
};

// Directions of a read-ahead.
inline constexpr uint8_t kReadDirectionNone = 0;
inline constexpr uint8_t kReadDirectionForward = 1;
inline constexpr uint8_t kReadDirectionBackward = 2;

class TZODAVEBufferCursor {
 public:
  virtual ~TZODAVEBufferCursor() = default;

  // Takes the table's read lock if it is not held: true when the lock was taken now and the table had changed,
  // the caches having been dropped (the caller then starts over).
  virtual bool ReadLockTableNoSync() = 0;
  // How many consecutive records to read at once on a miss, at most max_records, for a direction.
  virtual int32_t GetReadAheadCount(int32_t max_records, uint8_t direction) = 0;
  // How many BLOB blocks to read at once, at most max_blocks.
  virtual int32_t GetBlobReadAheadCount(int32_t max_blocks) = 0;
  // One line of a verification or repair log.
  virtual void DoLog(std::string_view message) = 0;

 protected:
  TZODAVEBufferCursor() = default;
  TZODAVEBufferCursor(const TZODAVEBufferCursor&) = default;
  TZODAVEBufferCursor& operator=(const TZODAVEBufferCursor&) = default;
};

}  // namespace orvelle::db
