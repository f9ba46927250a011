// The administration port's worker: dispatch and the administration requests.
#include "db/server/admin/admin_thread.h"

#include <array>
#include <exception>

#include "db/engine/events/log_record_layout.h"
#include "db/engine/events/server_manager.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_manager.h"
#include "db/server/sessions/session_table.h"
#include "platform/rtl/clock.h"

namespace orvelle::db {

namespace {

// The constructor and the session look-up in HandleReceive share this constant, so a connection
// and its session are of the same kind.
constexpr auto kAdmin = TZODAVESessionKind::kAdmin;
// From this client version a user's maximum connections travels.
constexpr int64_t kMaxConnectionsVersion = 40900;
// The maximum connections of a user added or modified by an older client.
constexpr uint16_t kDefaultMaxConnections = 100;

}  // namespace

TZODAVEAdminThread::TZODAVEAdminThread(TZODAVEServerManager& manager, IZODAVEWireHost& host,
                                       TZODAVEServerSocketWrapper* socket_wrapper)
    : TZODAVEHandshakeThread(manager, kAdmin, host, socket_wrapper) {}

// Stops and joins while this class's part of the object still exists; the base destructor then
// finds the thread joined. When the thread deletes itself, this runs on that thread and the wait
// returns at once instead of joining.
TZODAVEAdminThread::~TZODAVEAdminThread() { TerminateAndWait(); }

// Serves one request in stages: connection requests, which need no session here, then the session
// look-up, the login, the check for a logged-in user, and last the administration groups. Each
// stage either ends the request or lets it pass to the next, so their order decides what a client
// may ask before it has logged in.
void TZODAVEAdminThread::HandleReceive(uint16_t request_code, bool in_callback, uint16_t /*callback_type*/) {
  if (HandleConnectionRequest(request_code, in_callback)) return;
  TZODAVEServerSessions& sessions = Manager().Sessions();
  // Inside a callback the session is acquired without its lock, and the unlocker below then gets
  // nullptr. Both tests of in_callback must agree, or a lock would be left held or one released
  // that this call never took.
  TZODAVEBaseSession* session = sessions.AcquireSession(kAdmin, SessionHandle(), /*lock=*/!in_callback, this);
  if (session == nullptr) return SendInvalidRequest();
  // Covers every way out below, the early returns and the exceptions included.
  TZODAVESessionUnlocker unlock(sessions, in_callback ? nullptr : session);
  // Taken before the try block so that the handler can still name the user. For a login request it
  // is the name the session had before LoginRequest ran.
  const std::string user = session->UserName();
  try {
    // Must come before the logged-in check, which a client that is just logging in could not pass.
    if (request_code == REQUEST_LOGIN) return LoginRequest(*session);
    if (!CheckLoggedIn(user)) return;
    if (!AdminRequest(request_code, user)) SendInvalidRequest();
  } catch (const std::exception& error) {
    // Turns a failure in decoding or in the engine into a reply for the client. Exceptions not
    // derived from std::exception are not caught here and leave the method.
    SendException(error, user, {});
  }
}

// --- Items ---

std::string TZODAVEAdminThread::UnpackText() {
  // Returns the text by value so that a read can stand directly in a call's argument list. Each
  // call consumes the next item of the request, so a call that needs two items reads the first
  // into a local beforehand: C++ does not fix the order in which arguments are evaluated.
  std::string text;
  UnpackString(text);
  return text;
}

// Writes the count first and then the items, which is the form UnpackList reads. An empty list is
// a lone 0; a list of two names is 2 followed by the two strings.
void TZODAVEAdminThread::PackList(const rtl::StringList& list) {
  PackValue<int32_t>(list.Count());
  for (int i = 0; i < list.Count(); ++i) PackString(list[i]);
}

// Appends to list without clearing it, so callers pass an empty one. A count of zero or less adds
// nothing.
void TZODAVEAdminThread::UnpackList(rtl::StringList& list) {
  const auto count = UnpackValue<int32_t>();
  // Each item is at least its 4 length bytes: a count beyond what is left is read as far as the items go (15002).
  for (int32_t i = 0; i < count; ++i) list.Add(UnpackText());
}

// --- Requests ---

bool TZODAVEAdminThread::AdminRequest(uint16_t request_code, const std::string& user_name) {
  // The success code and BeginPack come first because the group methods pack their answers while
  // they run. If one of them throws, EndPack is skipped and HandleReceive sends the exception
  // instead.
  ReplyHeader().ResultCode = 0;
  BeginPack();
  // The groups are tried from left to right until one returns true. This works because a group
  // that does not know the code returns false before it unpacks or packs anything, so the next one
  // finds the request untouched. REQUEST_DELETEPROC, for example, passes the user and database
  // groups, is served by the procedure group and never reaches the event group.
  // REQUEST_SESSIONPARAMS is accepted with no items in the reply.
  const bool served = request_code == REQUEST_SESSIONPARAMS || UserRequest(request_code) ||
                      DatabaseRequest(request_code) || ProcedureRequest(request_code, user_name) ||
                      EventRequest(request_code) || ServerRequest(request_code) || SessionRequest(request_code);
  // An unserved request leaves the reply unfinished; HandleReceive answers it as invalid.
  if (served) EndPack();
  return served;
}

// Like the other groups, decodes the items in the order the client sent them, calls the engine,
// and packs an answer only after that call has returned. A new code needs its own case here, since
// the default hands the request on to the next group.
bool TZODAVEAdminThread::UserRequest(uint16_t request_code) {
  TZODAVEEngineManager& engine = Host().Engine();
  switch (request_code) {
    case REQUEST_GETUSERNAMES: {
      rtl::StringList names;
      engine.GetServerUserNames(names);
      PackList(names);
      return true;
    }
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER: {
      // Adding and modifying carry the same items, so one decoder serves both and the request code
      // only selects the engine call. The order of these reads is the message format and must not
      // change.
      const std::string name = UnpackText();
      TZODAVEServerUser user;
      user.UserPassword = UnpackText();
      user.UserDescription = UnpackText();
      user.IsAdministrator = UnpackValue<uint8_t>() != 0;
      // An older client does not send this item, so nothing may be read for it. Version 40899
      // gives 100 without a read; version 40900 gives the value from the request.
      user.MaxConnections =
          ClientVersion() >= kMaxConnectionsVersion ? UnpackValue<uint16_t>() : kDefaultMaxConnections;
      if (request_code == REQUEST_ADDUSER) {
        engine.AddServerUser(name, user);
      } else {
        engine.ModifyServerUser(name, user);
      }
      return true;
    }
    case REQUEST_DELETEUSER:
      engine.DeleteServerUser(UnpackText());
      return true;
    case REQUEST_GETUSER: {
      TZODAVEServerUser user;
      engine.GetServerUser(UnpackText(), user);
      PackString(user.UserPassword);
      PackString(user.UserDescription);
      PackValue<uint8_t>(user.IsAdministrator ? 1 : 0);
      // Uses the same version limit as the request above; an older client would not expect this
      // extra item at the end.
      if (ClientVersion() >= kMaxConnectionsVersion) PackValue<uint16_t>(user.MaxConnections);
      return true;
    }
    default:
      return false;
  }
}

// Serves the databases and the users' rights on each of them. The rights requests name the
// database first and then the user pattern.
bool TZODAVEAdminThread::DatabaseRequest(uint16_t request_code) {
  TZODAVEEngineManager& engine = Host().Engine();
  switch (request_code) {
    case REQUEST_GETDBNAMES: {
      rtl::StringList names;
      engine.GetServerDatabaseNames(names);
      PackList(names);
      return true;
    }
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
      // Name, description and path arrive as three strings in this order. Swapping two reads would
      // still decode without an error but store the values in the wrong fields.
      const std::string name = UnpackText();
      TZODAVEServerDatabase database;
      database.DatabaseDescription = UnpackText();
      database.ServerPath = UnpackText();
      if (request_code == REQUEST_ADDDB) {
        engine.AddServerDatabase(name, database);
      } else {
        engine.ModifyServerDatabase(name, database);
      }
      return true;
    }
    case REQUEST_DELETEDB:
      engine.DeleteServerDatabase(UnpackText());
      return true;
    case REQUEST_GETDB: {
      TZODAVEServerDatabase database;
      engine.GetServerDatabase(UnpackText(), database);
      PackString(database.DatabaseDescription);
      PackString(database.ServerPath);
      return true;
    }
    case REQUEST_GETDBUSERNAMES: {
      rtl::StringList names;
      engine.GetServerDatabaseUserNames(UnpackText(), names);
      PackList(names);
      return true;
    }
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER: {
      const std::string database = UnpackText();
      const std::string pattern = UnpackText();
      // Rights are a set of 32 bits sent as a signed number. The cast keeps the bits, so -1 in the
      // request becomes 0xFFFFFFFF.
      const auto rights = static_cast<uint32_t>(UnpackValue<int32_t>());
      if (request_code == REQUEST_ADDDBUSER) {
        engine.AddServerDatabaseUser(database, pattern, rights);
      } else {
        engine.ModifyServerDatabaseUser(database, pattern, rights);
      }
      return true;
    }
    case REQUEST_DELETEDBUSER: {
      // Read into a local first, because the order of two UnpackText calls within one argument
      // list would be unspecified.
      const std::string database = UnpackText();
      engine.DeleteServerDatabaseUser(database, UnpackText());
      return true;
    }
    case REQUEST_GETDBUSER: {
      const std::string database = UnpackText();
      uint32_t rights = 0;
      engine.GetServerDatabaseUser(database, UnpackText(), rights);
      // The reverse of the cast made when rights are received: 0xFFFFFFFF goes out as -1.
      PackValue<int32_t>(static_cast<int32_t>(rights));
      return true;
    }
    default:
      return false;
  }
}

