// TZODAVEEngine: the component through which programs reach the process's engine instance (engine_instance.h).
//
// It stores nothing of its own but two streaming flags and, while it sits in a form designer, a copy of the custom
// functions: every property, event and service forwards to the instance, so all engine components show the same
// settings. The first engine component made creates the instance; the last one freed frees it (the unit globals,
// unit_globals.h, make the first one at initialisation and free it at finalisation).
//
// Loading (Component::BeginLoading .. EndLoading): setting Active stores the value and sets the engine inactive;
// Loaded applies the stored value. Designing: an engine component placed in a designer (made with a designing
// owner) while the unit's own engine component is the only other one sets the engine inactive and resets the
// instance to its defaults; every designing engine component reads and assigns a Functions copy of its own.
//
// Thread safety: one thread uses a component; the instance guards what it shares (engine_instance.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "db/components/engine/component_types.h"
#include "db/components/engine/engine_instance.h"
#include "platform/rtl/component.h"

namespace orvelle::db {

// Getters read the instance at the moment of the call and keep no cached value. A setting changed
// through another component is therefore visible here at once, but no notification reaches this
// component.
class TZODAVEEngine : public rtl::Component {
 public:
  // The second entry links to the parent's record, which gives the runtime a chain from this class
  // up to rtl::Component.
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEEngine", &rtl::Component::kClassInfo, nullptr};
  // Virtual, so a call through a Component reference still yields the record of the actual class.
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // Creates the instance when none exists (see the top). REQUIRES: with an owner, allocated with new.
  explicit TZODAVEEngine(rtl::Component* owner = nullptr);
  // The last engine component frees the instance (the unit's instance is cleared even if that raises).
  ~TZODAVEEngine() override;

  // The process's engine instance. REQUIRES: an engine component exists (this one does).
  TZODAVEEngineInstance& Instance() const;

  // --- State ---
  bool Active() const { return Instance().Active(); }
  // While loading: stored for Loaded, and the engine set inactive.
  void SetActive(bool value);
  // Active is written to a form resource only while this is True.
  bool StoreActive() const { return store_active_; }
  // Concerns form saving only; it changes neither the running engine nor the value that SetActive
  // stores while loading.
  void SetStoreActive(bool value) { store_active_ = value; }
  // The number of engine components of the process.
  static int32_t ComponentCount();

