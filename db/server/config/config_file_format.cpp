// The configuration file's layout (drawn in config_file_format.h).
#include "db/server/config/config_file_format.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

// Turns a TZODAVEConfigContent into the bytes of a configuration file and back, and supplies the
// name order by which its maps sort and detect duplicates. Encoding writes the fields as one flat
// little-endian body, deflates it, enciphers the result and puts a plain version number in front;
// decoding undoes these steps in reverse. The body has no field tags, so WriteConfigBody and
// ReadConfigBody must go through the fields in the same order. Writing has a single layout, while
// reading uses the file's version to pass over fields that older files lack.
bool TZODAVEServerNameOrder::operator()(std::string_view a, std::string_view b) const {
  return rtl::AnsiUpperCase(a) < rtl::AnsiUpperCase(b);
}

namespace {

// The versions from which a part of the body is present.
constexpr int64_t kProceduresFrom = 40500;
constexpr int64_t kUserMaxConnectionsFrom = 40900;
constexpr int64_t kDatabaseDescriptionFrom = 42200;
constexpr int64_t kProcedureDescriptionFrom = 42300;
constexpr int kVersionSize = 8;
constexpr uint8_t kCompressionLevel = 9;

std::string WithBackslashes(std::string_view path) {
  std::string stored(path);
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Appends the fields of a body.
class TBodyWriter {
 public:
  // The stored width is that of T, so callers name the type explicitly; a changed type at a call
  // would shift every field after it.
  template <class T>
  void Int(T value) {
    uint8_t bytes[sizeof(T)];
    PutLittleEndian<T>(bytes, value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
  }
  void Double(double value) {
    uint8_t bytes[8];
    PutLittleEndianDouble(bytes, value);
    bytes_.insert(bytes_.end(), bytes, bytes + 8);
  }
  void Bool(bool value) { bytes_.push_back(value ? 1 : 0); }
  // A string is stored as a 32-bit byte length and then its bytes, without a terminator: "abc"
  // takes 4 + 3 = 7 bytes, an empty string 4.
  void String(std::string_view text) {
    Int<int32_t>(static_cast<int32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Count(size_t n) { Int<int32_t>(static_cast<int32_t>(n)); }
  // Moves the body out, so the writer is finished after this call.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;  // The body so far.
};

// Takes the fields of a body, each checked against the bytes left.
class TBodyReader {
 public:
  TBodyReader(const uint8_t* body, size_t size) : p_(body), left_(size) {}

  template <class T>
  T Int() {
    const T value = GetLittleEndian<T>(Take(sizeof(T)));
    return value;
  }
  double Double() { return GetLittleEndianDouble(Take(8)); }
  bool Bool() { return *Take(1) != 0; }
  // Take checks the length against the bytes left before the string is built, so a damaged length
  // throws instead of causing a huge allocation.
  std::string String() {
    const size_t length = Length("string");
    const uint8_t* bytes = Take(length);
    return std::string(reinterpret_cast<const char*>(bytes), length);
  }
  // A count of items, each of at least min_item_bytes.
  size_t Count(size_t min_item_bytes) {
    // Dividing the bytes left avoids the overflow that multiplying n could bring. With 100 bytes
    // left and items of at least 8, 12 passes and 13 throws, before the caller's loop starts.
    const size_t n = Length("count");
    if (n > left_ / min_item_bytes) Fail("a count of " + std::to_string(n) + " beyond the body's end");
    return n;
  }
  // Skips `n` bytes.
  void Skip(size_t n) { Take(n); }

 private:
  // Lengths and counts are signed in the file; a negative one must be refused before the cast,
  // which would make it an enormous size_t.
  size_t Length(const char* what) {
    const int32_t n = Int<int32_t>();
    if (n < 0) Fail(std::string("a negative ") + what);
    return static_cast<size_t>(n);
  }
  // Every read goes through here, which keeps p_ and left_ in step. The result points into the
  // caller's buffer, so that must outlive the reader; taking 0 bytes at the very end is valid.
  const uint8_t* Take(size_t n) {
    if (n > left_) Fail("a read past the body's end");
    const uint8_t* at = p_;
    p_ += n;
    left_ -= n;
    return at;
  }
  [[noreturn]] static void Fail(const std::string& what) {
    throw EZODAVEConfigFormatError("The configuration holds " + what);
  }

  const uint8_t* p_;  // The next field.
  size_t left_;       // Bytes after it.
};

// Smallest stored forms, for the count checks: a string is at least its length.
constexpr size_t kMinString = 4;

void WriteRights(TBodyWriter& w, const TZODAVEConfigRights& rights) {
  w.Count(rights.size());
  for (const auto& [pattern, mask] : rights) {
    w.String(pattern);
    w.Int<uint32_t>(mask);
  }
}

void ReadRights(TBodyReader& r, TZODAVEConfigRights& rights) {
  // The smallest entry is an empty pattern's length and a 4-byte mask, 8 bytes.
  const size_t n = r.Count(kMinString + 4);
  for (size_t i = 0; i < n; ++i) {
    std::string pattern = r.String();
    const uint32_t mask = r.Int<uint32_t>();
    // Both fields are read before emplace, so a duplicate pattern is dropped, the first mask stays
    // and the reader still stands at the next entry.
    rights.emplace(std::move(pattern), mask);
  }
}

void WriteStrings(TBodyWriter& w, const std::vector<std::string>& list) {
  w.Count(list.size());
  for (const std::string& s : list) w.String(s);
}

void ReadStrings(TBodyReader& r, std::vector<std::string>& list) {
  const size_t n = r.Count(kMinString);
  for (size_t i = 0; i < n; ++i) list.push_back(r.String());
}

void WriteEvent(TBodyWriter& w, const std::string& name, const TZODAVEConfigEvent& e) {
  w.String(name);
  w.String(e.Description);
  w.Int<uint8_t>(e.RunType);
  w.Double(e.StartDate);
  w.Double(e.EndDate);
  w.Double(e.StartTime);
  w.Double(e.EndTime);
  w.Int<uint16_t>(e.Interval);
  w.Bool(e.Days[0]);  // The interval's high half: the Sunday and Monday flags.
  w.Bool(e.Days[1]);
  for (bool day : e.Days) w.Bool(day);
  w.Int<uint8_t>(e.DayOfMonth);
  w.Int<uint8_t>(e.DayOfWeek);
  for (bool month : e.Months) w.Bool(month);
  w.Double(e.LastRun);
}

// Adds up to 74 bytes: two empty strings 8, run type 1, four doubles 32, interval 4, days 7, day
// of month and day of week 2, months 12, last run 8. It must follow any change to WriteEvent, or
// the count check would refuse good files or pass impossible counts.
constexpr size_t kMinEvent = 2 * kMinString + 1 + 4 * 8 + 4 + 7 + 2 + 12 + 8;

void ReadEvent(TBodyReader& r, TZODAVEConfigContent& content) {
  std::string name = r.String();
  TZODAVEConfigEvent e;
  e.Description = r.String();
  e.RunType = r.Int<uint8_t>();
  e.StartDate = r.Double();
  e.EndDate = r.Double();
  e.StartTime = r.Double();
  e.EndTime = r.Double();
  // The interval takes four bytes, of which the upper two repeat day flags. An interval of 5 with
  // Sunday set and Monday clear is stored as 05 00 01 00, read as 0x00010005 and masked back to 5.
  e.Interval = static_cast<uint16_t>(r.Int<uint32_t>() & 0xFFFFu);
  for (bool& day : e.Days) day = r.Bool();
  e.DayOfMonth = r.Int<uint8_t>();
  e.DayOfWeek = r.Int<uint8_t>();
  for (bool& month : e.Months) month = r.Bool();
  e.LastRun = r.Double();
  content.Events.emplace(std::move(name), std::move(e));
}

}  // namespace

// A field added here needs a new version threshold and a matching conditional read in
// ReadConfigBody, since older files will not hold it.
std::vector<uint8_t> WriteConfigBody(const TZODAVEConfigContent& c) {
  TBodyWriter w;
  WriteStrings(w, c.AuthorizedAddresses);
  WriteStrings(w, c.BlockedAddresses);
  w.Bool(c.DenyLogins);
  w.Int<uint16_t>(c.MaxConnections);
  w.Int<uint16_t>(c.Timeout);
  w.Int<uint16_t>(c.DeadSessionInterval);
  w.Int<uint16_t>(c.DeadSessionExpires);
  w.Int<uint16_t>(c.MaxDeadSessions);
  w.String(c.TemporaryDirectory);
  w.Count(c.Users.size());
  for (const auto& [name, user] : c.Users) {
    w.String(name);
    w.String(user.FullName);
    w.String(user.Password);
    w.String(user.Description);
    w.Bool(user.Administrator);
    w.Int<uint16_t>(user.MaxConnections);
  }
  w.Count(c.Databases.size());
  for (const auto& [name, database] : c.Databases) {
    w.String(name);
    w.String(database.Description);
    w.String(WithBackslashes(database.Path));
    WriteRights(w, database.AuthorizedUsers);
  }
  w.Count(c.Procedures.size());
  for (const auto& [name, procedure] : c.Procedures) {
    w.String(name);
    w.String(procedure.Description);
    WriteRights(w, procedure.AuthorizedUsers);
  }
  w.Count(c.Events.size());
  for (const auto& [name, event] : c.Events) WriteEvent(w, name, event);
  return w.Take();
}

// Expects fresh content: addresses are appended and named items already present are kept over
// those read. An exception midway leaves the content partly filled.
void ReadConfigBody(const uint8_t* body, size_t size, int64_t version, TZODAVEConfigContent& c) {
  TBodyReader r(body, size);
  ReadStrings(r, c.AuthorizedAddresses);
  ReadStrings(r, c.BlockedAddresses);
  c.DenyLogins = r.Bool();
  c.MaxConnections = r.Int<uint16_t>();
  c.Timeout = r.Int<uint16_t>();
  c.DeadSessionInterval = r.Int<uint16_t>();
  c.DeadSessionExpires = r.Int<uint16_t>();
  c.MaxDeadSessions = r.Int<uint16_t>();
  c.TemporaryDirectory = WithSlashes(r.String());

  // The minimum of 17 bytes covers four strings and the administrator flag; the connection limit
  // is left out because older files have none.
  const size_t users = r.Count(4 * kMinString + 1);
  for (size_t i = 0; i < users; ++i) {
    std::string name = r.String();
    TZODAVEConfigUser user;
    user.FullName = r.String();
    user.Password = r.String();
    user.Description = r.String();
    user.Administrator = r.Bool();
    // For older files the user keeps the default limit of 100.
    if (version >= kUserMaxConnectionsFrom) user.MaxConnections = r.Int<uint16_t>();
    c.Users.emplace(std::move(name), std::move(user));
  }

  // Name, path and rights count make 12 bytes; the description is not counted, as it depends on
  // the version.
  const size_t databases = r.Count(3 * kMinString);
  for (size_t i = 0; i < databases; ++i) {
    std::string name = r.String();
    TZODAVEConfigDatabase database;
    if (version >= kDatabaseDescriptionFrom) database.Description = r.String();
    database.Path = WithSlashes(r.String());
    ReadRights(r, database.AuthorizedUsers);
    c.Databases.emplace(std::move(name), std::move(database));
  }

  // In files before this version not even the procedure count is present, so reading one would
  // consume the event count instead.
  if (version >= kProceduresFrom) {
    const size_t procedures = r.Count(2 * kMinString);
    for (size_t i = 0; i < procedures; ++i) {
      std::string name = r.String();
      TZODAVEConfigProcedure procedure;
      if (version >= kProcedureDescriptionFrom) procedure.Description = r.String();
      ReadRights(r, procedure.AuthorizedUsers);
      c.Procedures.emplace(std::move(name), std::move(procedure));
    }
  }

  const size_t events = r.Count(kMinEvent);
  for (size_t i = 0; i < events; ++i) ReadEvent(r, c);
}

std::vector<uint8_t> EncodeConfigFile(TZODAVEEngineManager& engine, TZODAVECipherData& key,
                                      const TZODAVEConfigContent& content) {
  const std::vector<uint8_t> body = WriteConfigBody(content);
  // Compression has to come before enciphering, because enciphered bytes hardly shrink.
  std::vector<uint8_t> deflated = engine.Compress(body.data(), static_cast<uint32_t>(body.size()), kCompressionLevel);
  engine.Encrypt(key, deflated.data(), static_cast<uint32_t>(deflated.size()));
  std::vector<uint8_t> file(kVersionSize + deflated.size());
  PutLittleEndian<int64_t>(file.data(), kConfigFileVersion);
  std::memcpy(file.data() + kVersionSize, deflated.data(), deflated.size());
  return file;
}

// The file is taken by value because it is deciphered in place.
void DecodeConfigFile(TZODAVEEngineManager& engine, TZODAVECipherData& key, std::vector<uint8_t> file,
                      TZODAVEConfigContent& content) {
  // Must precede reading the version, which takes the first 8 bytes; the subtraction for
  // deflated_size also relies on it.
  if (file.size() < kVersionSize) throw EZODAVEConfigFormatError("The configuration file is shorter than its header");
  if (static_cast<int64_t>(file.size()) > kMaxConfigFileSize)
    throw EZODAVEConfigFormatError("The configuration file is too large");
  const int64_t version = GetLittleEndian<int64_t>(file.data());
  if (version < kOldestReadableConfigVersion)
    throw EZODAVEConfigFormatError("The configuration file's version is below 4.00, which this server cannot read");
  uint8_t* deflated = file.data() + kVersionSize;
  const auto deflated_size = static_cast<uint32_t>(file.size() - kVersionSize);
  engine.Decrypt(key, deflated, deflated_size);
  // The size limit bounds what a small but highly compressed file can expand to.
  const std::vector<uint8_t> body = engine.Decompress(deflated, deflated_size, kMaxConfigBodySize);
  ReadConfigBody(body.data(), body.size(), version, content);
}

}  // namespace orvelle::db