// Follows the pattern of the database group. The calling user's name is needed only for the list
// of names; the other cases ignore it.
bool TZODAVEAdminThread::ProcedureRequest(uint16_t request_code, const std::string& user_name) {
  TZODAVEEngineManager& engine = Host().Engine();
  switch (request_code) {
    case REQUEST_GETPROCNAMES: {
      rtl::StringList names;
      // Asks the server configuration instead of the engine, as this list is requested on behalf
      // of the calling user.
      Manager().ServerConfiguration().GetProcedureList(user_name, /*check_admin=*/true, names);
      PackList(names);
      return true;
    }
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC: {
      const std::string name = UnpackText();
      const std::string description = UnpackText();
      if (request_code == REQUEST_ADDPROC) {
        engine.AddServerProcedure(name, description);
      } else {
        engine.ModifyServerProcedure(name, description);
      }
      return true;
    }
    case REQUEST_DELETEPROC:
      engine.DeleteServerProcedure(UnpackText());
      return true;
    case REQUEST_GETPROC: {
      std::string description;
      engine.GetServerProcedure(UnpackText(), description);
      PackString(description);
      return true;
    }
    case REQUEST_GETPROCUSERNAMES: {
      rtl::StringList names;
      engine.GetServerProcedureUserNames(UnpackText(), names);
      PackList(names);
      return true;
    }
    case REQUEST_ADDPROCUSER:
    case REQUEST_MODIFYPROCUSER: {
      // Same item order and same signed form of the rights as for database users.
      const std::string procedure = UnpackText();
      const std::string pattern = UnpackText();
      const auto rights = static_cast<uint32_t>(UnpackValue<int32_t>());
      if (request_code == REQUEST_ADDPROCUSER) {
        engine.AddServerProcedureUser(procedure, pattern, rights);
      } else {
        engine.ModifyServerProcedureUser(procedure, pattern, rights);
      }
      return true;
    }
    case REQUEST_DELETEPROCUSER: {
      // The procedure name must be consumed before the pattern, hence the separate statement.
      const std::string procedure = UnpackText();
      engine.DeleteServerProcedureUser(procedure, UnpackText());
      return true;
    }
    case REQUEST_GETPROCUSER: {
      const std::string procedure = UnpackText();
      uint32_t rights = 0;
      engine.GetServerProcedureUser(procedure, UnpackText(), rights);
      PackValue<int32_t>(static_cast<int32_t>(rights));
      return true;
    }
    default:
      return false;
  }
}

