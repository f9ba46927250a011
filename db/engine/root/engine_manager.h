// TZODAVEEngineManager: the root of the storage engine, one per process.
//
// It holds the engine's configuration (signature, settings, lock-file name), the last-error context and the
// raising of engine errors (errors/error_state.h), the registries of files on disk and in memory
// (files/file_registry.h), the cipher and the compressor with their events (codec/), the locales and the sessions,
// and the operating-system layer that every file uses.
//
// Life cycle:
//   Create      defaults set; uninitialised; no locale, session or file.
//   configure   settings, signature, OS layer (a test hands in a fault layer here), thread-ID source.
//   hand over   InstallEngineManager (engine_access.h): GetEngineManager returns it from now on.
//   Initialize  stores the lock-file name, fills the locale list, seeds the lock-slot generator, sets the limits
//               and the lock layout (root/lock_layout.h), takes the custom functions (OnGetCustomFunctions),
//               makes the server manager of a server engine, sets Initialized.
//   ... files are created and opened, errors raised ...
//   Reset       on every path: frees the server manager, every session, the custom functions, every registered
//               file (files on disk closed, close errors dropped; in-memory contents freed) and the locales;
//               clears Initialized. Settings and events survive.
//   Destroy     Reset, then the locks and lists.
// Initialize may run again after Reset.
//
// Its full-text word splitting, default full-text parameters and text hooks come from TZODAVETextIndexWords
// (textindex/text_index_words.h); its events and custom functions from TZODAVEEngineEvents
// (events/engine_events.h); the database server's administration and events, and the server manager of a server
// engine, from TZODAVEServerDelegations (events/server_delegations.h).
//
// It is also the runtime library's engine services (db/lib/base/engine_services.h): from the hand-over on, errors that
// the runtime library raises are recorded and raised here.
//
// Thread safety: any thread may call the error and file members (each guarded by its own lock). Configuration and
// the life-cycle calls belong to the thread that owns the engine, while no other thread uses it. Nothing raises
// except RaiseError (and std::bad_alloc).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/codec/compression.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_state.h"
#include "db/engine/events/engine_events.h"
#include "db/engine/events/server_delegations.h"
#include "db/engine/files/file_registry.h"
#include "db/engine/locales/locales.h"
#include "db/engine/remote/message_limits.h"
#include "db/engine/root/engine_settings.h"
#include "db/engine/root/lock_layout.h"
#include "db/engine/root/lock_slot_generator.h"
#include "db/engine/session/session_remote.h"
#include "db/engine/textindex/text_index_words.h"
#include "db/lib/base/base_object.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/base/object_list.h"
#include "db/lib/os/os_layer.h"

