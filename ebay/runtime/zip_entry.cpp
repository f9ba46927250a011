/*
 * Packs one byte string into a ZIP archive in memory and unpacks the first entry of an archive,
 * with zlib doing the raw Deflate and CRC-32 work. Writing compresses first, because both headers
 * carry the packed size, and then appends local header, data, central directory and end record in
 * that order. Reading runs backwards: it searches for the end record from the archive's tail,
 * follows its offset to the central header, and that header's offset to the local one. Sizes,
 * method and CRC come from the central header, and header fields are read through Bytes, which
 * turns an out-of-range read into an EReadError.
 */
#include "ebay/runtime/zip_entry.h"

#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "db/lib/base/little_endian.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

namespace {

// Signatures are compared as little-endian numbers, so 0x04034B50 stands in the archive as the
// bytes 50 4B 03 04.
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
// A 32-bit field of 0xFFFFFFFF announces that the real value is in a ZIP64 record, so the largest
// plain value is one less.
constexpr std::uint32_t kNoZip64Limit = 0xFFFFFFFE;

// Appends `v` low byte first.
template <class T>
void Append(std::string& out, T v) {
  std::uint8_t bytes[sizeof(T)];
  db::PutLittleEndian<T>(bytes, v);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
// The parameter type fixes the field width: `Put16(out, 0)` writes two bytes, where Append with a
// bare 0 would deduce int and write four.
void Put16(std::string& out, std::uint16_t v) { Append(out, v); }
void Put32(std::string& out, std::uint32_t v) { Append(out, v); }

// [[noreturn]] is what lets FindEndRecord finish with this call instead of a return value.
[[noreturn]] void Invalid(const std::string& reason) { throw rtl::EReadError("Invalid ZIP file: " + reason); }

// Reads little-endian numbers of an archive, refusing any read past its end.
class Bytes {
 public:
  // Keeps a view, not a copy, so the archive's memory must outlive this object and every slice
  // taken from it.
  explicit Bytes(std::string_view data) : data_(data) {}
  std::uint16_t U16(std::size_t at) const { return Get<std::uint16_t>(at); }
  std::uint32_t U32(std::size_t at) const { return Get<std::uint32_t>(at); }
  std::string_view Slice(std::size_t at, std::size_t size) const {
    Need(at, size);
    return data_.substr(at, size);
  }
  std::size_t size() const { return data_.size(); }

 private:
  template <class T>
  T Get(std::size_t at) const {
    Need(at, sizeof(T));
    return db::GetLittleEndian<T>(reinterpret_cast<const std::uint8_t*>(data_.data() + at));
  }
  void Need(std::size_t at, std::size_t size) const {
    // The size is compared with what is left after `at`, since `at + size` could wrap. With 10
    // bytes, at 8 and size 4, the test is 4 > 2 and fails the read.
    if (at > data_.size() || size > data_.size() - at) Invalid("truncated");
  }
  std::string_view data_;
};

struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

DosStamp Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  DosStamp stamp;
  // tm_year counts from 1900, so a value below 80 is a year before 1980, which the date field
  // cannot express. The default stamp is used then, and also when the local time cannot be had.
  if (localtime_r(&now, &local) == nullptr || local.tm_year < 80) return stamp;
  // Seconds have only five bits and are stored halved: 13:45:31 gives 13 << 11 | 45 << 5 | 15 =
  // 28079.
  stamp.time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // tm_mon starts at 0 but the stored month at 1: 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
  // 22639.
  stamp.date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return stamp;
}

// zlib takes the length as uInt, so longer data go in pieces with the running value passed on.
// Empty data skip the loop and keep the start value 0.
std::uint32_t Crc32(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n);
    data.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

struct DeflateStream {
  // Zeroed members make zlib use its default allocators, and let the destructor's End call find no
  // state when the init call has failed.
  z_stream z{};
  ~DeflateStream() { deflateEnd(&z); }
};

struct InflateStream {
  z_stream z{};
  ~InflateStream() { inflateEnd(&z); }
};

std::string RawDeflate(std::string_view data) {
  DeflateStream s;
  // Negative window bits select raw Deflate without the zlib header and trailer, the form a ZIP
  // entry holds.
  if (deflateInit2(&s.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw rtl::EWriteError("Cannot compress the ZIP entry");
  }
  // Sized for the worst case, because deflate is called once with Z_FINISH and anything but
  // Z_STREAM_END counts as failure. The unused tail is cut off below.
  std::string out(deflateBound(&s.z, static_cast<uLong>(data.size())), '\0');
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.z.avail_in = static_cast<uInt>(data.size());
  s.z.next_out = reinterpret_cast<Bytef*>(out.data());
  s.z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s.z, Z_FINISH) != Z_STREAM_END) throw rtl::EWriteError("Cannot compress the ZIP entry");
  out.resize(s.z.total_out);
  return out;
}