// Serves the scheduled events. The field order in REQUEST_GETEVENT repeats that of adding and
// modifying, so a new field has to be placed at the same point in both.
bool TZODAVEAdminThread::EventRequest(uint16_t request_code) {
  TZODAVEEngineManager& engine = Host().Engine();
  switch (request_code) {
    case REQUEST_GETEVENTNAMES: {
      rtl::StringList names;
      engine.GetServerEventNames(names);
      PackList(names);
      return true;
    }
    case REQUEST_ADDEVENT:
    case REQUEST_MODIFYEVENT: {
      const std::string name = UnpackText();
      TZODAVEServerEvent event;
      event.EventDescription = UnpackText();
      event.EventRunType = UnpackValue<uint8_t>();
      event.EventStartDate = UnpackDouble();
      event.EventEndDate = UnpackDouble();
      event.EventStartTime = UnpackDouble();
      event.EventEndTime = UnpackDouble();
      event.EventInterval = UnpackValue<uint16_t>();
      // The seven day flags are read as one block, one byte for each day. Any non-zero byte counts
      // as set: 1, 0, 2 gives true, false, true for the first three days.
      std::array<uint8_t, 7> days{};
      Unpack(days.data(), days.size());
      for (size_t i = 0; i < days.size(); ++i) event.EventDays[i] = days[i] != 0;
      event.EventDayOfMonth = UnpackValue<uint8_t>();
      event.EventDayOfWeek = UnpackValue<uint8_t>();
      // Same scheme as the days, with twelve bytes for the months.
      std::array<uint8_t, 12> months{};
      Unpack(months.data(), months.size());
      for (size_t i = 0; i < months.size(); ++i) event.EventMonths[i] = months[i] != 0;
      if (request_code == REQUEST_ADDEVENT) {
        engine.AddServerEvent(name, event);
      } else {
        engine.ModifyServerEvent(name, event);
      }
      return true;
    }
    case REQUEST_DELETEEVENT:
      engine.DeleteServerEvent(UnpackText());
      return true;
    case REQUEST_GETEVENT: {
      TZODAVEServerEvent event;
      engine.GetServerEvent(UnpackText(), event);
      // The name is not sent back, since the client supplied it in the request.
      PackString(event.EventDescription);
      PackValue<uint8_t>(event.EventRunType);
      PackDouble(event.EventStartDate);
      PackDouble(event.EventEndDate);
      PackDouble(event.EventStartTime);
      PackDouble(event.EventEndTime);
      PackValue<uint16_t>(event.EventInterval);
      std::array<uint8_t, 7> days{};
      // Flags go out as exactly 0 or 1, whatever non-zero byte the client once sent for them.
      for (size_t i = 0; i < days.size(); ++i) days[i] = event.EventDays[i] ? 1 : 0;
      Pack(days.data(), static_cast<int32_t>(days.size()));
      PackValue<uint8_t>(event.EventDayOfMonth);
      PackValue<uint8_t>(event.EventDayOfWeek);
      std::array<uint8_t, 12> months{};
      for (size_t i = 0; i < months.size(); ++i) months[i] = event.EventMonths[i] ? 1 : 0;
      Pack(months.data(), static_cast<int32_t>(months.size()));
      // Only the answer has this item; a client cannot set the last run when it adds or modifies
      // an event.
      PackDouble(event.EventLastRun);
      return true;
    }
    default:
      return false;
  }
}

