// A configuration file that cannot be read: the server logs it once, keeps the file byte for byte beside it,
// starts from the defaults with the bootstrap administrator and never reads past its bytes or the inflation cap.
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db/engine/events/log_record.h"
#include "db/lib/base/little_endian.h"
#include "db/server/config/config_file_format.h"
#include "platform/testing/file_bytes.h"
#include "support/config_rig.h"

namespace orvelle::db {
namespace {

using test_support::ConfigRig;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A whole file over `body` (any bytes), deflated and enciphered with `password` as the server does.
std::string FileOverBody(TZODAVEEngineManager& engine, std::string_view password, const std::vector<uint8_t>& body,
                         int64_t version = kConfigFileVersion) {
  // The key is the 16-byte MD5 digest of the password, so a file made with another password
  // differs only in its key.
  TMD5Digest digest;
  MD5String(password, digest);
  const auto key_bytes = MD5DigestBytes(digest);
  TZODAVECipherData key = engine.CryptoInit(key_bytes.data(), 16);
  // Deflating comes before enciphering, and a reader undoes the two in the opposite order. The
  // cipher then works in place on the deflated bytes.
  std::vector<uint8_t> deflated = engine.Compress(body.data(), static_cast<uint32_t>(body.size()), 9);
  engine.Encrypt(key, deflated.data(), static_cast<uint32_t>(deflated.size()));
  // The first eight bytes hold the version in little-endian order and stay outside the cipher.
  // Version 39900, or 0x9BDC, starts with the bytes DC 9B.
  std::vector<uint8_t> file(8);
  PutLittleEndian<int64_t>(file.data(), version);
  file.insert(file.end(), deflated.begin(), deflated.end());
  return AsText(file);
}

// A content whose body holds an "Admin" administrator first and more after it.
TZODAVEConfigContent ContentWithAdmin() {
  TZODAVEConfigContent content;
  content.AuthorizedAddresses = {"10.*"};
  content.Users.emplace("Admin", TZODAVEConfigUser{.Password = "old", .Administrator = true});
  content.Users.emplace("Bert", TZODAVEConfigUser{.Password = "b"});
  // The event is stored behind the users, so cutting a few bytes off the end damages it while both
  // user records stay whole.
  content.Events.emplace("E", TZODAVEConfigEvent{.Description = "late"});
  return content;
}

// The resident set's high-water mark in KiB.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmHWM:" && status >> value) return value;
    std::string rest;
    // Drops the rest of a line that is not wanted, so that the next word read is the following
    // line's label.
    std::getline(status, rest);
  }
  // Where the mark cannot be read, both measurements are -1 and their difference of 0 passes the
  // memory check.
  return -1;
}

struct ReadErrorCase {
  const char* name;
  // A function rather than finished bytes, because building the file needs the engine of the rig
  // made for that case.
  std::function<std::string(TZODAVEEngineManager&)> file;
  bool keeps_admin = false;  // The file's Admin was read before the failure.
};

