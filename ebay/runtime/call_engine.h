// TeBay: the engine from which every eBay API component derives. It links the settings (TeBaySession, TeBayHTTP),
// holds the request and response objects of the next call, one transport object, the error record of the last call
// and copies of the XML sent and received, and runs one call at a time: synchronously in the calling thread (Call)
// or in a worker thread of its own (Start). The API-specific work is left to ExecuteCall and IsSessionValid.
//
// One call, on every path:
//   Call/Start: busy (else "TeBay is Busy"), abort flag cleared
//   -> error record row 0, transport object ensured (class of HTTP().LayerClassName())
//   -> unless aborted: request missing row 2, response missing row 3, session invalid row 9 (in that order), else the
//      four streams emptied and ExecuteCall
//   -> always: abort flag set => row 1 and result false; RequestDuration; the transport's header list emptied
//   -> not busy (at the end of Call; for a started call in its completion, see below).
// A failed call is reported by a false result and the error record, never by an exception; an exception of a step
// outside ExecuteCall (the transport object cannot be created) reaches the caller of Call.
//
// Started calls. Start runs the call in a new worker thread (priority ThreadPriority) and returns at once. Its
// completion runs once, after the call, in the main thread (rtl::Post; EventMode emInMainThread) or in the worker
// (emInCurrentThread): the component stops being busy, the worker is joined (main-thread mode), and then
//   the call failed            -> OnError (when set), also when it was aborted
//   the call succeeded          -> OnSuccess (when set), unless the call was aborted meanwhile
// so a started call fires at most one event, and none while the component is being destroyed. A synchronous Call
// fires none. The component is no longer busy when the event runs: the handler may read Error and Start again.
// Abort may come from any thread; for a started call it waits until the completion has run, running this
// component's queued completion itself when called in the main thread (no other queued call runs). The destructor
// aborts a running call the same way; a completion still queued afterwards does nothing.
//
// Request and response objects are held either owned (handed over as std::unique_ptr, or made by the API
// component) or borrowed (set as a plain pointer by a caller who keeps the object alive until it is replaced,
// Clear or the component's end); replacing, Clear and destruction free owned objects only.
//
// Thread safety: a component is used by one thread at a time, except Abort, Busy, RequestType, Version and the
// class functions, which any thread may call. While a call runs (Busy), the operations marked "busy check" raise
// rtl::Exception "TeBay is Busy" and change nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ebay/runtime/error_record.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/maybe_owned.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/runtime/xwsdl_class.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/thread_priority.h"