// Changing and reading the configuration and starting and stopping the main server go through the
// engine; nearly everything else is read from the server manager.
bool TZODAVEAdminThread::ServerRequest(uint16_t request_code) {
  TZODAVEEngineManager& engine = Host().Engine();
  TZODAVEServerManager& manager = Manager();
  switch (request_code) {
    case REQUEST_MODIFYCONFIG: {
      // Collects the whole configuration first; the engine is called only after both address lists
      // have been read, so a failed read changes nothing.
      TZODAVEServerConfig config;
      config.DenyLogins = UnpackValue<uint8_t>() != 0;
      config.MaxConnections = UnpackValue<uint16_t>();
      config.ConnectTimeout = UnpackValue<uint16_t>();
      config.DeadSessionInterval = UnpackValue<uint16_t>();
      config.DeadSessionExpires = UnpackValue<uint16_t>();
      config.MaxDeadSessions = UnpackValue<uint16_t>();
      config.TempDirectory = UnpackText();
      rtl::StringList authorized, blocked;
      // Authorized comes before blocked. Both lists have the same form, so a swap would not be
      // noticed in decoding but would reverse their meaning.
      UnpackList(authorized);
      UnpackList(blocked);
      engine.ModifyServerConfig(config, authorized, blocked);
      return true;
    }
    case REQUEST_GETCONFIG: {
      TZODAVEServerConfig config;
      rtl::StringList authorized, blocked;
      engine.GetServerConfig(config, authorized, blocked);
      // Packs the fields in the order in which REQUEST_MODIFYCONFIG reads them; keep the two cases
      // in step.
      PackValue<uint8_t>(config.DenyLogins ? 1 : 0);
      PackValue<uint16_t>(config.MaxConnections);
      PackValue<uint16_t>(config.ConnectTimeout);
      PackValue<uint16_t>(config.DeadSessionInterval);
      PackValue<uint16_t>(config.DeadSessionExpires);
      PackValue<uint16_t>(config.MaxDeadSessions);
      PackString(config.TempDirectory);
      PackList(authorized);
      PackList(blocked);
      return true;
    }
    case REQUEST_GETLOGCOUNT:
      PackValue<int32_t>(manager.GetLogCount());
      return true;
    case REQUEST_GETLOGRECORD: {
      // The record is converted to its byte layout first and then packed as one block, not field
      // by field.
      const auto record = PackLogRecord(manager.GetLogRecord(UnpackValue<int32_t>()));
      Pack(record.data(), static_cast<int32_t>(record.size()));
      return true;
    }
    case REQUEST_GETSERVERNAME:
      PackString(manager.Name());
      return true;
    case REQUEST_GETSERVERDESC:
      PackString(manager.Description());
      return true;
    case REQUEST_STARTSERVER:
      // The reply has no items and is completed only after this call has returned; an exception
      // from it reaches the client as an error.
      engine.StartMainServer();
      return true;
    case REQUEST_STOPSERVER:
      engine.StopMainServer();
      return true;
    case REQUEST_GETUPTIME:
      PackValue<int64_t>(manager.GetUpTime());
      return true;
    case REQUEST_GETMEMORYUSAGE:
      PackDouble(manager.GetMemoryUsage());
      return true;
    case REQUEST_GETMAINPORT:
      PackValue<int32_t>(manager.Settings().main_port);
      return true;
    case REQUEST_GETADMINPORT:
      PackValue<int32_t>(manager.Settings().admin_port);
      return true;
    case REQUEST_GETMAINADDRESS:
      PackString(manager.Settings().main_address);
      return true;
    case REQUEST_GETADMINADDRESS:
      PackString(manager.Settings().admin_address);
      return true;
    case REQUEST_GETDATETIME:
      // Local time comes straight from the runtime clock, whereas the UTC request below asks the
      // manager.
      PackDouble(rtl::Now());
      return true;
    case REQUEST_GETUTCDATETIME:
      PackDouble(manager.GetUTCDateTime());
      return true;
    default:
      return false;
  }
}