TEST(ConfigReadErrors, UnreadableFileIsLoggedKeptAndReplacedByDefaults) {
  const ReadErrorCase cases[] = {
      {"wrong password",
       [](TZODAVEEngineManager& engine) {
         return FileOverBody(engine, "the other one", WriteConfigBody(ContentWithAdmin()));
       }},
      {"truncated body",
       [](TZODAVEEngineManager& engine) {
         // This content has no Admin, so whatever was read before the cut, the bootstrap
         // administrator is still needed.
         TZODAVEConfigContent content;
         content.Users.emplace("Bert", TZODAVEConfigUser{.Password = "b"});
         std::vector<uint8_t> body = WriteConfigBody(content);
         body.resize(body.size() - 9);  // Inside Bert's record.
         return FileOverBody(engine, "secret", body);
       }},
      {"a count past the body's end",
       [](TZODAVEEngineManager& engine) {
         std::vector<uint8_t> body(8, 0);
         // The first four bytes read as 2147483647 while only four more follow. Room must not be
         // reserved for such a count before it is compared with the bytes left.
         PutLittleEndian<int32_t>(body.data(), 0x7FFFFFFF);
         return FileOverBody(engine, "secret", body);
       }},
      {"inflation past the cap",
       [](TZODAVEEngineManager& engine) {
         // A run of zeros deflates to a small fraction of its length, so the file's size gives no
         // warning. The cap has to hold while the data is being inflated.
         return FileOverBody(engine, "secret", std::vector<uint8_t>(kMaxConfigBodySize + 4096, 0));
       }},
      {"version below 4.00",
       [](TZODAVEEngineManager& engine) {
         // Key and body are good here and only the version is too low. The Admin inside must not
         // be taken over, so the version has to be rejected before the users are read.
         return FileOverBody(engine, "secret", WriteConfigBody(ContentWithAdmin()), 39900);
       }},
      {"random bytes",
       [](TZODAVEEngineManager&) {
         // The fixed seed gives the same bytes on every run, so a failure can be repeated.
         std::mt19937 random(59);
         std::string bytes(4000, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         return bytes;
       }},
      {"an Admin that fails late",
       [](TZODAVEEngineManager& engine) {
         std::vector<uint8_t> body = WriteConfigBody(ContentWithAdmin());
         body.resize(body.size() - 3);  // Inside the event, after the users.
         return FileOverBody(engine, "secret", body);
       },
       /*keeps_admin=*/true},
  };
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRig rig;
    const std::string original = c.file(rig.engine);
    WriteFileBytes(rig.FileName(), original);
    // Measured after the file was built, so that the large body made for the inflation case is not
    // charged to the server.
    const long peak_before = PeakResidentKiB();

    TZODAVEServerConfiguration& config = rig.Open("secret");
    const auto entries = rig.log.OfType(leConfiguration);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Category, static_cast<uint8_t>(lcError));
    const std::string kept = rig.FileName() + ".unreadable";
    EXPECT_NE(entries[0].Text.find("Configuration file corrupted or invalid, server starting using default settings"),
              std::string::npos);
    EXPECT_NE(entries[0].Text.find(kept), std::string::npos) << entries[0].Text;
    EXPECT_LT(PeakResidentKiB() - peak_before, 256 * 1024) << "bounded memory";

    // With an empty setting this creates Admin and its password file, unless the failed read
    // already delivered an administrator.
    config.EnsureAdministrator("");
    const TZODAVEConfigContent content = config.Content();
    ASSERT_EQ(content.Users.count("Admin"), 1u);
    // The lower-case lookup finds "Admin" because the user map compares names without case.
    EXPECT_TRUE(content.Users.at("admin").Administrator);
    // Only a record that came from the file has the password "old", a bootstrap administrator gets
    // a random one.
    EXPECT_EQ(content.Users.at("Admin").Password == "old", c.keeps_admin);
    EXPECT_EQ(ReadFileBytes(rig.File("server.admin")).empty(), c.keeps_admin);
    // The file's own list held only "10.*", so after the late failure too the last entry must be
    // the default that lets clients in.
    EXPECT_EQ(content.AuthorizedAddresses.back(), "*");

    // Each of these changes writes the file and moves the previous one into the single backup.
    // Three in a row would push the original out, so it survives only under its separate name.
    for (const char* user : {"u1", "u2", "u3"}) ASSERT_TRUE(config.AddUser(user, {.UserPassword = "p"}));
    EXPECT_EQ(ReadFileBytes(kept), original) << "the unreadable file, byte for byte";
    rig.Close();
    TZODAVEServerConfiguration& again = rig.Open("secret");
    // The copy in content was taken before the three users were added, hence the 3 on top.
    // Reaching that number also proves that the replacement file can be read.
    EXPECT_EQ(again.Content().Users.size(), content.Users.size() + 3);
    // The read error is one entry and the notice about the new password file the second, which is
    // absent if Admin was kept. Opening again adds none.
    EXPECT_EQ(rig.log.OfType(leConfiguration).size(), c.keeps_admin ? 1u : 2u);
  }
}

TEST(ConfigReadErrors, TakenKeepNameGetsACounter) {
  ConfigRig rig;
  WriteFileBytes(rig.FileName(), "not a configuration");
  WriteFileBytes(rig.FileName() + ".unreadable", "an earlier one");
  // Both names are occupied at this point, so keeping the file has to move on to ".unreadable.1"
  // without overwriting the earlier copy.
  rig.Open();
  EXPECT_EQ(ReadFileBytes(rig.FileName() + ".unreadable"), "an earlier one");
  EXPECT_EQ(ReadFileBytes(rig.FileName() + ".unreadable.1"), "not a configuration");
}

TEST(ConfigReadErrors, MissingFileGivesDefaultsSilently) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open();
  EXPECT_EQ(rig.log.Count(), 0u);
  const TZODAVEConfigContent content = config.Content();
  EXPECT_EQ(content.AuthorizedAddresses, std::vector<std::string>{"*"});
  EXPECT_TRUE(content.Users.empty()) << "no built-in administrator";
  EXPECT_EQ(content.MaxConnections, 5);
  EXPECT_EQ(content.Timeout, 300);
  EXPECT_EQ(content.DeadSessionInterval, 30);
  EXPECT_EQ(content.DeadSessionExpires, 43200);
  EXPECT_EQ(content.MaxDeadSessions, 64);
  EXPECT_FALSE(content.TemporaryDirectory.empty());
  EXPECT_FALSE(config.IsDirty());
  EXPECT_TRUE(ReadFileBytes(rig.FileName()).empty()) << "nothing written before a change";
}

}  // namespace
}  // namespace orvelle::db
