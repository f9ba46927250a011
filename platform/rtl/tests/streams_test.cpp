/*
 * Exercises the stream classes over memory, text and files, along with the errors they raise.
 * Three small helper streams limit or strip down Read and Write, so that the looping and fallback
 * code of the base class can be seen at work. One test drives a memory and a file stream through
 * the same steps via the Stream interface and expects equal results. Finished files are checked by
 * reading the path directly instead of through the stream, and they live in a temporary directory.
 */
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::rtl {
namespace {

using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

// A stream that hands out at most `chunk` bytes per Read or Write, to prove the Buffer forms loop.
class TrickleStream : public MemoryStream {
 public:
  explicit TrickleStream(std::string_view bytes, std::int64_t chunk) : MemoryStream(bytes), chunk_(chunk) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    return MemoryStream::Read(buffer, std::min(count, chunk_));
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    return MemoryStream::Write(buffer, std::min(count, chunk_));
  }

 private:
  std::int64_t chunk_;
};

// A sink that accepts only `capacity` bytes in total.
class FullStream : public MemoryStream {
 public:
  explicit FullStream(std::int64_t capacity) : capacity_(capacity) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // Room is counted from the current position and stops at zero, so a position past the capacity
    // gives a write of no bytes. With a capacity of 4, a write of 6 bytes stores 4 and the next
    // one stores none.
    const std::int64_t room = std::max<std::int64_t>(0, capacity_ - Position());
    return MemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  std::int64_t capacity_;
};

// A stream that implements only the three required operations, over a fixed text.
class MinimalStream : public Stream {
 public:
  explicit MinimalStream(std::string text) : text_(std::move(text)) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // After a seek past the end the difference is negative and the clamp turns it into 0.
    // std::clamp needs a lower bound that is not above the upper, so count must not be negative.
    const std::int64_t n = std::clamp<std::int64_t>(static_cast<std::int64_t>(text_.size()) - position_, 0, count);
    std::memcpy(buffer, text_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Beginning ? 0
                              : origin == SeekOrigin::Current ? position_
                                                              : static_cast<std::int64_t>(text_.size());
    position_ = base + offset;
    return position_;
  }

 private:
  std::string text_;
  std::int64_t position_ = 0;
};

TEST(Streams, BaseOperationsOverTheRequiredOnes) {
  MinimalStream s("abcdef");
  s.SetPosition(2);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 2);  // Size seeks back
  EXPECT_EQ(s.ReadBytes(3), "cde");
  EXPECT_THROW(s.SetSize(2), EStreamError);
  EXPECT_THROW(s.WriteBytes("x"), EWriteError);
  MemoryStream copy;
  // The source stands at 5 here; a count of 0 copies it whole, from its start.
  EXPECT_EQ(copy.CopyFrom(s, 0), 6);
  EXPECT_EQ(copy.Bytes(), "abcdef");
}

// The same sequence of operations on a memory stream and a file stream gives the same positions, sizes and bytes.
TEST(Streams, MemoryAndFileStreamsBehaveAlike) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::unique_ptr<Stream>> streams;
  streams.push_back(std::make_unique<MemoryStream>());
  streams.push_back(std::make_unique<FileStream>(dir.File("a.bin"), FileMode::Create));
  for (auto& holder : streams) {
    Stream& s = *holder;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
    s.WriteBytes("Hello, world");
    EXPECT_EQ(s.Position(), 12);
    EXPECT_EQ(s.Size(), 12);
    struct SeekCase {
      std::int64_t offset;
      SeekOrigin origin;
      std::int64_t expected;
    };
    const std::vector<SeekCase> seeks = {
        {0, SeekOrigin::Beginning, 0}, {5, SeekOrigin::Current, 5}, {-2, SeekOrigin::Current, 3},
        {0, SeekOrigin::End, 12},      {-5, SeekOrigin::End, 7},    {20, SeekOrigin::Beginning, 20},
    };
    // The seeks build on one another: 5 on from 0, back 2 to 3, then 12 - 5 = 7 from the end. The
    // last one goes to 20, past the end at 12, which is allowed.
    for (const SeekCase& c : seeks) EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected);
    // Before the start: refused, the position stays.
    EXPECT_THROW(s.Seek(-21, SeekOrigin::Current), EStreamError);
    EXPECT_THROW(s.Seek(-13, SeekOrigin::End), EStreamError);
    EXPECT_THROW(s.SetPosition(-1), EStreamError);
    EXPECT_EQ(s.Position(), 20);
    // Reading past the end reads nothing; writing there fills the gap with zero bytes.
    char buffer[8];
    EXPECT_EQ(s.Read(buffer, 8), 0);
    s.WriteBytes("!");
    EXPECT_EQ(s.Size(), 21);
    s.SetPosition(7);
    // The gap covers offsets 12 to 19, so from 7 on there are 5 letters, 8 zero bytes and the
    // mark, 14 in all. The length is spelled out because a string built from a plain literal would
    // stop at the first zero.
    EXPECT_EQ(s.ReadBytes(100), std::string("world\0\0\0\0\0\0\0\0!", 14));
    // A write that starts inside and runs past the end overwrites, then extends.
    s.SetPosition(19);
    s.WriteBytes("xyz");
    EXPECT_EQ(s.Size(), 22);
    EXPECT_EQ(s.Position(), 22);
    s.SetPosition(17);
    EXPECT_EQ(s.ReadBytes(100), std::string("\0\0xyz", 5));
    s.SetPosition(20);
    s.SetSize(21);
    // One byte is still left at position 20 of 21, so the zero results come from the count and not
    // from the end of the stream.
    EXPECT_EQ(s.Read(buffer, 0), 0);
    EXPECT_EQ(s.Read(buffer, -5), 0);
    // Cutting moves a position beyond the new end back to it; growing keeps it.
    s.SetSize(5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);
    s.SetPosition(2);
    s.SetSize(8);
    EXPECT_EQ(s.Position(), 2);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadBytes(-1), "");
    EXPECT_EQ(s.ReadBytes(100), std::string("Hello\0\0\0", 8));
    EXPECT_THROW(s.SetSize(-1), EStreamError);
  }
  // The file stream is still open, so this also shows that written bytes reach the file without a
  // flush or close.
  EXPECT_EQ(ReadFileBytes(dir.File("a.bin")), std::string("Hello\0\0\0", 8));
}

