/*
 * Runs the load clients on threads of their own and turns tables and logs into text that can be
 * compared. A client's thread starts a session, configures it, connects if remote, opens the
 * database and calls LoadClient::Step until its plan is done, a stop is asked for or an error is
 * raised. Each thread writes only its own entry of the run's logs, so those need no lock; progress
 * and the stop request pass through atomics. Join hands the logs over once the threads have ended.
 * The table functions work apart from a run, through a short-lived local engine.
 */
#include "db/server/tests/support/load_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/remote/remote_installer.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"
#include "db/server/tests/support/load_client.h"

namespace orvelle::db::load {
namespace {

using Clock = std::chrono::steady_clock;

TZODAVEFieldDefinition Field(uint16_t num, const std::string& name, uint8_t type, uint16_t length = 0,
                             uint8_t sub_type = 0) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = sub_type;
  field.Length = length;
  return field;
}

// Creates `table` with the fields and a unique primary index ByID on field 1, and leaves it open on `cursor`.
void CreateTable(TZODAVECursor& cursor, const char* table, std::vector<TZODAVEFieldDefinition> fields) {
  cursor.SetTableName(table);
  cursor.SetExclusive(true);
  TZODAVEIndexDefinitions indexes{};
  // The key is given by field number, so both callers must pass their ID as field 1. The index
  // slots not set here keep their value-initialized state.
  indexes[0].IndexName = "ByID";
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = 1;
  cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                     /*leave_open=*/true);
}

// A local session of an engine of its own with `folder` open as the database "Load".
class LocalFolder {
 public:
  explicit LocalFolder(const std::string& folder) {
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session_ = &engine_.StartSession();
    database_ = &session_->OpenDatabase("Load", folder, false);
  }
  // Runs during unwinding too, when an exception leaving it would end the process, so errors of
  // the reset and the close are dropped. The cursors are reset before their database closes, and
  // the session is closed before engine_, a member, is destroyed.
  ~LocalFolder() {
    try {
      database_->Reset(/*reset_cursors=*/true);
      session_->CloseDatabase(*database_);
    } catch (...) {
    }
    engine_.CloseSession(*session_);
  }
  LocalFolder(const LocalFolder&) = delete;
  LocalFolder& operator=(const LocalFolder&) = delete;

  TZODAVEDatabaseManager& database() { return *database_; }

 private:
  TZODAVEEngineManager engine_;
  TZODAVESessionManager* session_ = nullptr;    // The engine's.
  TZODAVEDatabaseManager* database_ = nullptr;  // The session's.
};

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The bytes are taken as unsigned because a negative char would index before kDigits. Byte 0xE9
  // gives 14 and 9, so "e9".
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  return text;
}

int32_t IntField(TZODAVECursor& cursor, const uint8_t* record, uint16_t field) {
  // A blank field comes back as 0, so a null and a stored 0 give the same line.
  uint8_t bytes[8] = {};
  bool blank = true;
  cursor.GetField(field, record, blank, bytes);
  return blank ? 0 : GetLittleEndian<int32_t>(bytes);
}

// The cursor's rows from its beginning as lines made by `line`.
template <typename Line>
void ReadLines(TZODAVECursor& cursor, std::vector<std::string>& lines, Line line) {
  // One buffer serves every row, so `line` must copy what it keeps. Any result but 0 from
  // GetNextRecord ends the loop.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) lines.push_back(line(record));
}

// Must run before Connect, which needs the address and encryption set here. Forced flushing
// applies to local sessions too; everything after the port check is for remote ones, so
// messages_sent stays 0 on a local target.
void Configure(TZODAVESessionManager& session, const LoadTarget& target, const LoadPlan& plan, ClientLog& log) {
  if (plan.force_flush_writes) session.SetForceBufferFlush(true);
  if (target.port == 0) return;
  if (plan.timing) {
    // Each message sent reports 0 bytes first, then its progress and its whole size.
    session.OnSend = [&log](int32_t num_bytes, uint16_t) {
      if (num_bytes == 0) ++log.messages_sent;
    };
  }
  session.SetIsRemote(true);
  if (!target.encryption_password.empty()) {
    session.SetIsEncrypted(true);
    session.SetEncryptPassword(target.encryption_password);
  }
  TZODAVERemoteConnection& connection = session.RemoteConnection();
  connection.Address = "127.0.0.1";
  connection.Port = target.port;
  connection.UserName = target.user;
  connection.Password = target.password;
  connection.Ping = false;
  connection.TimeOut = target.timeout_seconds;
}

}  // namespace