// The whole of `size` is allocated before any data are inflated, so the caller must have checked
// it against its limit first.
std::string RawInflate(std::string_view data, std::size_t size) {
  InflateStream s;
  if (inflateInit2(&s.z, -MAX_WBITS) != Z_OK) Invalid("cannot inflate");
  std::string out(size, '\0');
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.z.avail_in = static_cast<uInt>(data.size());
  s.z.next_out = reinterpret_cast<Bytef*>(out.data());
  s.z.avail_out = static_cast<uInt>(out.size());
  // If the stream holds more than `size` bytes, the full buffer stops inflate before Z_STREAM_END;
  // if it holds fewer, total_out falls short.
  const int result = inflate(&s.z, Z_FINISH);
  // The data must end exactly where the stated size does.
  if (result != Z_STREAM_END || s.z.total_out != size) Invalid("the entry's data do not match its size");
  return out;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    // Plain char may be signed, and then bytes from 0x80 up would compare as negative numbers
    // without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The offset of the end record: the last signature that leaves room for its comment.
std::size_t FindEndRecord(const Bytes& bytes) {
  if (bytes.size() < kEndRecordSize) Invalid("no end record");
  // The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
  // bytes before the end of the archive.
  const std::size_t lowest = bytes.size() > kEndRecordSize + 0xFFFF ? bytes.size() - kEndRecordSize - 0xFFFF : 0;
  // The index starts one too high because the condition lowers it before the body runs. For 100
  // bytes it starts at 79 and the body sees 78 down to 0, with no unsigned wrap inside the loop.
  for (std::size_t at = bytes.size() - kEndRecordSize + 1; at-- > lowest;) {
    // The signature bytes can also occur by chance in data or in the comment, so a match counts
    // only if its comment length leads exactly to the archive's end.
    if (bytes.U32(at) == kEndSignature && at + kEndRecordSize + bytes.U16(at + 20) == bytes.size()) return at;
  }
  Invalid("no end record");
}

}  // namespace