TEST(Streams, ReadBufferAndWriteBufferLoopOrRaise) {
  TrickleStream trickle("abcdefghij", 3);
  char buffer[10];
  // With 3 bytes a call, the ten arrive as 3, 3, 3 and 1.
  trickle.ReadBuffer(buffer, 10);
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  trickle.SetPosition(8);
  EXPECT_THROW(trickle.ReadBuffer(buffer, 3), EReadError);
  trickle.SetPosition(0);
  trickle.WriteBuffer("0123456789AB", 12);
  EXPECT_EQ(trickle.Bytes(), "0123456789AB");

  FullStream full(4);
  // The bytes accepted before the failure stay in the sink.
  EXPECT_THROW(full.WriteBuffer("abcdef", 6), EWriteError);
  EXPECT_EQ(full.Bytes(), "abcd");
  try {
    MemoryStream empty;
    empty.ReadBuffer(buffer, 1);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

TEST(Streams, CopyFromTable) {
  struct Case {
    std::int64_t source_position;
    std::int64_t count;
    std::string expected;         // bytes written into the target
    std::int64_t copied;
    std::int64_t source_after;    // source position afterwards
  };
  const std::vector<Case> cases = {
      {0, 4, "0123", 4, 4},
      {3, 4, "3456", 4, 7},
      {7, 0, "0123456789", 10, 10},   // 0: the whole source from its start, whatever its position
      {5, -1, "0123456789", 10, 10},  // a negative count as 0
  };
  for (const Case& c : cases) {
    MemoryStream source("0123456789");
    source.SetPosition(c.source_position);
    MemoryStream target;
    // The leading mark puts the target at position 1 and shows that CopyFrom writes there without
    // rewinding the target.
    target.WriteBytes(">");
    EXPECT_EQ(target.CopyFrom(source, c.count), c.copied);
    EXPECT_EQ(target.Bytes(), ">" + c.expected);
    EXPECT_EQ(source.Position(), c.source_after);
  }
  MemoryStream source("0123456789");
  source.SetPosition(8);
  MemoryStream target;
  EXPECT_THROW(target.CopyFrom(source, 5), EReadError);  // only 2 bytes left

  // Large copies go through in pieces, also from streams that hand out little at a time.
  std::string big(300000, '\0');
  // 31 is odd, so the pattern goes through all 256 byte values before it repeats; a lost piece of
  // 1000 bytes would shift it and be noticed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  TrickleStream trickle(big, 1000);
  MemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(trickle, 0), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(copy.Bytes(), big);
}

TEST(Streams, MemoryStreamLoadSaveAndClear) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  MemoryStream m("payload \xC3\xA4\x00\xFF");
  m.SetPosition(3);
  m.SaveToFile(dir.File("m.bin"));
  EXPECT_EQ(ReadFileBytes(dir.File("m.bin")), "payload \xC3\xA4");  // the literal ends at its \0
  EXPECT_EQ(m.Position(), 3);                                       // saving leaves the position alone

  WriteFileBytes(dir.File("in.bin"), std::string("\x01\x02\0\x03", 4));
  MemoryStream loaded("old content");
  loaded.SetPosition(5);
  loaded.LoadFromFile(dir.File("in.bin"));
  EXPECT_EQ(loaded.Bytes(), std::string("\x01\x02\0\x03", 4));
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_EQ(std::string(loaded.Memory(), 4), std::string("\x01\x02\0\x03", 4));

  MemoryStream from("abcdef");
  from.SetPosition(4);
  MemoryStream into;
  // The source position 4 does not matter: loading takes the whole stream from its start.
  into.LoadFromStream(from);
  EXPECT_EQ(into.Bytes(), "abcdef");
  MemoryStream target;
  target.WriteBytes("<");
  into.SaveToStream(target);
  EXPECT_EQ(target.Bytes(), "<abcdef");

  into.Clear();
  EXPECT_EQ(into.Size(), 0);
  EXPECT_EQ(into.Position(), 0);
  EXPECT_THROW(into.LoadFromFile(dir.File("missing.bin")), EFOpenError);
  EXPECT_THROW(into.SetSize(MemoryStream::kMaxSize + 1), EStreamError);
  // Standing at the limit is allowed, but a byte written there would end one past it. The refused
  // write must not leave the gap filled, so the size stays 0.
  into.SetPosition(MemoryStream::kMaxSize);
  EXPECT_THROW(into.WriteBytes("x"), EStreamError);
  EXPECT_EQ(into.Size(), 0);
  into.SetPosition(std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(into.WriteBytes("xy"), EStreamError);  // the end would overflow
  EXPECT_THROW(into.Seek(1, SeekOrigin::Current), EStreamError);
}

TEST(Streams, StringStreamReadsAndWritesText) {
  // The literal is split before e, which is a hexadecimal digit and would otherwise be read as
  // part of the escape before it. Lengths are in bytes: the two letters between r and e take 2
  // each, so the text has 7.
  StringStream s("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(s.DataString(), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(s.ReadString(2), "Gr");
  EXPECT_EQ(s.ReadString(-1), "\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(s.ReadString(10), "");
  // Reading has left the position at the end, so this appends; after the return to 0 below, K
  // replaces one byte.
  s.WriteString(", Welt");
  EXPECT_EQ(s.DataString(), "Gr\xC3\xBC\xC3\x9F" "e, Welt");
  s.SetPosition(0);
  s.WriteString("K");
  EXPECT_EQ(s.DataString(), "Kr\xC3\xBC\xC3\x9F" "e, Welt");
}

TEST(Streams, FileModes) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("f.txt");
  WriteFileBytes(path, "0123456789");
  {
    // Each stream lives in its own block, so the file is closed before the path is opened or read
    // again.
    FileStream read(path, FileMode::OpenRead);
    EXPECT_EQ(read.Size(), 10);
    EXPECT_EQ(read.ReadBytes(4), "0123");
    EXPECT_THROW(read.WriteBytes("x"), EWriteError);  // opened for reading only
    EXPECT_EQ(read.FileName(), path);
    // The descriptor closes itself on exec, so a program started from this process does not
    // inherit it.
    EXPECT_EQ(fcntl(read.Handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  {
    FileStream write(path, FileMode::OpenWrite);  // does not truncate
    write.Seek(0, SeekOrigin::End);
    write.WriteBytes("AB");
    char c;
    EXPECT_THROW(write.Read(&c, 1), EReadError);  // opened for writing only
    write.Flush();
  }
  EXPECT_EQ(ReadFileBytes(path), "0123456789AB");
  {
    FileStream rw(path, FileMode::OpenReadWrite);
    rw.SetPosition(2);
    rw.WriteBytes("xx");
    rw.SetPosition(0);
    EXPECT_EQ(rw.ReadBytes(5), "01xx4");
  }
  {
    FileStream create(path, FileMode::Create);  // truncates an existing file
    EXPECT_EQ(create.Size(), 0);
    create.WriteBytes("new");
    create.SetPosition(0);
    EXPECT_EQ(create.ReadBytes(3), "new");  // created read-write
  }
  EXPECT_EQ(ReadFileBytes(path), "new");
}

TEST(Streams, FileErrorsNameThePathAndTheSystemMessage) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string missing = dir.File("no/such/folder/x.txt");
  try {
    FileStream s(missing, FileMode::Create);
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
  }
  // Unlike Create, these three modes do not make a missing file. Create fails above because the
  // folder itself is missing.
  for (const FileMode mode : {FileMode::OpenRead, FileMode::OpenWrite, FileMode::OpenReadWrite}) {
    try {
      FileStream s(dir.File("absent.txt"), mode);
      FAIL() << "no exception";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file \"" + dir.File("absent.txt") + "\". No such file or directory");
    }
  }
  // Both are stream errors.
  EXPECT_THROW(FileStream(dir.File("absent.txt"), FileMode::OpenRead), EStreamError);
}

TEST(Streams, CreatedFilesGetTheAskedPermissions) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // A fixed mask makes the result independent of the caller's environment: 022 removes the write
  // bits of group and others, leaves 0600 as it is and gives 0644 for the default.
  const mode_t old_mask = umask(022);
  { FileStream secret(dir.File("secret.ini"), FileMode::Create, 0600); }
  { FileStream plain(dir.File("plain.txt"), FileMode::Create); }
  // The mask belongs to the whole process, so it is put back before the assertions, which may
  // leave the test early.
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("secret.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.File("plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace orvelle::rtl