LoadRun::LoadRun(const LoadTarget& target, const LoadPlan& plan) : target_(target), plan_(plan) {
  // Sized once, before any thread exists: the clients hold references to their entries, which a
  // later resize could move. A negative client count gives no logs and so no threads.
  logs_.resize(static_cast<size_t>(std::max(plan.clients, 0)));
  if (target_.port == 0) {
    local_engine_ = std::make_unique<TZODAVEEngineManager>();
    local_engine_->Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  }
}

LoadRun::~LoadRun() {
  // Destroying a std::thread that is still joinable ends the process, and the clients use this
  // object's members, so they are waited for here.
  if (!threads_.empty() && !joined_) {
    Stop();
    Join();
  }
}

void LoadRun::Start() {
  threads_.reserve(logs_.size());
  for (int32_t c = 0; c < static_cast<int32_t>(logs_.size()); ++c) threads_.emplace_back([this, c] { RunClient(c); });
}

std::vector<ClientLog> LoadRun::Join() {
  // Joining comes before the move because the threads write logs_ without a lock. The move takes
  // the entries out, so a second call would have no logs to return.
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  joined_ = true;
  return std::move(logs_);
}

void LoadRun::RunClient(int32_t c) {
  ClientLog& log = logs_[static_cast<size_t>(c)];
  log.client = c;
  // Keeps the first error: once log.error is not 0, later ones leave it alone.
  auto note_error = [&log](uint16_t code, const std::string& text) {
    if (log.error == 0) {
      log.error = code;
      log.error_text = text;
    }
  };
  // A remote client has an engine of its own, as a client program would; local ones share this process's.
  std::unique_ptr<TZODAVEEngineManager> own_engine;
  // Null for a remote target, which is what makes the block below build the client's own engine.
  TZODAVEEngineManager* engine = local_engine_.get();
  TZODAVESessionManager* session = nullptr;
  try {
    if (engine == nullptr) {
      own_engine = std::make_unique<TZODAVEEngineManager>();
      own_engine->Initialize(TZODAVEEngineManager::kDefaultLockFileName);
      InstallRemoteClient(*own_engine);
      engine = own_engine.get();
    }
    session = &engine->StartSession();
    Configure(*session, target_, plan_, log);
    if (target_.port != 0) {
      session->Connect();
      session->Login();
    }
    TZODAVEDatabaseManager& database =
        session->OpenDatabase(target_.database, target_.port != 0 ? std::string() : target_.folder, false);
    // This inner block makes the client's destructor run before CloseDatabase, on success and on
    // error alike, since its cursors and statements belong to the database.
    try {
      LoadClient client(database, plan_, c, log);
      // The stop request is seen only between operations, so a Step under way, with its retries,
      // finishes first. A Step that raises is neither counted nor timed.
      while (!stop_.load() && log.operations_done < plan_.operations) {
        const Clock::time_point start = Clock::now();
        client.Step();
        if (plan_.timing) {
          log.latencies_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        }
        // The count passes 1 once per client, so clients_at_work_ counts clients, not operations.
        // 16 clients that each finish 40 operations leave 16 here and 640 in operations_done_.
        if (++log.operations_done == 1) clients_at_work_.fetch_add(1);
        operations_done_.fetch_add(1);
      }
    } catch (...) {
      // An error from this close is dropped so that the rethrow below passes on the one that ended
      // the client.
      try {
        session->CloseDatabase(database);
      } catch (...) {
      }
      throw;
    }
    session->CloseDatabase(database);
  } catch (const EZODAVEEngineError& e) {
    note_error(e.ErrorCode(), e.what());
  } catch (const std::exception& e) {
    // An error from outside the engine has no engine code; it needs one other than 0, which would
    // read as a client that ended normally.
    note_error(0xFFFF, e.what());
  }
  // Still null when making the engine or starting the session raised, and then there is nothing to
  // log out or close.
  if (session != nullptr) {
    if (target_.port != 0) session->Logout();
    engine->CloseSession(*session);
  }
  // The engine goes before clients_ended_ rises, so a client counted as ended no longer has one.
  own_engine.reset();
  clients_ended_.fetch_add(1);
}