// The last group tried: a code that is unknown here as well makes AdminRequest return false.
bool TZODAVEAdminThread::SessionRequest(uint16_t request_code) {
  TZODAVEServerManager& manager = Manager();
  switch (request_code) {
    case REQUEST_GETSESSIONS:
      PackValue<int32_t>(manager.GetServerSessionCount());
      return true;
    case REQUEST_GETCONNECTEDSESSIONS:
      PackValue<int32_t>(manager.GetConnectedServerSessionCount());
      return true;
    case REQUEST_GETSESSIONINFO: {
      TZODAVEServerSessionInfo info;
      const bool found = manager.GetServerSessionInfo(UnpackValue<int32_t>(), info);
      // This byte tells the client whether the session's fields follow. For an unknown session the
      // reply is a single 0, and the method still returns true because the request itself was
      // served.
      PackValue<uint8_t>(found ? 1 : 0);
      if (!found) return true;
      PackValue<int32_t>(info.SessionID);
      PackDouble(info.CreatedOn);
      PackDouble(info.LastConnectedOn);
      PackString(info.UserName);
      PackString(info.UserAddress);
      PackValue<uint8_t>(info.IsEncryptedSession ? 1 : 0);
      PackString(info.LastUserAddress);
      return true;
    }
    case REQUEST_DISCONNECTSESSION:
      // A false result is sent as 0 in a normal reply, not as an error; removing a session below
      // works the same way.
      PackValue<uint8_t>(manager.DisconnectServerSession(UnpackValue<int32_t>()) ? 1 : 0);
      return true;
    case REQUEST_REMOVESESSION:
      PackValue<uint8_t>(manager.RemoveServerSession(UnpackValue<int32_t>()) ? 1 : 0);
      return true;
    default:
      return false;
  }
}

}  // namespace orvelle::db