  // --- Settings ---
  std::string EngineVersion() const { return Instance().EngineVersion(); }
  // Writing the version is ignored.
  void SetEngineVersion(std::string_view /*value*/) {}
  TEngineType EngineType() const { return Instance().EngineType(); }
  // Forwarded at once even while a form loads; of the settings here only Active is held back.
  // Settings read from a form after Active thus still reach an engine that is not active, whatever
  // order the form lists them in.
  void SetEngineType(TEngineType value) { Instance().SetEngineType(value); }
  // Returned by reference, without a copy. Take a copy before a call that changes the signature or
  // frees the last engine component.
  const std::string& EngineSignature() const { return Instance().EngineSignature(); }
  // The view is passed on as it is, so the caller's text has to stay alive until the call returns.
  // The same holds for the other text setters.
  void SetEngineSignature(std::string_view value) { Instance().SetEngineSignature(value); }
  bool FilterRecordCounts() const { return Instance().FilterRecordCounts(); }
  // To change this for one task only, read the old value first and put it back afterwards, also
  // when an exception leaves the task.
  void SetFilterRecordCounts(bool value) { Instance().SetFilterRecordCounts(value); }
  const std::string& LockFileName() const { return Instance().LockFileName(); }
  void SetLockFileName(std::string_view value) { Instance().SetLockFileName(value); }
  uint32_t MaxTableDataBufferSize() const { return Instance().MaxTableDataBufferSize(); }
  // The parameter is unsigned: an int argument of -1 is converted on the way in and arrives as
  // 4294967295, not as a negative number.
  void SetMaxTableDataBufferSize(uint32_t value) { Instance().SetMaxTableDataBufferSize(value); }
  uint32_t MaxTableDataBufferCount() const { return Instance().MaxTableDataBufferCount(); }
  // Size and count are set by separate calls, so between the two the instance holds the new size
  // together with the old count. The index and BLOB pairs below work the same way.
  void SetMaxTableDataBufferCount(uint32_t value) { Instance().SetMaxTableDataBufferCount(value); }
  uint32_t MaxTableIndexBufferSize() const { return Instance().MaxTableIndexBufferSize(); }
  // Index buffers have limits of their own; changing the data buffer limits does not carry over to
  // them through this class.
  void SetMaxTableIndexBufferSize(uint32_t value) { Instance().SetMaxTableIndexBufferSize(value); }
  uint32_t MaxTableIndexBufferCount() const { return Instance().MaxTableIndexBufferCount(); }
  void SetMaxTableIndexBufferCount(uint32_t value) { Instance().SetMaxTableIndexBufferCount(value); }
  uint32_t MaxTableBlobBufferSize() const { return Instance().MaxTableBlobBufferSize(); }
  // The third pair, for BLOB buffers. A program that tunes memory use as a whole has to set all
  // three pairs.
  void SetMaxTableBlobBufferSize(uint32_t value) { Instance().SetMaxTableBlobBufferSize(value); }
  uint32_t MaxTableBlobBufferCount() const { return Instance().MaxTableBlobBufferCount(); }
  void SetMaxTableBlobBufferCount(uint32_t value) { Instance().SetMaxTableBlobBufferCount(value); }
  const std::string& TableDataExtension() const { return Instance().TableDataExtension(); }
  // No check is made in this forward. An empty extension has its own error text,
  // kEmptyExtensionText in component_messages.h, so be ready for the assignment to raise.
  void SetTableDataExtension(std::string_view value) { Instance().SetTableDataExtension(value); }
  const std::string& TableIndexExtension() const { return Instance().TableIndexExtension(); }
  // Data, index and BLOB files each have their own extension, and the same three appear again for
  // backup, upgrade and temporary files: 3 kinds in 4 roles make 12 settings.
  void SetTableIndexExtension(std::string_view value) { Instance().SetTableIndexExtension(value); }
  const std::string& TableBlobExtension() const { return Instance().TableBlobExtension(); }
  void SetTableBlobExtension(std::string_view value) { Instance().SetTableBlobExtension(value); }
  const std::string& TableDataBackupExtension() const { return Instance().TableDataBackupExtension(); }
  // Changing the live data extension above does not touch this one. A program that renames its
  // file extensions has to set the backup names separately.
  void SetTableDataBackupExtension(std::string_view value) { Instance().SetTableDataBackupExtension(value); }
  const std::string& TableIndexBackupExtension() const { return Instance().TableIndexBackupExtension(); }
  void SetTableIndexBackupExtension(std::string_view value) { Instance().SetTableIndexBackupExtension(value); }
  const std::string& TableBlobBackupExtension() const { return Instance().TableBlobBackupExtension(); }
  void SetTableBlobBackupExtension(std::string_view value) { Instance().SetTableBlobBackupExtension(value); }
  const std::string& TableDataUpgradeExtension() const { return Instance().TableDataUpgradeExtension(); }
  // Separate from the backup extension, so the two roles can be told apart on disk as long as they
  // are given different values.
  void SetTableDataUpgradeExtension(std::string_view value) { Instance().SetTableDataUpgradeExtension(value); }
  const std::string& TableIndexUpgradeExtension() const { return Instance().TableIndexUpgradeExtension(); }
  void SetTableIndexUpgradeExtension(std::string_view value) { Instance().SetTableIndexUpgradeExtension(value); }
  const std::string& TableBlobUpgradeExtension() const { return Instance().TableBlobUpgradeExtension(); }
  void SetTableBlobUpgradeExtension(std::string_view value) { Instance().SetTableBlobUpgradeExtension(value); }
  const std::string& TableDataTempExtension() const { return Instance().TableDataTempExtension(); }
  // Names the extension only; whether temporary tables go into the database is the separate switch
  // CreateTempTablesInDatabase.
  void SetTableDataTempExtension(std::string_view value) { Instance().SetTableDataTempExtension(value); }
  const std::string& TableIndexTempExtension() const { return Instance().TableIndexTempExtension(); }
  void SetTableIndexTempExtension(std::string_view value) { Instance().SetTableIndexTempExtension(value); }
  const std::string& TableBlobTempExtension() const { return Instance().TableBlobTempExtension(); }
  void SetTableBlobTempExtension(std::string_view value) { Instance().SetTableBlobTempExtension(value); }
  bool CreateTempTablesInDatabase() const { return Instance().CreateTempTablesInDatabase(); }
  void SetCreateTempTablesInDatabase(bool value) { Instance().SetCreateTempTablesInDatabase(value); }
  uint8_t TableFilterIndexThreshhold() const { return Instance().TableFilterIndexThreshhold(); }
  // Only 0 to 255 fit the parameter. A larger number is cut before the instance sees it: 256
  // arrives as 0 and 300 as 44.
  void SetTableFilterIndexThreshhold(uint8_t value) { Instance().SetTableFilterIndexThreshhold(value); }
  uint16_t TableReadLockTimeout() const { return Instance().TableReadLockTimeout(); }
  // The 16-bit parameter holds at most 65535; 70000 would arrive as 4464. Check computed values
  // before passing them.
  void SetTableReadLockTimeout(uint16_t value) { Instance().SetTableReadLockTimeout(value); }
  uint16_t TableWriteLockTimeout() const { return Instance().TableWriteLockTimeout(); }
  // Read, write and transaction locks wait under three independent timeouts, so lengthening one
  // does not lengthen the others.
  void SetTableWriteLockTimeout(uint16_t value) { Instance().SetTableWriteLockTimeout(value); }
  uint16_t TableTransLockTimeout() const { return Instance().TableTransLockTimeout(); }
  void SetTableTransLockTimeout(uint16_t value) { Instance().SetTableTransLockTimeout(value); }
  uint16_t TableMaxReadLockCount() const { return Instance().TableMaxReadLockCount(); }
  // Limits a count, not a time, although it sits with the lock timeouts and shares their 16-bit
  // type; the compiler will not notice if the two are mixed up.
  void SetTableMaxReadLockCount(uint16_t value) { Instance().SetTableMaxReadLockCount(value); }
  const std::string& ServerName() const { return Instance().ServerName(); }
  void SetServerName(std::string_view value) { Instance().SetServerName(value); }
  const std::string& ServerDescription() const { return Instance().ServerDescription(); }
  void SetServerDescription(std::string_view value) { Instance().SetServerDescription(value); }
  const std::string& ServerMainAddress() const { return Instance().ServerMainAddress(); }
  // The address and the port are set by separate calls. Set both before StartMainServer so that
  // the server does not start with a half-changed pair.
  void SetServerMainAddress(std::string_view value) { Instance().SetServerMainAddress(value); }
  int32_t ServerMainPort() const { return Instance().ServerMainPort(); }
  // The type is wider than a TCP port, which ends at 65535. The number is passed on unchanged, so
  // its range is for the instance to judge.
  void SetServerMainPort(int32_t value) { Instance().SetServerMainPort(value); }
  int32_t ServerMainThreadCacheSize() const { return Instance().ServerMainThreadCacheSize(); }
  void SetServerMainThreadCacheSize(int32_t value) { Instance().SetServerMainThreadCacheSize(value); }
  const std::string& ServerAdminAddress() const { return Instance().ServerAdminAddress(); }
  // The administration server has its own address, port and thread cache size. Nothing set for the
  // main server is copied to it here.
  void SetServerAdminAddress(std::string_view value) { Instance().SetServerAdminAddress(value); }
  int32_t ServerAdminPort() const { return Instance().ServerAdminPort(); }
  // Both servers listen in the same process, so on the same address they need different ports.
  void SetServerAdminPort(int32_t value) { Instance().SetServerAdminPort(value); }
  int32_t ServerAdminThreadCacheSize() const { return Instance().ServerAdminThreadCacheSize(); }
  void SetServerAdminThreadCacheSize(int32_t value) { Instance().SetServerAdminThreadCacheSize(value); }
  bool ServerEncryptedOnly() const { return Instance().ServerEncryptedOnly(); }
  // A single switch with no main or administration variant, unlike the addresses and ports above.
  void SetServerEncryptedOnly(bool value) { Instance().SetServerEncryptedOnly(value); }
  const std::string& ServerEncryptionPassword() const { return Instance().ServerEncryptionPassword(); }
  // A different setting from the configuration and administration passwords below. All three have
  // the same type, so passing one to the wrong setter compiles without complaint.
  void SetServerEncryptionPassword(std::string_view value) { Instance().SetServerEncryptionPassword(value); }
  const std::string& ServerConfigFileName() const { return Instance().ServerConfigFileName(); }
  // The file name and its password are two calls. When moving to another configuration file with
  // another password, change both before the configuration is used again.
  void SetServerConfigFileName(std::string_view value) { Instance().SetServerConfigFileName(value); }
  const std::string& ServerConfigPassword() const { return Instance().ServerConfigPassword(); }
  void SetServerConfigPassword(std::string_view value) { Instance().SetServerConfigPassword(value); }
  const std::string& ServerAdminPassword() const { return Instance().ServerAdminPassword(); }
  void SetServerAdminPassword(std::string_view value) { Instance().SetServerAdminPassword(value); }
  int32_t ServerMaxMessageSize() const { return Instance().ServerMaxMessageSize(); }
  // A signed 32-bit number, so the largest value that can be passed is 2147483647.
  void SetServerMaxMessageSize(int32_t value) { Instance().SetServerMaxMessageSize(value); }
  int32_t ServerMaxWorkers() const { return Instance().ServerMaxWorkers(); }
  void SetServerMaxWorkers(int32_t value) { Instance().SetServerMaxWorkers(value); }
  int32_t ServerLoginTimeout() const { return Instance().ServerLoginTimeout(); }
  // The timeout, the failure count and the throttle window are three separate settings; changing
  // one leaves the other two as they were.
  void SetServerLoginTimeout(int32_t value) { Instance().SetServerLoginTimeout(value); }
  int32_t ServerLoginFailures() const { return Instance().ServerLoginFailures(); }
  void SetServerLoginFailures(int32_t value) { Instance().SetServerLoginFailures(value); }
  int32_t ServerLoginThrottleWindow() const { return Instance().ServerLoginThrottleWindow(); }
  void SetServerLoginThrottleWindow(int32_t value) { Instance().SetServerLoginThrottleWindow(value); }
  // Looping over the result copies nothing, but replacing the list inside the loop can invalidate
  // its iterators; copy the vector first in that case.
  const std::vector<std::string>& ServerFileFolders() const { return Instance().ServerFileFolders(); }
  // Taken by value and moved on, so a caller passing a temporary or std::move avoids copying the
  // strings. The class offers no call for a single folder: read the list, change it and pass it
  // back whole.
  void SetServerFileFolders(std::vector<std::string> value) { Instance().SetServerFileFolders(std::move(value)); }

