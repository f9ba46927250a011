// The engine instance's events. Assigning one of the optional events (cipher, compression, text index, custom
// function) binds the engine root's hook of the same name to the bridge; clearing it unbinds the hook, so the
// engine goes back to its built-in handling. Replacing one handler by another leaves the hook as it is (the bridge
// reads the handler), so that a handler may be replaced while engine threads use the hook. The other events are
// read by the permanent bridges.
#include <utility>

#include "db/components/engine/engine_instance.h"

namespace orvelle::db {

// Keeps the application's handlers in events_ and, for nine of them, also installs or removes a
// lambda in the engine root behind handle_. Those nine setters follow one path: note whether the
// new and the stored handler are set, store the new one, and touch the hook only if the two
// answers differ. The remaining setters just store. A call from the engine runs the other way,
// from hook to lambda to a bridge method of this instance. handle_ must point to the engine root
// whenever a hook changes.
void TZODAVEEngineInstance::SetOnCryptoInit(TCryptoInitEvent handler) {
  // Taken before the move below, since a moved-from handler no longer tells whether one was passed
  // in.
  const bool assigned = static_cast<bool>(handler);
  // Has to be read before Set overwrites the stored handler, or the old state is lost.
  const bool was_assigned = events_.OnCryptoInit.Assigned();
  events_.OnCryptoInit.Set(std::move(handler));
  // Set to set and empty to empty both end here. Empty to set goes on to bind the hook, and set to
  // empty goes on to clear it.
  if (assigned == was_assigned) return;
  if (assigned) {
    // The lambda captures this, so the instance must stay alive for as long as the hook is bound.
    // The handler is already stored at this point, so the first call through the hook finds it.
    handle_->Cipher().OnCryptoInit = [this](const uint8_t* key, uint32_t key_len) {
      return CryptoInitBridge(key, key_len);
    };
  } else {
    handle_->Cipher().OnCryptoInit = nullptr;
  }
}

// Binds the encrypt hook alone. Decryption has its own setter, and blocks written by a custom
// cipher can only be read back by its matching decrypt handler, so the two belong together.
void TZODAVEEngineInstance::SetOnEncryptBlock(TEncryptBlockEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnEncryptBlock.Assigned();
  events_.OnEncryptBlock.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // The lambda returns nothing, so results travel back through data and the writable block. No
    // length is passed, so the receiving side must know the block size.
    handle_->Cipher().OnEncryptBlock = [this](TZODAVECipherData& data, uint8_t* block) {
      EncryptBlockBridge(data, block);
    };
  } else {
    handle_->Cipher().OnEncryptBlock = nullptr;
  }
}

// Counterpart of SetOnEncryptBlock with its own stored handler and hook; clearing one of the two
// does not clear the other.
void TZODAVEEngineInstance::SetOnDecryptBlock(TDecryptBlockEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnDecryptBlock.Assigned();
  events_.OnDecryptBlock.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    handle_->Cipher().OnDecryptBlock = [this](TZODAVECipherData& data, uint8_t* block) {
      DecryptBlockBridge(data, block);
    };
  } else {
    handle_->Cipher().OnDecryptBlock = nullptr;
  }
}

void TZODAVEEngineInstance::SetOnCryptoReset(TCryptoResetEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnCryptoReset.Assigned();
  events_.OnCryptoReset.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // data is passed by reference, so the bridge works on the cipher's own object and not on a
    // copy.
    handle_->Cipher().OnCryptoReset = [this](TZODAVECipherData& data) { CryptoResetBridge(data); };
  } else {
    handle_->Cipher().OnCryptoReset = nullptr;
  }
}

// Works on the compression object instead of the cipher, with the same compare-then-bind steps. It
// is independent of SetOnDecompress, so a custom format needs both handlers.
void TZODAVEEngineInstance::SetOnCompress(TCompressEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnCompress.Assigned();
  events_.OnCompress.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // The input is read-only here; the compressed data goes back to the engine as the bridge's
    // return value.
    handle_->Compression().OnCompress = [this](const uint8_t* in, uint32_t in_bytes, uint8_t level) {
      return CompressBridge(in, in_bytes, level);
    };
  } else {
    handle_->Compression().OnCompress = nullptr;
  }
}

void TZODAVEEngineInstance::SetOnDecompress(TDecompressEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnDecompress.Assigned();
  events_.OnDecompress.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // max_out_bytes is handed on unchanged; the lambda itself does not compare the result with it.
    handle_->Compression().OnDecompress = [this](const uint8_t* in, uint32_t in_bytes, uint32_t max_out_bytes) {
      return DecompressBridge(in, in_bytes, max_out_bytes);
    };
  } else {
    handle_->Compression().OnDecompress = nullptr;
  }
}

void TZODAVEEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnTextIndexFilter.Assigned();
  events_.OnTextIndexFilter.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // text is a writable reference, so a change made by the bridge lands directly in the engine's
    // string. table and field are views, and a handler that wants to keep them must copy them.
    handle_->OnTextIndexFilter = [this](std::string_view table, std::string_view field, std::string& text) {
      TextIndexFilterBridge(table, field, text);
    };
  } else {
    handle_->OnTextIndexFilter = nullptr;
  }
}

void TZODAVEEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnTextIndexTokenFilter.Assigned();
  events_.OnTextIndexTokenFilter.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // The token itself is read-only; the decision comes back through include. If nobody writes to
    // it, the engine's own starting value stands.
    handle_->OnTextIndexTokenFilter = [this](std::string_view table, std::string_view field, std::string_view token,
                                             bool& include) {
      TextIndexTokenFilterBridge(table, field, token, include);
    };
  } else {
    handle_->OnTextIndexTokenFilter = nullptr;
  }
}

void TZODAVEEngineInstance::SetOnCustomFunction(TCustomFunctionEvent handler) {
  const bool assigned = static_cast<bool>(handler);
  const bool was_assigned = events_.OnCustomFunction.Assigned();
  events_.OnCustomFunction.Set(std::move(handler));
  if (assigned == was_assigned) return;
  if (assigned) {
    // The base class is named so that the hook declared in TZODAVEEngineEvents is meant, even
    // where the engine root has another member called OnCustomFunction. Clearing must use the same
    // qualified name.
    handle_->TZODAVEEngineEvents::OnCustomFunction = [this](const TZODAVECustomFunctionCall& call) {
      return CustomFunctionBridge(call);
    };
  } else {
    handle_->TZODAVEEngineEvents::OnCustomFunction = nullptr;
  }
}

// From here down there is no hook to keep in step, so the assigned test is not needed: setting,
// replacing and clearing are all the same store, and an empty handler clears the slot.
void TZODAVEEngineInstance::SetBeforeInsertTrigger(TTriggerEvent handler) {
  events_.BeforeInsertTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetAfterInsertTrigger(TTriggerEvent handler) {
  events_.AfterInsertTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetBeforeUpdateTrigger(TTriggerEvent handler) {
  events_.BeforeUpdateTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetAfterUpdateTrigger(TTriggerEvent handler) {
  events_.AfterUpdateTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetBeforeDeleteTrigger(TTriggerEvent handler) {
  events_.BeforeDeleteTrigger.Set(std::move(handler));
}
// The six row triggers share one handler type but have separate slots, so one function may serve
// several of them, and clearing one leaves the others set.
void TZODAVEEngineInstance::SetAfterDeleteTrigger(TTriggerEvent handler) {
  events_.AfterDeleteTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnInsertError(TErrorEvent handler) { events_.OnInsertError.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetOnUpdateError(TErrorEvent handler) { events_.OnUpdateError.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetOnDeleteError(TErrorEvent handler) { events_.OnDeleteError.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetRecordLockTrigger(TRecordLockTriggerEvent handler) {
  events_.RecordLockTrigger.Set(std::move(handler));
}
// Takes the same handler type as the lock trigger, yet the two are stored apart and must be set
// separately.
void TZODAVEEngineInstance::SetRecordUnlockTrigger(TRecordLockTriggerEvent handler) {
  events_.RecordUnlockTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetStartTransactionTrigger(TStartTransactionTriggerEvent handler) {
  events_.StartTransactionTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetCommitTrigger(TEndTransactionTriggerEvent handler) {
  events_.CommitTrigger.Set(std::move(handler));
}
// Commit and rollback share a handler type, while the start trigger has its own.
void TZODAVEEngineInstance::SetRollbackTrigger(TEndTransactionTriggerEvent handler) {
  events_.RollbackTrigger.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetSQLTrigger(TSQLTriggerEvent handler) { events_.SQLTrigger.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetOnServerStart(TEngineNotifyEvent handler) { events_.OnServerStart.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetOnServerStop(TEngineNotifyEvent handler) { events_.OnServerStop.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetOnServerLogEvent(TServerLogEventEvent handler) {
  events_.OnServerLogEvent.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerLogCount(TServerLogCountEvent handler) {
  events_.OnServerLogCount.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerLogRecord(TServerLogRecordEvent handler) {
  events_.OnServerLogRecord.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerConnect(TServerConnectEvent handler) {
  events_.OnServerConnect.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerReconnect(TServerReconnectEvent handler) {
  events_.OnServerReconnect.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerLogin(TServerLoginEvent handler) {
  events_.OnServerLogin.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerLogout(TServerLogoutEvent handler) {
  events_.OnServerLogout.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerDisconnect(TServerDisconnectEvent handler) {
  events_.OnServerDisconnect.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerScheduledEvent(TServerScheduledEventEvent handler) {
  events_.OnServerScheduledEvent.Set(std::move(handler));
}
void TZODAVEEngineInstance::SetOnServerProcedure(TServerProcedureEvent handler) {
  events_.OnServerProcedure.Set(std::move(handler));
}
// Same handler type as OnServerStart but a different slot; setting one does not set the other.
void TZODAVEEngineInstance::SetOnStartup(TEngineNotifyEvent handler) { events_.OnStartup.Set(std::move(handler)); }
void TZODAVEEngineInstance::SetOnShutdown(TEngineNotifyEvent handler) { events_.OnShutdown.Set(std::move(handler)); }

}  // namespace orvelle::db