namespace orvelle::db {

class TZODAVESessionManager;

// The connections each port of a database server serves at once, by default.
inline constexpr int32_t kDefaultServerMaxWorkers = 4096;
// The smallest largest-message setting a database server takes: room for any handshake.
inline constexpr int32_t kSmallestServerMessageSize = 1024;

// The settings of the engine's database server, handed through Initialize (used once the server exists).
struct TZODAVEServerSettings {
  std::string server_name{};
  std::string server_description{};
  std::string main_address{};
  uint16_t main_port = 0;
  int32_t main_thread_cache_size = 0;
  std::string admin_address{};
  uint16_t admin_port = 0;
  int32_t admin_thread_cache_size = 0;
  bool encrypted_only = false;
  std::string encryption_password{};
  std::string config_file_name{};
  std::string config_password{};
  // The password of the administrator the server adds when its configuration has none; empty: a random one,
  // handed over in a file beside the configuration. Never logged.
  std::string admin_password{};
  // The largest message a connection may send, in bytes: it bounds the total a request announces and every body
  // it inflates to. A message beyond it closes the connection. The server raises values below
  // kSmallestServerMessageSize to it.
  int32_t max_message_size = kDefaultMaxMessageSize;
  // The most connections each port serves at once (its MaxNumThreads); one more is closed as it arrives. Values
  // below 1 count as 1.
  int32_t max_workers = kDefaultServerMaxWorkers;
  // The folders inside which a server session's file paths must lie (server_file_paths.h); empty: none.
  std::vector<std::string> file_folders{};
};

class TZODAVEEngineManager : public TZODAVEBaseObject,
                             public TZODAVEEngineServices,
                             public TZODAVETextIndexWords,
                             public TZODAVEEngineEvents,
                             public TZODAVEServerDelegations {
 public:
  // The signature text of every file and message of this engine, by default.
  static constexpr std::string_view kDefaultSignature = "VWRMDL_CPS";
  // The lock file of a database folder, by default.
  static constexpr std::string_view kDefaultLockFileName = "zodave.lck";

  // REQUIRES: os_layer outlives the engine manager.
  explicit TZODAVEEngineManager(TZODAVEOSLayer& os_layer = DefaultOSLayer());
  // Reset, then frees the rest. Never raises.
  ~TZODAVEEngineManager() override;

  // --- Life cycle ---
  void Initialize(std::string_view lock_file, const TZODAVEServerSettings& server = {});
  void Reset();
  bool Initialized() const { return initialized_.load(); }
  bool IsServer() const { return is_server_; }
  void SetIsServer(bool value) { is_server_ = value; }
  // Lock waits given up: while set, a lock-file, table or database lock that is refused is not tried again, and the
  // call fails as at its time-out. The database server sets it while its main port stops, so that requests waiting
  // for locks held by sessions the stop has disconnected end at once rather than at their time-outs. Thread-safe.
  bool LockWaitsCancelled() const { return lock_waits_cancelled_.load(); }
  void SetLockWaitsCancelled(bool value) { lock_waits_cancelled_.store(value); }
  // The folders a server session's file paths must lie in (server_file_paths.h); Initialize takes them from the
  // server settings of a server engine. REQUIRES for the setter: no session uses the engine yet.
  const std::vector<std::string>& ServerFileFolders() const { return server_file_folders_; }
  void SetServerFileFolders(std::vector<std::string> value) { server_file_folders_ = std::move(value); }

  // --- Configuration ---
  TZODAVEEngineSettings& Settings() { return settings_; }
  // Settings().DataExtension, for the runtime library.
  std::string DataExtension() const override { return settings_.DataExtension; }
  // The value size of a data type without a length (definitions/field_types.h), for the runtime library.
  int32_t GetDataTypeSize(uint8_t data_type, uint8_t sub_type) const override {
    return db::GetDataTypeSize(data_type, sub_type);
  }
  // The custom functions (events/engine_events.h), for the runtime library.
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const override {
    return TZODAVEEngineEvents::GetFunctionDefinitionByName(name);
  }
  std::optional<std::vector<uint8_t>> CustomFunction(const TZODAVECustomFunctionCall& call) override {
    return TZODAVEEngineEvents::CustomFunction(call);
  }
  const std::string& Signature() const { return signature_; }
  // Stores the signature text and its MD5 digest, which every table file, backup, table stream and remote message
  // of this engine carries.
  void SetSignature(std::string_view value);
  const TMD5Digest& SignatureDigest() const { return signature_digest_; }
  const std::string& LockFileName() const { return lock_file_name_; }
  // The layer every file uses. REQUIRES for SetOSLayer: not Initialized and no file registered; layer outlives
  // the engine manager.
  TZODAVEOSLayer& OSLayer() { return *os_layer_; }
  void SetOSLayer(TZODAVEOSLayer& layer) { os_layer_ = &layer; }
  // The calling thread's identifier as temporary file names use it (CurrentThreadID unless a test sets a source).
  uint32_t CallingThreadID() const;
  void SetThreadIDSource(std::function<uint32_t()> source) { thread_id_source_ = std::move(source); }
  // Limits and lock-byte layout (root/lock_layout.h), set by Initialize (0 until then; Reset keeps them).
  int64_t MaximumFileSize() const { return maximum_file_size_; }
  int32_t MaximumNumRecords() const { return maximum_num_records_; }
  const TZODAVELockLayout& LockLayout() const { return lock_layout_; }
  // A random slot 1 .. 65,534 for a shared lock of a lock-file region; a fresh draw on each call. Thread-safe.
  uint16_t NextLockSlot() { return lock_slots_.Next(); }
  // For tests: starts the slot draws over from a fixed seed (Initialize seeds them randomly).
  void SeedLockSlots(uint64_t seed) { lock_slots_.Seed(seed); }

  // --- Errors (errors/error_state.h) ---
  // A session_id other than 0 replaces the context's.
  [[noreturn]] void RaiseError(uint16_t error_code, const TZODAVEErrorContext& context = {},
                               int32_t session_id = 0) override;
  std::string GetErrorString(uint16_t error_code) const { return errors_.GetErrorString(error_code); }
  uint16_t OSError() { return errors_.OSError(); }
  void SetSocketErrorNumber(int32_t error_code) override { errors_.SetSocketErrorNumber(error_code); }
  uint16_t LastErrorNumber() const { return errors_.LastErrorNumber(); }
  int32_t LastOSErrorNumber() const { return errors_.LastErrorContext().os_error; }
  int32_t LastSocketErrorNumber() const { return errors_.LastErrorContext().socket_error; }
  TZODAVEErrorContext LastErrorContext() const { return errors_.LastErrorContext(); }

  // --- Files (files/file_registry.h) ---
  bool FindFile(std::string_view value, TZODAVEFileStore store, int32_t& index_pos) const {
    return files_.FindFile(value, store, index_pos);
  }
  bool FileExists(std::string_view value, TZODAVEFileStore store, bool is_hidden) {
    return files_.FileExists(value, store, is_hidden);
  }
  int32_t CreateFile(std::string_view value, TZODAVEFileStore store, const TZODAVEFileOptions& options,
                     TZODAVEFile*& new_file) {
    return files_.CreateFile(value, store, options, new_file);
  }
  int32_t OpenFile(std::string_view value, TZODAVEFileStore store, const TZODAVEFileOptions& options,
                   TZODAVEOpenedFile& opened) {
    return files_.OpenFile(value, store, options, opened);
  }
  int32_t CloseFile(TZODAVEFile* existing_file, TZODAVEFileStore store, int32_t file_handle) {
    return files_.CloseFile(existing_file, store, file_handle);
  }
  int32_t RenameFile(std::string_view value, TZODAVEFileStore store, std::string_view new_name) {
    return files_.RenameFile(value, store, new_name);
  }
  int32_t DeleteFile(std::string_view value, TZODAVEFileStore store) { return files_.DeleteFile(value, store); }
  void GetFileNames(TZODAVEFileStore store, std::string_view dir_mask, bool include_path, bool include_extensions,
                    rtl::StringList& list) {
    files_.GetFileNames(store, dir_mask, include_path, include_extensions, list);
  }
  std::string GetTempFileName(std::string_view temp_directory, std::string_view extension, TZODAVEFileStore store,
                              bool is_hidden) {
    return files_.GetTempFileName(temp_directory, extension, store, is_hidden);
  }
  TZODAVEFileRegistry& Files() { return files_; }

  // --- Cipher and compression (codec/cipher.h, codec/compression.h); their events are set on Cipher() and
  // Compression() while the engine is configured. Compressed copies: codec/compressed_copy.h. ---
  TZODAVECipher& Cipher() { return cipher_; }
  TZODAVECompression& Compression() { return compression_; }
  TZODAVECipherData CryptoInit(const uint8_t* key, uint32_t key_len) const { return cipher_.CryptoInit(key, key_len); }
  void Encrypt(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size) const {
    cipher_.Encrypt(data, buffer, buffer_size);
  }
  void Decrypt(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size) const {
    cipher_.Decrypt(data, buffer, buffer_size);
  }
  std::vector<uint8_t> Compress(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level) const {
    return compression_.Compress(in_buffer, in_bytes, level);
  }
  std::vector<uint8_t> Decompress(const uint8_t* in_buffer, uint32_t in_bytes,
                                  uint32_t max_out_bytes = TZODAVECompression::kMaxOutBytes) const {
    return compression_.Decompress(in_buffer, in_bytes, max_out_bytes);
  }

  // --- Locales and sessions (filled by their own parts of the engine) ---
  // The locales (locales/locales.h): filled by Initialize, emptied by Reset.
  TZODAVELocales& Locales() { return locales_; }
  TZODAVEObjectList& LocaleList() { return locales_.List(); }
  TZODAVECriticalSection& LocaleSection() { return locales_.Section(); }
  // A new session (session/session_manager.h), owned by the engine until CloseSession or Reset. Thread-safe.
  TZODAVESessionManager& StartSession();
  // Takes the session out of the list and frees it (never raises); a session not in the list is left alone.
  // Thread-safe; REQUIRES: no other thread uses that session.
  void CloseSession(TZODAVESessionManager& session);
  // The number of open sessions. Thread-safe.
  int32_t SessionCount();
  // The maker of remote sessions' remote clients (session/session_remote.h); empty: a remote session has none
  // unless one is set on it. Set while the engine is configured.
  void SetRemoteClientFactory(TZODAVERemoteClientFactory factory) { remote_client_factory_ = std::move(factory); }
  const TZODAVERemoteClientFactory& RemoteClientFactory() const { return remote_client_factory_; }

 private:
  std::atomic<bool> initialized_{false};       // Set by Initialize, cleared by Reset.
  bool is_server_ = false;                     // This engine runs the database server.
  std::atomic<bool> lock_waits_cancelled_{false};  // LockWaitsCancelled.
  std::vector<std::string> server_file_folders_;  // Where a server session's file paths may lie.
  TZODAVEOSLayer* os_layer_;                   // The operating-system layer (borrowed, never null).
  std::function<uint32_t()> thread_id_source_; // Test source of thread IDs; empty: CurrentThreadID.
  TZODAVEEngineSettings settings_;             // Extensions, cache limits, time-outs.
  std::string signature_;                      // The signature text.
  TMD5Digest signature_digest_;                // MD5 digest of signature_.
  std::string lock_file_name_{kDefaultLockFileName};  // The lock file of a database folder.
  int64_t maximum_file_size_ = 0;              // Largest table file (set by Initialize).
  int32_t maximum_num_records_ = 0;            // Most records of a table (set by Initialize).
  TZODAVELockLayout lock_layout_;              // Lock bytes and ranges (set by Initialize).
  TZODAVELockSlotGenerator lock_slots_;        // Random slots of shared lock-file locks (seeded by Initialize).
  TZODAVELocales locales_;                     // The locale list and the section over the process formats.
  TZODAVECriticalSection session_section_;     // Guards session_list_.
  TZODAVEObjectList session_list_{true};       // The open sessions (owned).
  TZODAVEErrorState errors_;                   // Last-error context and raising.
  TZODAVERemoteClientFactory remote_client_factory_;  // Makes remote clients; may be empty.
  TZODAVEFileRegistry files_{*this};           // Files on disk and in memory; cleared before the lists above go.
  TZODAVECipher cipher_;                       // The cipher and its events.
  TZODAVECompression compression_{*this};      // The compressor and its events.
};

}  // namespace orvelle::db
