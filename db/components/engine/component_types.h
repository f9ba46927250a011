// The enumerations, sets and records that the engine, session, database and query components publish, and the
// signatures of the engine component's events.
//
// The database server stores and sends the enumerations as their ordinals, so the order of every value list is
// fixed. TLogRecord is the engine's log record (its byte form: log_record_layout.h); TTraceRecord is the session
// manager's trace record (its byte form: trace_record_layout.h).
//
// Every event of the engine component receives the engine instance as Sender. Events are std::function values; an
// empty one is "not assigned". 8-bit texts are UTF-8 std::string.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/events/log_record.h"
#include "platform/data/enum_set.h"
#include "platform/data/update_types.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

namespace orvelle::db {

class TZODAVESession;
class TZODAVEDatabase;
class TZODAVEParams;
// The record object of the components (record_dataset.h); the engine's cached record of the same name is another
// class, so the component one lives in the namespace of its unit.
namespace zodavetb {
class TZODAVERecord;
}

// --- Enumerations ---

enum class TEngineType : uint8_t { etClient, etServer };
using enum TEngineType;

enum class TSessionType : uint8_t { stLocal, stRemote };
using enum TSessionType;

enum class TLockProtocol : uint8_t { lpPessimistic, lpOptimistic };
using enum TLockProtocol;

enum class TDatabaseRight : uint8_t {
  drRead, drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename, drMaintain, drBackup, drRestore
};
using enum TDatabaseRight;
using TDatabaseRights = data::EnumSet<TDatabaseRight>;
inline constexpr int kDatabaseRightCount = 11;

enum class TProcedureRight : uint8_t { prExecute };
using enum TProcedureRight;
using TProcedureRights = data::EnumSet<TProcedureRight>;
inline constexpr int kProcedureRightCount = 1;

enum class TEventRunType : uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly, rtMinute };
using enum TEventRunType;

enum class TEventDayOfMonth : uint8_t {
  md1st, md2nd, md3rd, md4th, md5th, md6th, md7th, md8th, md9th, md10th, md11th, md12th, md13th, md14th, md15th,
  md16th, md17th, md18th, md19th, md20th, md21st, md22nd, md23rd, md24th, md25th, md26th, md27th, md28th, md29th,
  md30th, md31st, mdFirstDayOfWeek, mdSecondDayOfWeek, mdThirdDayOfWeek, mdFourthDayOfWeek, mdLastDayOfWeek
};
using enum TEventDayOfMonth;

enum class TEventDayOfWeek : uint8_t { wdSunday, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday };
using enum TEventDayOfWeek;

// One flag per weekday (Sunday first) and per month (January first); passed to the server unchanged.
using TEventDays = std::array<bool, 7>;
using TEventMonths = std::array<bool, 12>;

// TLogCategory and TLogEventType: the engine's (db/engine/events/log_record.h).

enum class TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };
using enum TTraceEventType;

enum class TSQLStatementType : uint8_t {
  stUnknown, stSelect, stInsert, stUpdate, stDelete, stCreateTable, stCreateIndex, stAlterTable, stEmptyTable,
  stOptimizeTable, stExportTable, stImportTable, stVerifyTable, stRepairTable, stUpgradeTable, stDropIndex,
  stDropTable, stRenameTable, stStartTransaction, stRollbackTransaction, stCommitTransaction, stBackup, stRestore
};
using enum TSQLStatementType;

// --- Records ---

// One entry of the database server's log: the engine's record (Category and EventType hold TLogCategory and
// TLogEventType ordinals).
using TLogRecord = TZODAVELogRecord;

// One event of a remote session's connection, as the session manager reports it to a trace handler.
struct TTraceRecord {
  double DateTime = 0;                             // When it happened.
  TTraceEventType EventType = teConnect;
  uint32_t ElapsedTime = 0;                        // Milliseconds the request took.
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;                   // Compression level 0..9.
  std::string RemoteHost{};                        // At most 255 bytes each in the byte form.
  std::string RemoteAddress{};
  int32_t RemotePort = 0;
  std::string RemoteService{};
  std::string RemoteUser{};
  uint16_t RemoteRequestID = 0;
  std::string RemoteRequestName{};
  uint32_t RemoteRequestSize = 0;
  uint16_t RemoteReplyResultID = 0;
  std::string RemoteReplyResultName{};
  uint32_t RemoteReplySize = 0;
};

// --- Event signatures ---

using TEngineNotifyEvent = std::function<void(rtl::Object* Sender)>;

// Cipher events: OnCryptoInit makes the context (OutData: the context bytes and their size) that the other three
// receive; blocks are 8 bytes, enciphered in place.
using TCryptoInitEvent =
    std::function<void(rtl::Object* Sender, const void* Key, uint32_t KeyLen, TZODAVECipherData& OutData)>;