  // --- Custom functions: the instance's, or the designer's copy ---
  TZODAVEFunctions& Functions() const;
  // Functions() above gives a modifiable reference, so one entry can be edited in place. This
  // setter is for handing over a whole collection.
  void SetFunctions(const TZODAVEFunctions& value);

  // --- Events: kept by the instance; handlers receive the instance as Sender ---
  TCryptoInitEvent OnCryptoInit() const { return Instance().OnCryptoInit(); }
  // Handlers are taken by value and moved on. The event getters return copies, so a handler
  // fetched earlier stays callable after the event is reassigned, but objects it captured by
  // reference must still be alive.
  void SetOnCryptoInit(TCryptoInitEvent handler) { Instance().SetOnCryptoInit(std::move(handler)); }
  TEncryptBlockEvent OnEncryptBlock() const { return Instance().OnEncryptBlock(); }
  // The encrypt, decrypt and reset handlers receive the context that the init handler made.
  // Replace all four together, or one handler will read a context laid out by another's partner.
  void SetOnEncryptBlock(TEncryptBlockEvent handler) { Instance().SetOnEncryptBlock(std::move(handler)); }
  TDecryptBlockEvent OnDecryptBlock() const { return Instance().OnDecryptBlock(); }
  // Has to undo the encrypt handler exactly, block for block; data enciphered under an earlier
  // pair of handlers cannot be read with a new one.
  void SetOnDecryptBlock(TDecryptBlockEvent handler) { Instance().SetOnDecryptBlock(std::move(handler)); }
  TCryptoResetEvent OnCryptoReset() const { return Instance().OnCryptoReset(); }
  void SetOnCryptoReset(TCryptoResetEvent handler) { Instance().SetOnCryptoReset(std::move(handler)); }
  TCompressEvent OnCompress() const { return Instance().OnCompress(); }
  // The handler is given a compression level, but the decompression handler is not. Whatever is
  // needed to unpack must therefore be found in the packed bytes themselves.
  void SetOnCompress(TCompressEvent handler) { Instance().SetOnCompress(std::move(handler)); }
  TDecompressEvent OnDecompress() const { return Instance().OnDecompress(); }
  void SetOnDecompress(TDecompressEvent handler) { Instance().SetOnDecompress(std::move(handler)); }
  TTextIndexFilterEvent OnTextIndexFilter() const { return Instance().OnTextIndexFilter(); }
  // The handler receives TextToIndex by modifiable reference and edits it in place; leaving it
  // alone means the text is indexed as it came.
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler) { Instance().SetOnTextIndexFilter(std::move(handler)); }
  TTextIndexTokenFilterEvent OnTextIndexTokenFilter() const { return Instance().OnTextIndexTokenFilter(); }
  // Works on single tokens: the token is const, and the handler answers only through Include. To
  // alter text instead of dropping words, use OnTextIndexFilter.
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
    Instance().SetOnTextIndexTokenFilter(std::move(handler));
  }
  TCustomFunctionEvent OnCustomFunction() const { return Instance().OnCustomFunction(); }
  // One handler serves all custom functions and has to branch on FunctionName. Because Result is
  // Null on entry, a name it does not recognise yields Null if it simply returns.
  void SetOnCustomFunction(TCustomFunctionEvent handler) { Instance().SetOnCustomFunction(std::move(handler)); }
  TTriggerEvent BeforeInsertTrigger() const { return Instance().BeforeInsertTrigger(); }
  // There is one slot per trigger, so a second handler replaces the first. To keep both, fetch the
  // current handler with the getter and call it from the new one, after testing that it is not
  // empty.
  void SetBeforeInsertTrigger(TTriggerEvent handler) { Instance().SetBeforeInsertTrigger(std::move(handler)); }
  TTriggerEvent AfterInsertTrigger() const { return Instance().AfterInsertTrigger(); }
  // Has the same signature as the before trigger. A function used for both cannot tell from its
  // arguments which of them called it.
  void SetAfterInsertTrigger(TTriggerEvent handler) { Instance().SetAfterInsertTrigger(std::move(handler)); }
  TTriggerEvent BeforeUpdateTrigger() const { return Instance().BeforeUpdateTrigger(); }
  // The slot covers all tables of all databases; a handler meant for one table has to compare
  // TableName and, where names repeat, TriggerDatabase.
  void SetBeforeUpdateTrigger(TTriggerEvent handler) { Instance().SetBeforeUpdateTrigger(std::move(handler)); }
  TTriggerEvent AfterUpdateTrigger() const { return Instance().AfterUpdateTrigger(); }
  void SetAfterUpdateTrigger(TTriggerEvent handler) { Instance().SetAfterUpdateTrigger(std::move(handler)); }
  TTriggerEvent BeforeDeleteTrigger() const { return Instance().BeforeDeleteTrigger(); }
  // Insert, update and delete have separate slots. A rule that must hold for every change to a
  // table needs a handler in each of them.
  void SetBeforeDeleteTrigger(TTriggerEvent handler) { Instance().SetBeforeDeleteTrigger(std::move(handler)); }
  TTriggerEvent AfterDeleteTrigger() const { return Instance().AfterDeleteTrigger(); }
  void SetAfterDeleteTrigger(TTriggerEvent handler) { Instance().SetAfterDeleteTrigger(std::move(handler)); }
  TErrorEvent OnInsertError() const { return Instance().OnInsertError(); }
  // Besides the record, the handler gets the exception and a modifiable Action. It states through
  // Action how the failed operation goes on, so returning without touching it keeps the preset
  // choice.
  void SetOnInsertError(TErrorEvent handler) { Instance().SetOnInsertError(std::move(handler)); }
  TErrorEvent OnUpdateError() const { return Instance().OnUpdateError(); }
  void SetOnUpdateError(TErrorEvent handler) { Instance().SetOnUpdateError(std::move(handler)); }
  TErrorEvent OnDeleteError() const { return Instance().OnDeleteError(); }
  void SetOnDeleteError(TErrorEvent handler) { Instance().SetOnDeleteError(std::move(handler)); }
  TRecordLockTriggerEvent RecordLockTrigger() const { return Instance().RecordLockTrigger(); }
  // Only a record number identifies the row; no record object is passed, so field values are not
  // available from the arguments.
  void SetRecordLockTrigger(TRecordLockTriggerEvent handler) { Instance().SetRecordLockTrigger(std::move(handler)); }
  TRecordLockTriggerEvent RecordUnlockTrigger() const { return Instance().RecordUnlockTrigger(); }
  // Shares its type with the lock trigger. Wrap a common function in two lambdas if it has to know
  // whether a record was locked or unlocked.
  void SetRecordUnlockTrigger(TRecordLockTriggerEvent handler) {
    Instance().SetRecordUnlockTrigger(std::move(handler));
  }
  TStartTransactionTriggerEvent StartTransactionTrigger() const { return Instance().StartTransactionTrigger(); }
  // Test Tables before walking through it: null stands for a transaction on the whole database,
  // not for an empty list.
  void SetStartTransactionTrigger(TStartTransactionTriggerEvent handler) {
    Instance().SetStartTransactionTrigger(std::move(handler));
  }
  TEndTransactionTriggerEvent CommitTrigger() const { return Instance().CommitTrigger(); }
  // Commit and rollback handlers are not given the table list. One that needs it has to remember
  // it from the start trigger, keyed by session and database.
  void SetCommitTrigger(TEndTransactionTriggerEvent handler) { Instance().SetCommitTrigger(std::move(handler)); }
  TEndTransactionTriggerEvent RollbackTrigger() const { return Instance().RollbackTrigger(); }
  // Set this along with the commit trigger when the start trigger records something; otherwise a
  // rolled-back transaction leaves its entry behind.
  void SetRollbackTrigger(TEndTransactionTriggerEvent handler) { Instance().SetRollbackTrigger(std::move(handler)); }
  TSQLTriggerEvent SQLTrigger() const { return Instance().SQLTrigger(); }
  // The arguments include the execution time and the rows affected, figures that are known only
  // once the statement has run.
  void SetSQLTrigger(TSQLTriggerEvent handler) { Instance().SetSQLTrigger(std::move(handler)); }
  TEngineNotifyEvent OnServerStart() const { return Instance().OnServerStart(); }
  void SetOnServerStart(TEngineNotifyEvent handler) { Instance().SetOnServerStart(std::move(handler)); }
  TEngineNotifyEvent OnServerStop() const { return Instance().OnServerStop(); }
  void SetOnServerStop(TEngineNotifyEvent handler) { Instance().SetOnServerStop(std::move(handler)); }
  TServerLogEventEvent OnServerLogEvent() const { return Instance().OnServerLogEvent(); }
  // The three log handlers belong together: this one takes a record in, the next two report the
  // count and hand a record out by number. Point them at the same store, or the count and the
  // numbers will not match.
  void SetOnServerLogEvent(TServerLogEventEvent handler) { Instance().SetOnServerLogEvent(std::move(handler)); }
  TServerLogCountEvent OnServerLogCount() const { return Instance().OnServerLogCount(); }
  // The handler answers through its LogCount reference and returns nothing.
  void SetOnServerLogCount(TServerLogCountEvent handler) { Instance().SetOnServerLogCount(std::move(handler)); }
  TServerLogRecordEvent OnServerLogRecord() const { return Instance().OnServerLogRecord(); }
  // The handler fills the LogRecord it is given. Its Number has to mean the same position as in
  // the store that OnServerLogCount counts.
  void SetOnServerLogRecord(TServerLogRecordEvent handler) { Instance().SetOnServerLogRecord(std::move(handler)); }
  TServerConnectEvent OnServerConnect() const { return Instance().OnServerConnect(); }
  // The place to attach an object to a connection: the handler puts it into the UserData
  // unique_ptr, and from then on must not delete it itself.
  void SetOnServerConnect(TServerConnectEvent handler) { Instance().SetOnServerConnect(std::move(handler)); }
  TServerReconnectEvent OnServerReconnect() const { return Instance().OnServerReconnect(); }
  // Here UserData is a plain pointer without ownership. The handler may use the object but not
  // free it, and has to expect null if none was attached.
  void SetOnServerReconnect(TServerReconnectEvent handler) { Instance().SetOnServerReconnect(std::move(handler)); }
  TServerLoginEvent OnServerLogin() const { return Instance().OnServerLogin(); }
  void SetOnServerLogin(TServerLoginEvent handler) { Instance().SetOnServerLogin(std::move(handler)); }
  TServerLogoutEvent OnServerLogout() const { return Instance().OnServerLogout(); }
  // Gets the owning pointer again and may reset it. Handlers that run afterwards for the same
  // connection must therefore test UserData before using it.
  void SetOnServerLogout(TServerLogoutEvent handler) { Instance().SetOnServerLogout(std::move(handler)); }
  TServerDisconnectEvent OnServerDisconnect() const { return Instance().OnServerDisconnect(); }
  // Passes the address as LastConnectAddress, so the handler can name the client without having
  // stored it at connect time.
  void SetOnServerDisconnect(TServerDisconnectEvent handler) { Instance().SetOnServerDisconnect(std::move(handler)); }
  TServerScheduledEventEvent OnServerScheduledEvent() const { return Instance().OnServerScheduledEvent(); }
  // The handler reports through Completed whether the event's work is finished; set it explicitly
  // on each path instead of relying on the value it arrives with.
  void SetOnServerScheduledEvent(TServerScheduledEventEvent handler) {
    Instance().SetOnServerScheduledEvent(std::move(handler));
  }
  TServerProcedureEvent OnServerProcedure() const { return Instance().OnServerProcedure(); }
  // One handler runs all server procedures and chooses the work by ProcedureName. Names registered
  // with AddServerProcedure have to match the ones it compares against.
  void SetOnServerProcedure(TServerProcedureEvent handler) { Instance().SetOnServerProcedure(std::move(handler)); }
  TEngineNotifyEvent OnStartup() const { return Instance().OnStartup(); }
  // A handler assigned while a form loads is already in place when Loaded applies Active, so the
  // first activation does not miss it.
  void SetOnStartup(TEngineNotifyEvent handler) { Instance().SetOnStartup(std::move(handler)); }
  TEngineNotifyEvent OnShutdown() const { return Instance().OnShutdown(); }
  void SetOnShutdown(TEngineNotifyEvent handler) { Instance().SetOnShutdown(std::move(handler)); }

  // --- Session registry ---
  TZODAVESession* FindSession(std::string_view SessionName) const { return Instance().FindSession(SessionName); }
  // Returns a reference and so has no way to answer "not found" by value. Where a missing name is
  // normal, call FindSession and test the pointer.
  TZODAVESession& GetSessionByName(std::string_view SessionName) const {
    return Instance().GetSessionByName(SessionName);
  }
  // An index is a position, not an identity. Opening or closing sessions can change which session
  // it means, so keep the name or the reference instead of the number.
  TZODAVESession& GetSession(int Index) const { return Instance().GetSession(Index); }
  int SessionCount() const { return Instance().SessionCount(); }
  void GetSessionNames(rtl::StringList& List) const { Instance().GetSessionNames(List); }
  // The result is a reference, not an owning pointer: the caller must not delete the session.
  TZODAVESession& OpenSession(std::string_view SessionName) { return Instance().OpenSession(SessionName); }

  // --- SQL literals ---
  std::string QuotedSQLStr(std::string_view Value) const { return Instance().QuotedSQLStr(Value); }
  // The conversions come in pairs, and AnsiStrToDate reads the text form back. Use both halves of
  // a pair instead of mixing in locale-dependent formatting.
  std::string DateToAnsiStr(rtl::TDateTime Value) const { return Instance().DateToAnsiStr(Value); }
  // MilitaryTime is needed for writing only; AnsiStrToTime has no such argument and has to
  // recognise the form from the text.
  std::string TimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) const {
    return Instance().TimeToAnsiStr(Value, MilitaryTime);
  }
  // Takes one combined value, so the date and time parts come from the same moment; two separate
  // calls to a clock could fall on either side of midnight.
  std::string DateTimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) const {
    return Instance().DateTimeToAnsiStr(Value, MilitaryTime);
  }
  rtl::TDateTime AnsiStrToDate(std::string_view Value) const { return Instance().AnsiStrToDate(Value); }
  rtl::TDateTime AnsiStrToTime(std::string_view Value) const { return Instance().AnsiStrToTime(Value); }
  rtl::TDateTime AnsiStrToDateTime(std::string_view Value) const { return Instance().AnsiStrToDateTime(Value); }
  std::string BooleanToAnsiStr(bool Value) const { return Instance().BooleanToAnsiStr(Value); }
  bool AnsiStrToBoolean(std::string_view Value) const { return Instance().AnsiStrToBoolean(Value); }
  std::string FloatToAnsiStr(double Value) const { return Instance().FloatToAnsiStr(Value); }
  double AnsiStrToFloat(std::string_view Value) const { return Instance().AnsiStrToFloat(Value); }
  // Currency has its own pair, so amounts need not pass through double, in which 0.1 has no exact
  // value.
  std::string CurrToAnsiStr(rtl::Currency Value) const { return Instance().CurrToAnsiStr(Value); }
  rtl::Currency AnsiStrToCurr(std::string_view Value) const { return Instance().AnsiStrToCurr(Value); }

  // --- Text index; neither needs an active engine ---
  void BuildWordList(std::string_view TableName, std::string_view FieldName, std::string_view WordBuffer,
                     TZODAVEStringList& WordList, std::string_view SpaceChars, std::string_view IncludeChars,
                     bool Occurrences, bool PartialWords) {
    // Results come back in WordList. The character sets are arguments and are not taken from any
    // table, so pass those of the table whose index the words will be compared with.
    Instance().BuildWordList(TableName, FieldName, WordBuffer, WordList, SpaceChars, IncludeChars, Occurrences,
                             PartialWords);
  }
  void GetDefaultTextIndexParams(rtl::StringList& StopWordsList, std::string& TextSpaceChars,
                                 std::string& TextIncludeChars) {
    // Fills all three arguments. The two character strings can be passed straight on as SpaceChars
    // and IncludeChars of BuildWordList.
    Instance().GetDefaultTextIndexParams(StopWordsList, TextSpaceChars, TextIncludeChars);
  }

  // --- Server administration and locales; each needs an active engine ---
  void GetServerUserNames(rtl::StringList& List) { Instance().GetServerUserNames(List); }
  void GetServerUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, uint16_t& MaxConnections) {
    // The details come back through the reference arguments, which get no value here beforehand.
    // Do not read them if the call raises.
    Instance().GetServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
  }
  void AddServerUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                     bool IsAdministrator, uint16_t MaxConnections) {
    // The description, the administrator flag and the connection limit have no defaults, so each
    // new user states them explicitly.
    Instance().AddServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
  }
  void ModifyServerUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                        bool IsAdministrator, uint16_t MaxConnections) {
    // Takes the complete set of details. To change only the description, read the user with
    // GetServerUser, alter that one value and pass the others back as they were.
    Instance().ModifyServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
  }
  void ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword) {
    // Changes the password without needing the description, flag and limit, so it cannot overwrite
    // them with stale values.
    Instance().ModifyServerUserPassword(UserName, UserPassword);
  }
  void DeleteServerUser(std::string_view UserName) { Instance().DeleteServerUser(UserName); }

  void GetServerDatabaseNames(rtl::StringList& List) { Instance().GetServerDatabaseNames(List); }
  void GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription, std::string& ServerPath) {
    // Only DatabaseName is input; the description and the server path are filled in for the
    // caller.
    Instance().GetServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
  }
  void AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath) {
    Instance().AddServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
  }
  void ModifyServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath) {
    // The name serves to find the entry, and there is no argument for a new one. Renaming takes a
    // delete and an add, after which users have to be authorised again.
    Instance().ModifyServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
  }
  void DeleteServerDatabase(std::string_view DatabaseName) { Instance().DeleteServerDatabase(DatabaseName); }
  void GetServerDatabaseUserNames(std::string_view DatabaseName, rtl::StringList& List) {
    // Lists the users authorised for this one database, in contrast to GetServerUserNames, which
    // takes no database.
    Instance().GetServerDatabaseUserNames(DatabaseName, List);
  }
  void GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights& UserRights) {
    // UserRights comes back as a set of TDatabaseRight values, so test for membership, such as
    // drRead, instead of comparing whole sets.
    Instance().GetServerDatabaseUser(DatabaseName, AuthorizedUser, UserRights);
  }
  void AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights RightsToAssign) {
    // Authorises a user for one database; the rights given here say nothing about another
    // database, which needs a call of its own.
    Instance().AddServerDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
  }
  void ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                TDatabaseRights RightsToAssign) {
    // There are no separate grant and revoke arguments, so pass the set the user is to end up
    // with. To give drBackup to a user who has drRead, pass both.
    Instance().ModifyServerDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
  }
  void DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
    // Takes both names because it ends one user's authorisation for one database; removing the
    // user as a whole is DeleteServerUser.
    Instance().DeleteServerDatabaseUser(DatabaseName, AuthorizedUser);
  }

  void GetServerProcedureNames(rtl::StringList& List) { Instance().GetServerProcedureNames(List); }
  void GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) {
    Instance().GetServerProcedure(ProcedureName, ProcedureDescription);
  }
  void AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
    // Registers a name and a description, not code: the procedure's work is done by the
    // OnServerProcedure handler, which is called with this name.
    Instance().AddServerProcedure(ProcedureName, ProcedureDescription);
  }
  void ModifyServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
    // As with databases, the name only selects the entry and cannot be changed by this call.
    Instance().ModifyServerProcedure(ProcedureName, ProcedureDescription);
  }
  void DeleteServerProcedure(std::string_view ProcedureName) { Instance().DeleteServerProcedure(ProcedureName); }
  void GetServerProcedureUserNames(std::string_view ProcedureName, rtl::StringList& List) {
    Instance().GetServerProcedureUserNames(ProcedureName, List);
  }
  void GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights& UserRights) {
    // TProcedureRight has the single value prExecute, so the set is either empty or grants
    // execution.
    Instance().GetServerProcedureUser(ProcedureName, AuthorizedUser, UserRights);
  }
  void AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights RightsToAssign) {
    // With an empty set the user is listed for the procedure without the right to execute it.
    Instance().AddServerProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
  }
  void ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 TProcedureRights RightsToAssign) {
    // Changes the rights of a user who is already listed; use AddServerProcedureUser for one who
    // is not.
    Instance().ModifyServerProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
  }
  void DeleteServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
    Instance().DeleteServerProcedureUser(ProcedureName, AuthorizedUser);
  }

  void GetServerEventNames(rtl::StringList& List) { Instance().GetServerEventNames(List); }
  void GetServerEvent(std::string_view EventName, std::string& EventDescription, TEventRunType& EventRunType,
                      rtl::TDateTime& EventStartDate, rtl::TDateTime& EventEndDate, rtl::TDateTime& EventStartTime,
                      rtl::TDateTime& EventEndTime, uint16_t& EventInterval, TEventDays& EventDays,
                      TEventDayOfMonth& EventDayOfMonth, TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                      rtl::TDateTime& EventLastRun) {
    // EventDays starts with Sunday and EventMonths with January, both at index 0: an event for
    // Monday and Friday has flags 1 and 5 set, and March is flag 2.
    Instance().GetServerEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime,
                              EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths,
                              EventLastRun);
  }
  void AddServerEvent(std::string_view EventName, std::string_view EventDescription, TEventRunType EventRunType,
                      rtl::TDateTime EventStartDate, rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                      rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                      TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                      const TEventMonths& EventMonths) {
    // There is one signature for all run types, so arguments that a run type has no use for still
    // need valid values. TEventDayOfMonth starts at 0, so day 15 is md15th with ordinal 14; from
    // ordinal 31 (mdFirstDayOfWeek) on, the values count weekdays instead.
    Instance().AddServerEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime,
                              EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths);
  }
  void ModifyServerEvent(std::string_view EventName, std::string_view EventDescription, TEventRunType EventRunType,
                         rtl::TDateTime EventStartDate, rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                         rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                         TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                         const TEventMonths& EventMonths) {
    // Takes what GetServerEvent returns except EventLastRun. A schedule can be read, altered and
    // written back, but the time of the last run cannot be set from here.
    Instance().ModifyServerEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                                 EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth,
                                 EventDayOfWeek, EventMonths);
  }
  void DeleteServerEvent(std::string_view EventName) { Instance().DeleteServerEvent(EventName); }

  void GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                       std::string& TempDirectory, rtl::StringList& AuthorizedAddresses,
                       rtl::StringList& BlockedAddresses) {
    // Fills nine values in one call, so that they can be changed and handed to ModifyServerConfig
    // in the same order.
    Instance().GetServerConfig(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval, DeadSessionExpires,
                               MaxDeadSessions, TempDirectory, AuthorizedAddresses, BlockedAddresses);
  }
  void ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                          std::string_view TempDirectory, const rtl::StringList& AuthorizedAddresses,
                          const rtl::StringList& BlockedAddresses) {
    // The whole configuration is passed at once: if two programs read it and write it back, the
    // later write also carries the old values of the first. Five uint16_t arguments stand side by
    // side, and the compiler does not notice if they are swapped.
    Instance().ModifyServerConfig(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval, DeadSessionExpires,
                                  MaxDeadSessions, TempDirectory, AuthorizedAddresses, BlockedAddresses);
  }

  int32_t GetServerLogCount() { return Instance().GetServerLogCount(); }
  // The record is returned by value, so the caller keeps it even if the log changes afterwards.
  // The count may have moved on since GetServerLogCount was called.
  TLogRecord GetServerLogRecord(int32_t Number) { return Instance().GetServerLogRecord(Number); }

  // Starts the administration server only; the main server has its own start and stop calls, and
  // neither pair calls the other here.
  void StartAdminServer() { Instance().StartAdminServer(); }
  void StopAdminServer() { Instance().StopAdminServer(); }
  void StartMainServer() { Instance().StartMainServer(); }
  void StopMainServer() { Instance().StopMainServer(); }

  rtl::TDateTime GetServerUTCDateTime() { return Instance().GetServerUTCDateTime(); }
  int64_t GetServerUpTime() { return Instance().GetServerUpTime(); }
  double GetServerMemoryUsage() { return Instance().GetServerMemoryUsage(); }
  // Counts sessions whether or not they are connected, so it can be higher than
  // GetServerConnectedSessionCount; the difference is sessions without a connection at present.
  int32_t GetServerSessionCount() { return Instance().GetServerSessionCount(); }
  int32_t GetServerConnectedSessionCount() { return Instance().GetServerConnectedSessionCount(); }
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, rtl::TDateTime& CreatedOn,
                            rtl::TDateTime& LastConnectedOn, std::string& UserName, std::string& UserAddress,
                            bool& Encrypted, std::string& LastUserAddress) {
    // SessionNum is the number to ask for and SessionID the identity that comes back. Check the
    // returned bool before using the outputs.
    return Instance().GetServerSessionInfo(SessionNum, SessionID, CreatedOn, LastConnectedOn, UserName, UserAddress,
                                           Encrypted, LastUserAddress);
  }
  // Expects the SessionID from GetServerSessionInfo, not the SessionNum; both are int32_t, so a
  // mix-up compiles and could hit another session.
  bool DisconnectServerSession(int32_t SessionID) { return Instance().DisconnectServerSession(SessionID); }
  // A separate call from disconnecting: a disconnected session can still exist on the server, and
  // this one takes the session itself away.
  bool RemoveServerSession(int32_t SessionID) { return Instance().RemoveServerSession(SessionID); }

  bool IsValidLocale(uint32_t LocaleID) { return Instance().IsValidLocale(LocaleID); }
  bool IsValidLocaleConstant(std::string_view LocaleConstant) {
    return Instance().IsValidLocaleConstant(LocaleConstant);
  }
  // The uint32_t result has no value set aside here for failure, so test the text with
  // IsValidLocaleConstant first.
  uint32_t ConvertLocaleConstantToID(std::string_view LocaleConstant) {
    return Instance().ConvertLocaleConstantToID(LocaleConstant);
  }
  // The reverse of ConvertLocaleConstantToID; test an ID of unknown origin with IsValidLocale
  // before converting it.
  std::string ConvertIDToLocaleConstant(uint32_t LocaleID) { return Instance().ConvertIDToLocaleConstant(LocaleID); }
  void GetLocaleNames(rtl::StringList& List) { Instance().GetLocaleNames(List); }

 protected:
  // Runs the base class's part first and applies the stored Active last, when the form's other
  // settings have been forwarded.
  void Loaded() override;

 private:
  // Starts as false, and Loaded applies it in any case. A form that stores no Active value
  // therefore sets the engine inactive when it finishes loading.
  bool streamed_active_ = false;                        // FStreamedActive: Active as set while loading.
  // True by default, so a form keeps its Active value unless the program turns this off.
  bool store_active_ = true;                            // FStoreActive.
  // Functions and SetFunctions test this pointer, not the designing state, so the choice made in
  // the constructor holds for the component's whole life.
  std::unique_ptr<TZODAVEFunctions> design_functions_;  // FFunctions: the designer's copy, or null.
};

}  // namespace orvelle::db