std::string ZipSingleEntry(std::string_view name, std::string_view data) {
  if (data.size() > kNoZip64Limit || name.size() > 0xFFFF) throw rtl::EWriteError("The ZIP entry is too large");
  const std::string packed = RawDeflate(data);
  // Data that do not compress grow a little under Deflate, so the packed size needs its own check.
  if (packed.size() > kNoZip64Limit) throw rtl::EWriteError("The ZIP entry is too large");
  const DosStamp stamp = Now();
  const std::uint16_t flags = IsAscii(name) ? 0 : kFlagUtf8Name;
  const std::uint32_t crc = Crc32(data);

  // The fields from "version needed" to "name length" are shared by both headers.
  std::string common;
  Put16(common, kVersion);
  Put16(common, flags);
  Put16(common, kMethodDeflate);
  Put16(common, stamp.time);
  Put16(common, stamp.date);
  Put32(common, crc);
  Put32(common, static_cast<std::uint32_t>(packed.size()));
  Put32(common, static_cast<std::uint32_t>(data.size()));
  Put16(common, static_cast<std::uint16_t>(name.size()));

  std::string out;
  Put32(out, kLocalSignature);
  out += common;
  Put16(out, 0);  // extra field length
  out += name;
  out += packed;

  // The cast may cut the value, but the check that follows throws before a cut offset could be
  // written.
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  if (out.size() > kNoZip64Limit) throw rtl::EWriteError("The ZIP entry is too large");
  Put32(out, kCentralSignature);
  Put16(out, kVersion);  // version made by
  out += common;
  Put16(out, 0);  // extra field length
  Put16(out, 0);  // comment length
  Put16(out, 0);  // disk number
  Put16(out, 0);  // internal attributes
  Put32(out, 0);  // external attributes
  Put32(out, 0);  // offset of the local header
  out += name;
  // Covers the fixed 46 bytes and the name: 51 for a name of five bytes.
  const auto central_size = static_cast<std::uint32_t>(out.size() - central_offset);

  Put32(out, kEndSignature);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // disk of the central directory
  Put16(out, 1);  // entries on this disk
  Put16(out, 1);  // entries in all
  Put32(out, central_size);
  Put32(out, central_offset);
  Put16(out, 0);  // comment length
  return out;
}

std::string UnzipFirstEntry(std::string_view archive, std::size_t max_size) {
  const Bytes bytes(archive);
  const std::size_t end = FindEndRecord(bytes);
  // The ZIP64 locator stands directly before the end record. The first test keeps the subtraction
  // from going below zero.
  if (end >= kZip64LocatorSize && bytes.U32(end - kZip64LocatorSize) == kZip64LocatorSignature) Invalid("ZIP64");
  const std::uint16_t entries = bytes.U16(end + 10);
  const std::uint32_t central_offset = bytes.U32(end + 16);
  if (entries == 0xFFFF || central_offset == 0xFFFFFFFF) Invalid("ZIP64");
  if (entries == 0) Invalid("no entry");

  const std::size_t c = central_offset;
  if (bytes.U32(c) != kCentralSignature) Invalid("no central directory");
  const std::uint16_t flags = bytes.U16(c + 8);
  const std::uint16_t method = bytes.U16(c + 10);
  const std::uint32_t crc = bytes.U32(c + 16);
  const std::uint32_t packed_size = bytes.U32(c + 20);
  const std::uint32_t size = bytes.U32(c + 24);
  const std::uint32_t local_offset = bytes.U32(c + 42);
  bytes.Slice(c, kCentralHeaderSize);
  if ((flags & kFlagEncrypted) != 0) Invalid("the entry is encrypted");
  if (packed_size == 0xFFFFFFFF || size == 0xFFFFFFFF || local_offset == 0xFFFFFFFF) Invalid("ZIP64");
  if (method != kMethodStored && method != kMethodDeflate) Invalid("unknown compression method");
  // This must come before RawInflate, which allocates `size` bytes at once.
  if (size > max_size) Invalid("the entry is larger than allowed");

  const std::size_t l = local_offset;
  if (bytes.U32(l) != kLocalSignature) Invalid("no local header");
  // The local header's own name and extra lengths are used, as its extra field may differ from the
  // central one. At offset 0, with a five-byte name and no extra field, the data start at 35.
  const std::size_t data_start = l + kLocalHeaderSize + bytes.U16(l + 26) + bytes.U16(l + 28);
  const std::string_view packed = bytes.Slice(data_start, packed_size);
  std::string data;
  if (method == kMethodStored) {
    // A stored entry is copied at its packed size, so this equality also holds it to max_size.
    if (packed_size != size) Invalid("the entry's data do not match its size");
    data.assign(packed);
  } else {
    data = RawInflate(packed, size);
  }
  // The CRC is taken over the unpacked bytes, so one check serves both methods.
  if (Crc32(data) != crc) Invalid("CRC error");
  return data;
}

}  // namespace orvelle::ebay