using TEncryptBlockEvent = std::function<void(rtl::Object* Sender, TZODAVECipherData& Data, uint8_t* BlockBuffer)>;
using TDecryptBlockEvent = std::function<void(rtl::Object* Sender, TZODAVECipherData& Data, uint8_t* BlockBuffer)>;
using TCryptoResetEvent = std::function<void(rtl::Object* Sender, TZODAVECipherData& Data)>;

// Compression events: OutBuffer receives the output (OutBytes is its size).
using TCompressEvent = std::function<void(rtl::Object* Sender, const void* InBuffer, uint32_t InBytes, uint8_t Level,
                                          std::vector<uint8_t>& OutBuffer)>;
using TDecompressEvent = std::function<void(rtl::Object* Sender, const void* InBuffer, uint32_t InBytes,
                                            std::vector<uint8_t>& OutBuffer)>;

using TTextIndexFilterEvent = std::function<void(rtl::Object* Sender, const std::string& TableName,
                                                 const std::string& FieldName, std::string& TextToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(rtl::Object* Sender, const std::string& TableName, const std::string& FieldName,
                       const std::string& TextIndexToken, bool& Include)>;

// Result is Null on entry.
using TCustomFunctionEvent = std::function<void(rtl::Object* Sender, const std::string& FunctionName,
                                                TZODAVEParams& FunctionParams, rtl::Variant& Result)>;

using TTriggerEvent = std::function<void(rtl::Object* Sender, TZODAVESession* TriggerSession,
                                         TZODAVEDatabase* TriggerDatabase, const std::string& TableName,
                                         zodavetb::TZODAVERecord* CurrentRecord)>;
using TErrorEvent = std::function<void(rtl::Object* Sender, TZODAVESession* ErrorSession,
                                       TZODAVEDatabase* ErrorDatabase, const std::string& TableName,
                                       zodavetb::TZODAVERecord* CurrentRecord, const std::exception& E,
                                       data::TDataAction& Action)>;
using TRecordLockTriggerEvent =
    std::function<void(rtl::Object* Sender, TZODAVESession* TriggerSession, TZODAVEDatabase* TriggerDatabase,
                       const std::string& TableName, int32_t RecordNumber)>;
// Tables: the tables of a restricted transaction; null when it covers the whole database.
using TStartTransactionTriggerEvent =
    std::function<void(rtl::Object* Sender, TZODAVESession* TriggerSession, TZODAVEDatabase* TriggerDatabase,
                       const rtl::StringList* Tables)>;
using TEndTransactionTriggerEvent =
    std::function<void(rtl::Object* Sender, TZODAVESession* TriggerSession, TZODAVEDatabase* TriggerDatabase)>;
using TSQLTriggerEvent = std::function<void(rtl::Object* Sender, TZODAVESession* TriggerSession,
                                            TZODAVEDatabase* TriggerDatabase, TSQLStatementType StatementType,
                                            const std::string& SQL, double ExecutionTime, int32_t RowsAffected)>;

using TServerLogEventEvent = std::function<void(rtl::Object* Sender, const TLogRecord& LogRecord)>;
using TServerLogCountEvent = std::function<void(rtl::Object* Sender, int32_t& LogCount)>;
using TServerLogRecordEvent = std::function<void(rtl::Object* Sender, int32_t Number, TLogRecord& LogRecord)>;
// UserData: the connection's own object, owned by the server session once set.
using TServerConnectEvent = std::function<void(rtl::Object* Sender, bool IsEncrypted, const std::string& ConnectAddress,
                                               std::unique_ptr<rtl::Object>& UserData)>;
using TServerReconnectEvent = std::function<void(rtl::Object* Sender, bool IsEncrypted,
                                                 const std::string& ConnectAddress, rtl::Object* UserData)>;
using TServerLoginEvent =
    std::function<void(rtl::Object* Sender, const std::string& UserName, rtl::Object* UserData)>;
// May free the connection's object (reset UserData).
using TServerLogoutEvent = std::function<void(rtl::Object* Sender, std::unique_ptr<rtl::Object>& UserData)>;
using TServerDisconnectEvent =
    std::function<void(rtl::Object* Sender, rtl::Object* UserData, const std::string& LastConnectAddress)>;
using TServerScheduledEventEvent =
    std::function<void(rtl::Object* Sender, const std::string& EventName, bool& Completed)>;
using TServerProcedureEvent =
    std::function<void(rtl::Object* Sender, TZODAVESession* ServerSession, const std::string& ProcedureName)>;

}  // namespace orvelle::db