namespace orvelle::ebay {

class TeBay;

// An event of a started call; Sender is the component.
using TeBay_Event = std::function<void(TeBay& Sender)>;

// Where the events of a started call run.
enum class TeBay_EventMode : std::uint8_t {
  emInMainThread,     // In the main thread, from its queue of posted calls (rtl::ProcessPending).
  emInCurrentThread,  // In the worker thread that ran the call.
};

class TeBay : public rtl::Component {
 public:
  // Abstract: the class registry cannot create it.
  static constexpr rtl::ClassInfo kClassInfo{"TeBay", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // Creates the component's own settings "DefaultSession" and "DefaultHTTP" (owned by it) and uses them. Not busy,
  // error row 0, duration 0, ThreadPriority tpNormal, EventMode emInMainThread, no objects, empty copies.
  explicit TeBay(rtl::Component* owner = nullptr);
  // Aborts a running call and waits for it (no event fires), joins the worker, frees what the component owns.
  // REQUIRES: a derived class that overrides ExecuteCall calls EndCalls() first in its own destructor.
  ~TeBay() override;

  // Runs one call in the calling thread and returns its success. Returns false at once (error record untouched)
  // when the component is being destroyed. Busy check. Fires no event.
  bool Call();
  // Starts one call in a new worker thread; true when it was started. Returns false when the component is being
  // destroyed, or (not busy, error record untouched) when no thread can be made. Busy check.
  bool Start();
  // When a call runs: marks it aborted and aborts the transport; for a started call then waits until its
  // completion has run (see above). Does nothing when idle. Any thread.
  void Abort();
  // Empties both XML copies and the transport's streams and drops the request and response objects (freeing owned
  // ones). Busy check.
  void Clear();

  // ---- Settings
  // The session settings in use (the component's own when none is linked). Never null.
  TeBaySession* Session() const { return session_; }
  // Links `session` (null: the component's own). A linked component's removal makes this one abort a running call
  // and fall back to its own. Busy check.
  void SetSession(TeBaySession* session);
  TeBayHTTP* HTTP() const { return http_; }
  void SetHTTP(TeBayHTTP* http);
  // The priority of worker threads (default tpNormal). Busy check (read and write).
  rtl::TThreadPriority ThreadPriority() const;
  void SetThreadPriority(rtl::TThreadPriority priority);
  // Where the events of started calls run (default emInMainThread). Busy check (read and write).
  TeBay_EventMode EventMode() const;
  void SetEventMode(TeBay_EventMode mode);

  // ---- State of the last call
  // True while a call runs (from Call or Start until its completion). Any thread.
  bool Busy() const { return busy_.load(); }
  // A copy of the error record of the last call. Busy check.
  TQuvoError Error() const;
  // Milliseconds the last call took. Busy check.
  std::uint32_t RequestDuration() const;
  // The wire call name of the last call (set by the API component). Any thread.
  std::string RequestType() const;
  // Fills the error record with the caller's own error: EType 6, ECode `ErrorCode` (else "100"), EStr `ErrorText`.
  // Busy check.
  void SetCustomError(std::string_view ErrorText, std::string_view ErrorCode);

  // ---- Dumps (each a busy check)
  // The XML copy of the last request (response) as UTF-8 text, with or without declaration; empty when there is
  // no request (response) object or the copy is empty. `BOM` has no effect on text.
  std::string XMLRequest(bool XMLDeclaration, bool BOM) const;
  std::string XMLResponse(bool XMLDeclaration, bool BOM) const;
  // Writes the copy, re-encoded in `Encoding`, to `ToStream` at its position; nothing when XMLRequest would be
  // empty. Raises rtl::Exception for an unknown encoding or a copy that is not well-formed XML.
  void XMLRequestToStream(rtl::Stream& ToStream, bool XMLDeclaration, std::string_view Encoding, bool BOM) const;
  void XMLResponseToStream(rtl::Stream& ToStream, bool XMLDeclaration, std::string_view Encoding, bool BOM) const;
  // As the stream forms, into a file created or replaced whole (the old file stays when writing fails). Raises
  // rtl::EFCreateError / EWriteError when the file cannot be written.
  void XMLRequestToFile(const std::string& FileName, bool XMLDeclaration, std::string_view Encoding,
                        bool BOM) const;
  void XMLResponseToFile(const std::string& FileName, bool XMLDeclaration, std::string_view Encoding,
                         bool BOM) const;
  // The transport's raw request (response) body as text; empty without request (response) object or transport.
  std::string HTTTPRequest() const;
  std::string HTTTPResponse() const;
  // The raw body written to `ToStream` at its position; nothing without object or transport.
  void HTTPRequestToStream(rtl::Stream& ToStream) const;
  void HTTPResponseToStream(rtl::Stream& ToStream) const;
  // As the stream forms, into a file created or replaced whole.
  void HTTPRequestToFile(const std::string& FileName) const;
  void HTTPResponseToFile(const std::string& FileName) const;

  // ---- User object
  // An object the application attaches (borrowed, or owned when OwnsUserObject).
  rtl::Object* UserObject() const { return user_object_.get(); }
  bool OwnsUserObject() const { return user_object_.owned(); }
  // Takes over or gives up the ownership of the attached object.
  void SetOwnsUserObject(bool owns) { user_object_.SetOwned(owns); }
  // Frees the attached object when owned, then attaches `Obj`, owned when `OwnsObject`.
  // REQUIRES: with OwnsObject, `Obj` was allocated with new and is owned by nobody else.
  void SetUserObject(rtl::Object* Obj, bool OwnsObject);

  // ---- Versions and identifiers
  // "<major>.<minor, two digits>.<API version>", 4.59.1331 for the Trading component.
  std::string Version() const;
  // GetAPIVersion of the component's class.
  std::string APIVersion() const { return GetAPIVersion(); }
  static int QuvoMajorVersion() { return 4; }
  static int QuvoMinorVersion() { return 59; }
  // "<major>.<minor, two digits>".
  static std::string GetQuvoVersion();
  // A new version-4 GUID in upper-case hexadecimal without braces: 8-4-4-4-12 with dashes, or 32 digits undashed.
  static std::string getUUID(bool UnDashed);
  // getUUID(true): 32 upper-case hexadecimal digits, never the same twice.
  static std::string getUniqueID() { return getUUID(true); }
  // Flushes the property-list cache without forcing (lists in use stay).
  static void FlushRTTICache();
  // The number of components busy now, process-wide. Any thread.
  static int BusyCount();

 protected:
  // The API-specific work of one call: runs in the calling (or worker) thread with the request and response
  // objects present, the session check passed, the XML copies and the transport's streams empty. Fills the
  // transport's header list and request stream, posts, keeps the XML copies, fills the response object and sets the
  // request type, success and error record; returns success. Polls AbortFlag() and hands it to the mapper and the
  // transport. Should report failures in the error record rather than by exceptions.
  virtual bool ExecuteCall() = 0;
  // True when the session settings allow a call.
  virtual bool IsSessionValid() = 0;
  // The API version text of the component's class: "NOTDEFINED" here.
  virtual std::string GetAPIVersion() const { return "NOTDEFINED"; }

  // Drops links to settings components that go away (aborting a running call first).
  void Notification(rtl::Component* component, rtl::TOperation operation) override;

  // Raises rtl::Exception "TeBay is Busy" while a call runs.
  void CheckBusy() const;
  // Marks the component as being destroyed, aborts a running call (waiting for it, no event fires) and joins the
  // worker threads. Idempotent. The most derived class calls it first in its destructor.
  void EndCalls() noexcept;
  // True once the component is being destroyed.
  bool Destroyed() const { return destroying_.load() || IsDestroying(); }

  // ---- For the API component, inside ExecuteCall or on its own accessors (which make the busy check)
  // The request (response) object, borrowed; null when none.
  TXWSDLClass* RequestObject() const { return request_.get(); }
  TXWSDLClass* ResponseObject() const { return response_.get(); }
  // True when the component owns its request (response) object.
  bool OwnsRequestObject() const { return request_.owned(); }
  bool OwnsResponseObject() const { return response_.owned(); }
  // Hands an object over (owned) or lends it (borrowed; null drops the object); an owned object held before is
  // freed, a borrowed one is left to its owner.
  void SetRequestObject(std::unique_ptr<TXWSDLClass> request) { request_.Own(std::move(request)); }
  void SetRequestObject(TXWSDLClass* request) { request_.Borrow(request); }
  void SetResponseObject(std::unique_ptr<TXWSDLClass> response) { response_.Own(std::move(response)); }
  void SetResponseObject(TXWSDLClass* response) { response_.Borrow(response); }

  // The transport object; null before the first call. Created by the call in the running thread.
  TeBayHTTPLayer* HTTPLayer() const { return http_layer_.get(); }
  // The abort flag of the running call, for the mapper and the transport.
  const std::atomic<bool>* AbortFlag() const { return &abort_; }
  bool Aborted() const { return abort_.load(); }
  // The error record, to fill during a call.
  TQuvoError& ErrorRecord() { return error_; }
  // The copies of the XML sent and received.
  rtl::MemoryStream& XMLRequestCopy() { return xml_request_; }
  rtl::MemoryStream& XMLResponseCopy() { return xml_response_; }
  void SetRequestType(std::string_view request_type);
  void SetRequestDuration(std::uint32_t milliseconds) { request_duration_ = milliseconds; }
  void SetSuccess(bool success) { success_ = success; }
  bool Success() const { return success_; }

  // The events of started calls; published by the API component. Busy check (read and write).
  const TeBay_Event& SuccessEvent() const;
  void SetSuccessEvent(TeBay_Event handler);
  const TeBay_Event& ErrorEvent() const;
  void SetErrorEvent(TeBay_Event handler);

 private:
  class Worker;
  struct CompletionSlot;

  static std::shared_ptr<CompletionSlot> NewCompletionSlot(TeBay* owner);  // The slot of a new component.
  bool Execute();                         // One call with its checks and final steps (see the top).
  void EnsureHTTPLayer();                 // Makes the transport object of the settings' class.
  void EnterBusy();                       // Busy := true, or raises "TeBay is Busy" when it already was.
  void LeaveBusy();                       // Busy := false.
  void FinishStarted(bool result);        // End of the worker: runs or queues the completion.
  void Complete(bool result);             // The completion of a started call (see the top).
  bool TakeCompletion(bool& result);      // Takes this component's queued completion; false when none.
  void JoinWorkers();                     // Joins finished workers other than the calling thread.
  void RestoreWorkerPriority();           // Gives the running worker the normal priority.
  // Writes the copy (request or response) re-encoded; nothing when no object or the copy is empty.
  void XMLCopyToStream(const TXWSDLClass* object, const rtl::MemoryStream& copy, rtl::Stream& to,
                       bool declaration, std::string_view encoding, bool bom) const;
  std::string XMLCopyText(const TXWSDLClass* object, const rtl::MemoryStream& copy, bool declaration) const;
  // The transport's raw request or response stream; null without object or transport.
  rtl::MemoryStream* RawBody(const TXWSDLClass* object, bool request) const;

  TeBaySession* session_;                       // Settings in use: default_session_ or a linked one (borrowed).
  TeBaySession* default_session_;               // Own settings "DefaultSession" (owned through the component list).
  TeBayHTTP* http_;                             // Transport settings in use (borrowed).
  TeBayHTTP* default_http_;                     // Own settings "DefaultHTTP" (owned through the component list).
  mutable std::mutex layer_mutex_;              // Guards http_layer_ against Abort from other threads.
  std::unique_ptr<TeBayHTTPLayer> http_layer_;  // The transport object; created by the first call.
  MaybeOwned<TXWSDLClass> request_;             // Request object of the next call.
  MaybeOwned<TXWSDLClass> response_;            // Response object the next call fills.
  TeBay_Event on_error_;                        // Fired when a started call fails.
  TeBay_Event on_success_;                      // Fired when a started call succeeds.
  std::uint32_t request_duration_ = 0;          // Milliseconds of the last call.
  mutable std::mutex request_type_mutex_;       // Guards request_type_ (read from any thread).
  std::string request_type_;                    // Wire call name of the last call.
  std::atomic<bool> abort_{false};              // The running call is aborted; read by mapper and transport.
  std::atomic<bool> busy_{false};               // A call runs.
  std::atomic<bool> started_call_{false};       // The running call was started (its completion is to come).
  std::atomic<bool> destroying_{false};         // EndCalls has begun.
  bool success_ = false;                        // The last call succeeded.
  TQuvoError error_;                            // Error record of the last call.
  rtl::TThreadPriority thread_priority_ = rtl::TThreadPriority::tpNormal;  // Priority of worker threads.
  TeBay_EventMode event_mode_ = TeBay_EventMode::emInMainThread;          // Where events of started calls run.
  TeBay_EventMode running_mode_ = TeBay_EventMode::emInMainThread;        // The mode the running call started with.
  MaybeOwned<rtl::Object> user_object_;         // The application's object.
  rtl::MemoryStream xml_request_;               // Copy of the last request's XML as sent.
  rtl::MemoryStream xml_response_;              // Copy of the last response's XML as received.
  std::shared_ptr<CompletionSlot> completion_;  // Shared with queued completions, which outlive the component.
  mutable std::mutex worker_mutex_;             // Guards worker_ and retired_.
  std::unique_ptr<Worker> worker_;              // The worker of the last started call, until joined.
  std::unique_ptr<Worker> retired_;             // A worker that started its successor from its own event.
};

}  // namespace orvelle::ebay