void MakeLoadTables(const std::string& folder, int32_t counters) {
  LocalFolder local(folder);
  TZODAVECursor& items = TZODAVECursor::Create(local.database());
  CreateTable(items, kLoadItems,
              {Field(1, "ID", kDataTypeInteger), Field(2, "Name", kDataTypeString, kLoadNameLength),
               Field(3, "Qty", kDataTypeInteger), Field(4, "Body", kDataTypeBlob, 0, kSubTypeMemo)});
  items.Destroy();
  TZODAVECursor& totals = TZODAVECursor::Create(local.database());
  CreateTable(totals, kLoadCounters, {Field(1, "ID", kDataTypeInteger), Field(2, "Total", kDataTypeInteger)});
  std::vector<uint8_t> record(static_cast<size_t>(totals.RecordSize()), 0);
  // A count of 0 or less leaves the table empty. The one record buffer is initialized again for
  // each row.
  for (int32_t id = 1; id <= counters; ++id) {
    totals.InitRecord(record.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    totals.PutField(1, record.data(), bytes);
    PutLittleEndian<int32_t>(bytes, 0);
    totals.PutField(2, record.data(), bytes);
    totals.AppendRecord(record.data());
  }
  totals.Destroy();
}

std::vector<std::string> LoadTableLines(const std::string& folder) {
  std::vector<std::string> lines;
  LocalFolder local(folder);
  TZODAVECursor& items = TZODAVECursor::Create(local.database());
  try {
    items.SetTableName(kLoadItems);
    items.OpenCursor();
    ReadLines(items, lines, [&items](std::vector<uint8_t>& record) {
      // The 2 bytes beyond the longest name start as zero, and the name is later read up to its
      // first zero byte.
      std::vector<uint8_t> name(kLoadNameLength + 2, 0);
      bool blank = true;
      items.GetField(2, record.data(), blank, name.data());
      // The size returned decides whether there is anything to fetch: at 0 or below, GetBlob is
      // skipped and the body stays empty. FreeBlob follows in both cases.
      const int32_t size = items.OpenBlob(4, record.data(), kBlobOpenRead, false, false);
      std::string body(static_cast<size_t>(std::max(size, 0)), '\0');
      if (size > 0) items.GetBlob(4, record.data(), 0, reinterpret_cast<uint8_t*>(body.data()), size, false);
      items.FreeBlob(4, record.data(), false, false);
      std::string digest = "-";
      // An empty Body keeps "-" instead of the digest of zero bytes, so null and empty give the
      // same line.
      if (!body.empty()) {
        TMD5Digest md5;
        MD5String(body, md5);
        digest = MD5DigestToHex(md5);
        std::transform(digest.begin(), digest.end(), digest.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
      }
      return "I|" + std::to_string(IntField(items, record.data(), 1)) + "|" +
             std::string(reinterpret_cast<const char*>(name.data())) + "|" +
             std::to_string(IntField(items, record.data(), 3)) + "|" + digest;
    });
  } catch (...) {
    // The cursor is held by plain reference, so it is destroyed by hand on both paths, before
    // `local` closes the database.
    items.Destroy();
    throw;
  }
  items.Destroy();
  TZODAVECursor& totals = TZODAVECursor::Create(local.database());
  try {
    totals.SetTableName(kLoadCounters);
    totals.OpenCursor();
    ReadLines(totals, lines, [&totals](std::vector<uint8_t>& record) {
      return "C|" + std::to_string(IntField(totals, record.data(), 1)) + "|" +
             std::to_string(IntField(totals, record.data(), 2));
    });
  } catch (...) {
    totals.Destroy();
    throw;
  }
  totals.Destroy();
  // The order is that of text, not of numbers: counter lines come before item lines, and "C|10|0"
  // before "C|2|0". It makes the result independent of the order in which the rows were read.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string EndedClientsText(const std::vector<ClientLog>& logs) {
  std::string text;
  for (const ClientLog& log : logs) {
    // Clients without an error add nothing, so an empty result means that no client was ended by
    // one.
    if (log.error == 0) continue;
    text += "client " + std::to_string(log.client) + " after " + std::to_string(log.operations_done) +
            " operations: " + std::to_string(log.error) + " " + log.error_text + "\n";
  }
  return text;
}

std::string LoadLogText(const std::vector<ClientLog>& logs, bool with_unknown) {
  std::string text;
  // An insert of ID 2000000, Name "ab", Qty 5 and Body "Hi" becomes "I|2000000|ab|5|4869". Hex
  // keeps line breaks and bars in a Body from splitting the line; an empty Body leaves nothing
  // after the last bar. For a counter, qty is the amount added, not the resulting Total.
  auto write = [&text](const Commit& commit) {
    for (const Change& change : commit.changes) {
      switch (change.kind) {
        case ChangeKind::kInsert:
        case ChangeKind::kUpdate:
          text += change.kind == ChangeKind::kInsert ? "I|" : "U|";
          text += std::to_string(change.id) + "|" + change.name + "|" + std::to_string(change.qty) + "|" +
                  Hex(change.body) + "\n";
          break;
        case ChangeKind::kDelete: text += "D|" + std::to_string(change.id) + "\n"; break;
        case ChangeKind::kCount: text += "C|" + std::to_string(change.id) + "|" + std::to_string(change.qty) + "\n"; break;
      }
    }
  };
  for (const ClientLog& log : logs) {
    for (const Commit& commit : log.committed) write(commit);
    if (with_unknown && log.unknown) write(*log.unknown);
  }
  return text;
}

}  // namespace orvelle::db::load
