// The administration requests. Strings are length-prefixed texts; a name list is a count (4) and that many
// strings; rights are 4-byte masks; date-times and the memory usage doubles; days and months 7 and 12 bytes of 0/1.
//
//   850 user names              -                           names
//   890 user                    name                        password, description, admin (1), max conn. (2, 4.09+)
//   860/870 add/modify user     name, password, description, admin (1), max connections (2, servers 4.09+)
//   840 own password            name, new password
//   880 delete user             name
//   900/901 database/procedure names                        names
//   940 database                name                        description, server path
//   910/920 add/modify database name, description, server path
//   941 procedure               name                        description
//   911/921 add/modify procedure name, description
//   930/931 delete database/procedure                       name
//   950/951 their user names    name                        names
//   990/991 their user          name, user                  rights
//   960/970/961/971 add/modify their user: name, user, rights;  980/981 delete: name, user
//   1000 event names                                        names
//   1040 event                  name                        description, run type (1), start date, end date,
//                                                           start time, end time, interval (2), days, day of
//                                                           month (1), day of week (1), months, last run
//   1010/1020 add/modify event  name and the values above without the last run;  1030 delete: name
//   1060 config                 -                           deny logins (1), max connections, connect time-out,
//                                                           dead-session interval, expiry, max dead sessions (2
//                                                           each), temp folder, authorised and blocked addresses
//   1050 modify config          the same values in the same order
//   1070 log count (4);  1080 log record: number (4) -> 416 bytes
//   1110/1120 start/stop;  1090/1100/1170/1180 texts;  1130 up time (8);  1140 memory (double);
//   1150/1160/1171/1181/1190/1200 32-bit values;  1240/1250 date-times
//   1210 session info           number (4)                  found (1); then id (4), created, last connected,
//                                                           user, address, encrypted (1), last address
//   1220/1230 disconnect/remove session: id (4) -> result (1)
#include "db/engine/remote/remote_admin.h"

#include <array>
#include <charconv>
#include <type_traits>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/events/log_record_layout.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// Code 840 (a user's own password) has no constant name.
constexpr uint16_t kRequestOwnPassword = 840;
// From this server version a user record carries the maximum of connections.
constexpr int64_t kUserMaxConnectionsVersion = 40900;
// What an older server's users are taken to allow.
constexpr uint16_t kDefaultMaxConnections = 100;

// One request: pack, send and receive, the server's error, read. A local session sends nothing and reads nothing.
template <typename PackFn, typename ReadFn>
void Call(TZODAVERemoteClient& client, uint16_t code, PackFn pack, ReadFn read) {
  // For a local session neither callback runs, so a caller's output keeps whatever it held before
  // the call. That is why the getters below give their results a starting value or clear their
  // list first.
  if (!client.Session().IsRemote()) return;
  TZODAVERemoteRequest request(client, code);
  pack(request.Params());
  request.SendReceive();
  // The server's error is raised before read runs, so the read callbacks may assume a successful
  // reply and need no error handling of their own. An exception here also leaves the caller's
  // output as it was before the call.
  request.CheckForException();
  read(request.Reply());
}

// For requests whose success is the whole answer: the reply is still awaited and its error raised,
// but no value is read from it.
template <typename PackFn>
void Call(TZODAVERemoteClient& client, uint16_t code, PackFn pack) {
  Call(client, code, pack, [](TZODAVEFrameReader&) {});
}

// The pack callback of requests without parameters; the message then consists of its header and
// padding.
void NoParams(TZODAVEFrameWriter&) {}

// Takes the next parameter of the reply as text. Each call moves the reader on, so the order of
// calls must match the order in which the server packed the values.
std::string ReadString(TZODAVEFrameReader& reply) {
  std::string text;
  reply.UnpackString(text);
  return text;
}

// Appends a name list (a count, then the names); a count the reply cannot hold raises 15002.
void ReadList(TZODAVEEngineManager& engine, TZODAVEFrameReader& reply, rtl::StringList& list) {
  const int32_t count = reply.UnpackValue<int32_t>();
  // Each name takes at least its 4 length bytes, so with 20 bytes left a count above 5 cannot be
  // true. Checking first keeps a corrupt count from driving the loop. The qualified call names the
  // engine manager's own RaiseError, so an override in a derived class would not be used.
  if (count < 0 || count > reply.Remaining() / 4) engine.TZODAVEEngineManager::RaiseError(ZODAVE_UNCOMPRESS);
  for (int32_t i = 0; i < count; ++i) list.Add(ReadString(reply));
}

// The counterpart of ReadList: an empty list is sent as a count of 0 and nothing more. The count
// must equal the number of strings that follow, or the receiver would take later values for names.
void PackList(TZODAVEFrameWriter& params, const rtl::StringList& list) {
  params.PackValue<int32_t>(list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) params.PackString(list[i]);
}

// Sends the whole array as one parameter, not one per flag: 7 days take 4 length bytes and 7 bytes
// of flags. N comes from the array's type, so resizing the array in the structure changes the wire
// format.
template <size_t N>
void PackFlags(TZODAVEFrameWriter& params, const std::array<bool, N>& flags) {
  std::array<uint8_t, N> bytes{};
  // Written out as 0 or 1, so the wire format does not depend on how the compiler stores a bool.
  for (size_t i = 0; i < N; ++i) bytes[i] = flags[i] ? 1 : 0;
  params.Pack(bytes.data(), static_cast<int32_t>(N));
}

// Reads one parameter of N bytes. A byte other than 0 counts as true, so the reader is more
// lenient than PackFlags, which writes 0 or 1.
template <size_t N>
void ReadFlags(TZODAVEFrameReader& reply, std::array<bool, N>& flags) {
  std::array<uint8_t, N> bytes{};
  reply.Unpack(bytes.data(), N);
  for (size_t i = 0; i < N; ++i) flags[i] = bytes[i] != 0;
}

}  // namespace

// Version 40900 with build 7 gives "4.09 Build 7": 40900 / 10000 is 4, the remainder 900 becomes
// "0900", and the two trailing zeros are dropped.
std::string RemoteEngineVersionText(int64_t version, int32_t build) {
  // The currency integer's whole part, "." (no locale is asked), its ten-thousandths without trailing zeros but
  // with at least two digits: 45100 "4.51", 45000 "4.50", 45125 "4.5125".
  char buffer[32];
  // Negating in unsigned arithmetic is defined for the smallest int64 as well, where negating the
  // signed value would overflow.
  const uint64_t magnitude = version < 0 ? 0 - static_cast<uint64_t>(version) : static_cast<uint64_t>(version);
  std::string text = version < 0 ? "-" : "";
  // to_chars writes no terminator, so append takes the range up to the returned end pointer. The
  // whole part has at most 15 digits, well within the buffer.
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude / 10000).ptr);
  text += '.';
  std::string fraction(4, '0');
  uint64_t rest = magnitude % 10000;
  // Filled from the right into four zeros, so leading zeros survive: a remainder of 900 becomes
  // "0900", not "900", which would read as nine tenths.
  for (int i = 3; i >= 0; --i, rest /= 10) fraction[static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
  while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
  text += fraction;
  text += " Build ";
  // The buffer is reused; the text of the whole part was already copied out of it. A negative
  // build number would appear with its minus sign.
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, build).ptr);
  return text;
}

// --- Users ---

void TZODAVERemoteAdminCalls::GetRemoteUserNames(rtl::StringList& list) {
  // Cleared ahead of the call because ReadList appends. A local session or a failed request
  // therefore leaves the list empty, not holding the names of an earlier call.
  list.Clear();
  Call(client_, REQUEST_GETUSERNAMES, NoParams,
       [&](TZODAVEFrameReader& reply) { ReadList(client_.Session().EngineManager(), reply, list); });
}

void TZODAVERemoteAdminCalls::GetRemoteUser(std::string_view user_name, TZODAVEServerUser& user) {
  Call(
      client_, REQUEST_GETUSER, [&](TZODAVEFrameWriter& params) { params.PackString(user_name); },
      [&](TZODAVEFrameReader& reply) {
        // Filled in a local first and moved out at the end, so an error halfway through the reply
        // leaves the caller's user untouched. The getters for databases and events work the same
        // way.
        TZODAVEServerUser read;
        read.UserPassword = ReadString(reply);
        read.UserDescription = ReadString(reply);
        read.IsAdministrator = reply.UnpackValue<uint8_t>() != 0;
        // An older server's record ends with the administrator flag, so a read here would ask for
        // a value that was not sent. Version 40900 is 4.09, the first that sends it; below that
        // the field is set to 100.
        read.MaxConnections = client_.RemoteEngineVersion() >= kUserMaxConnectionsVersion
                                  ? reply.UnpackValue<uint16_t>()
                                  : kDefaultMaxConnections;
        user = std::move(read);
      });
}

void TZODAVERemoteAdminCalls::AddRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) {
  // An older server does not expect the maximum of connections, so it is left out of the request
  // and the value in user.MaxConnections has no effect there.
  const bool with_max = client_.RemoteEngineVersion() >= kUserMaxConnectionsVersion;
  // The lambda captures by reference, which is fine because Call runs it before returning and does
  // not keep it.
  const auto pack = [&](TZODAVEFrameWriter& params) {
    params.PackString(user_name);
    params.PackString(user.UserPassword);
    params.PackString(user.UserDescription);
    params.PackValue<uint8_t>(user.IsAdministrator ? 1 : 0);
    if (with_max) params.PackValue<uint16_t>(user.MaxConnections);
  };
  Call(client_, REQUEST_ADDUSER, pack);
}

void TZODAVERemoteAdminCalls::ModifyRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) {
  // Same parameters in the same order as AddRemoteUser, including the version test; only the
  // request code tells the server which is meant. A field added to one belongs in the other too.
  const bool with_max = client_.RemoteEngineVersion() >= kUserMaxConnectionsVersion;
  const auto pack = [&](TZODAVEFrameWriter& params) {
    params.PackString(user_name);
    params.PackString(user.UserPassword);
    params.PackString(user.UserDescription);
    params.PackValue<uint8_t>(user.IsAdministrator ? 1 : 0);
    if (with_max) params.PackValue<uint16_t>(user.MaxConnections);
  };
  Call(client_, REQUEST_MODIFYUSER, pack);
}

void TZODAVERemoteAdminCalls::ModifyRemoteUserPassword(std::string_view user_name,
                                                       std::string_view user_password) {
  // Sends just the name and the new password; the old password is not part of the request.
  // Changing another field of a user goes through ModifyRemoteUser, which sends the whole record.
  Call(client_, kRequestOwnPassword, [&](TZODAVEFrameWriter& params) {
    params.PackString(user_name);
    params.PackString(user_password);
  });
}

void TZODAVERemoteAdminCalls::DeleteRemoteUser(std::string_view user_name) {
  // A name the server refuses comes back as its error, raised inside Call; a normal return from a
  // remote session means that no error was reported.
  Call(client_, REQUEST_DELETEUSER, [&](TZODAVEFrameWriter& params) { params.PackString(user_name); });
}

// --- Databases ---

void TZODAVERemoteAdminCalls::GetRemoteDatabaseNames(rtl::StringList& list) {
  // Emptied first, as for the user names, so the result holds names from this reply alone.
  list.Clear();
  Call(client_, REQUEST_GETDBNAMES, NoParams,
       [&](TZODAVEFrameReader& reply) { ReadList(client_.Session().EngineManager(), reply, list); });
}

void TZODAVERemoteAdminCalls::GetRemoteDatabase(std::string_view database_name, TZODAVEServerDatabase& database) {
  Call(
      client_, REQUEST_GETDB, [&](TZODAVEFrameWriter& params) { params.PackString(database_name); },
      [&](TZODAVEFrameReader& reply) {
        // The description precedes the path here and in the add and modify requests. Both are
        // plain strings, so swapping them would raise no error and would silently exchange the two
        // values.
        TZODAVEServerDatabase read;
        read.DatabaseDescription = ReadString(reply);
        read.ServerPath = ReadString(reply);
        database = std::move(read);
      });
}

void TZODAVERemoteAdminCalls::AddRemoteDatabase(std::string_view database_name,
                                                const TZODAVEServerDatabase& database) {
  // The name goes first as the key, then the same two strings that GetRemoteDatabase reads back,
  // in the same order.
  Call(client_, REQUEST_ADDDB, [&](TZODAVEFrameWriter& params) {
    params.PackString(database_name);
    params.PackString(database.DatabaseDescription);
    params.PackString(database.ServerPath);
  });
}

void TZODAVERemoteAdminCalls::ModifyRemoteDatabase(std::string_view database_name,
                                                   const TZODAVEServerDatabase& database) {
  // The whole record is sent, not just what changed, so a caller that alters one field should
  // first fetch the others with GetRemoteDatabase. There is no separate parameter for a new name.
  Call(client_, REQUEST_MODIFYDB, [&](TZODAVEFrameWriter& params) {
    params.PackString(database_name);
    params.PackString(database.DatabaseDescription);
    params.PackString(database.ServerPath);
  });
}

void TZODAVERemoteAdminCalls::DeleteRemoteDatabase(std::string_view database_name) {
  Call(client_, REQUEST_DELETEDB, [&](TZODAVEFrameWriter& params) { params.PackString(database_name); });
}

void TZODAVERemoteAdminCalls::GetRemoteDatabaseUserNames(std::string_view database_name, rtl::StringList& list) {
  list.Clear();
  // Unlike the other name lists so far, this one needs a parameter: the database whose users are
  // wanted.
  Call(
      client_, REQUEST_GETDBUSERNAMES, [&](TZODAVEFrameWriter& params) { params.PackString(database_name); },
      [&](TZODAVEFrameReader& reply) { ReadList(client_.Session().EngineManager(), reply, list); });
}

void TZODAVERemoteAdminCalls::GetRemoteDatabaseUser(std::string_view database_name,
                                                    std::string_view authorized_user, uint32_t& user_rights) {
  // The reply is one 32-bit mask, written straight into user_rights. With a local session the
  // variable is not touched, so the caller should set it beforehand.
  Call(
      client_, REQUEST_GETDBUSER,
      [&](TZODAVEFrameWriter& params) {
        params.PackString(database_name);
        params.PackString(authorized_user);
      },
      [&](TZODAVEFrameReader& reply) { user_rights = reply.UnpackValue<uint32_t>(); });
}

void TZODAVERemoteAdminCalls::AddRemoteDatabaseUser(std::string_view database_name,
                                                    std::string_view authorized_user, uint32_t rights_to_assign) {
  // The database name comes before the user name. Both are strings, so the reverse order would not
  // be caught on this side.
  Call(client_, REQUEST_ADDDBUSER, [&](TZODAVEFrameWriter& params) {
    params.PackString(database_name);
    params.PackString(authorized_user);
    params.PackValue<uint32_t>(rights_to_assign);
  });
}

void TZODAVERemoteAdminCalls::ModifyRemoteDatabaseUser(std::string_view database_name,
                                                       std::string_view authorized_user, uint32_t rights_to_assign) {
  // The mask is sent complete, not as a difference: to add one right, the caller combines it with
  // the mask from GetRemoteDatabaseUser.
  Call(client_, REQUEST_MODIFYDBUSER, [&](TZODAVEFrameWriter& params) {
    params.PackString(database_name);
    params.PackString(authorized_user);
    params.PackValue<uint32_t>(rights_to_assign);
  });
}

void TZODAVERemoteAdminCalls::DeleteRemoteDatabaseUser(std::string_view database_name,
                                                       std::string_view authorized_user) {
  // The pair of names identifies the entry; no rights are sent.
  Call(client_, REQUEST_DELETEDBUSER, [&](TZODAVEFrameWriter& params) {
    params.PackString(database_name);
    params.PackString(authorized_user);
  });
}

// --- Procedures ---

void TZODAVERemoteAdminCalls::GetRemoteProcedureNames(rtl::StringList& list) {
  // ReadList appends, so without this a repeated call would list the procedures twice.
  list.Clear();
  Call(client_, REQUEST_GETPROCNAMES, NoParams,
       [&](TZODAVEFrameReader& reply) { ReadList(client_.Session().EngineManager(), reply, list); });
}

void TZODAVERemoteAdminCalls::GetRemoteProcedure(std::string_view procedure_name,
                                                 std::string& procedure_description) {
  // A procedure's record is a single string, so no local copy is needed: the assignment happens
  // after the read has succeeded.
  Call(
      client_, REQUEST_GETPROC, [&](TZODAVEFrameWriter& params) { params.PackString(procedure_name); },
      [&](TZODAVEFrameReader& reply) { procedure_description = ReadString(reply); });
}

void TZODAVERemoteAdminCalls::AddRemoteProcedure(std::string_view procedure_name,
                                                 std::string_view procedure_description) {
  // Carries a name and a description; unlike a database, a procedure has no path.
  Call(client_, REQUEST_ADDPROC, [&](TZODAVEFrameWriter& params) {
    params.PackString(procedure_name);
    params.PackString(procedure_description);
  });
}

void TZODAVERemoteAdminCalls::ModifyRemoteProcedure(std::string_view procedure_name,
                                                    std::string_view procedure_description) {
  // The name selects the procedure and the description replaces the old one. An empty description
  // is sent as a parameter of length 0, not left out.
  Call(client_, REQUEST_MODIFYPROC, [&](TZODAVEFrameWriter& params) {
    params.PackString(procedure_name);
    params.PackString(procedure_description);
  });
}

void TZODAVERemoteAdminCalls::DeleteRemoteProcedure(std::string_view procedure_name) {
  Call(client_, REQUEST_DELETEPROC, [&](TZODAVEFrameWriter& params) { params.PackString(procedure_name); });
}

void TZODAVERemoteAdminCalls::GetRemoteProcedureUserNames(std::string_view procedure_name, rtl::StringList& list) {
  list.Clear();
  // Follows the database version of this call with a procedure name as the key, and has its own
  // request code.
  Call(
      client_, REQUEST_GETPROCUSERNAMES, [&](TZODAVEFrameWriter& params) { params.PackString(procedure_name); },
      [&](TZODAVEFrameReader& reply) { ReadList(client_.Session().EngineManager(), reply, list); });
}

void TZODAVERemoteAdminCalls::GetRemoteProcedureUser(std::string_view procedure_name,
                                                     std::string_view authorized_user, uint32_t& user_rights) {
  // Rights on a procedure use the same 32-bit form as those on a database, and the output likewise
  // stays unchanged for a local session.
  Call(
      client_, REQUEST_GETPROCUSER,
      [&](TZODAVEFrameWriter& params) {
        params.PackString(procedure_name);
        params.PackString(authorized_user);
      },
      [&](TZODAVEFrameReader& reply) { user_rights = reply.UnpackValue<uint32_t>(); });
}

void TZODAVERemoteAdminCalls::AddRemoteProcedureUser(std::string_view procedure_name,
                                                     std::string_view authorized_user, uint32_t rights_to_assign) {
  // Packs a procedure name, a user name and a mask, the same shape as for a database; the request
  // code decides which kind of object the first name refers to.
  Call(client_, REQUEST_ADDPROCUSER, [&](TZODAVEFrameWriter& params) {
    params.PackString(procedure_name);
    params.PackString(authorized_user);
    params.PackValue<uint32_t>(rights_to_assign);
  });
}

void TZODAVERemoteAdminCalls::ModifyRemoteProcedureUser(std::string_view procedure_name,
                                                        std::string_view authorized_user,
                                                        uint32_t rights_to_assign) {
  // Identical to the add request apart from the code, so the two must be changed together.
  Call(client_, REQUEST_MODIFYPROCUSER, [&](TZODAVEFrameWriter& params) {
    params.PackString(procedure_name);
    params.PackString(authorized_user);
    params.PackValue<uint32_t>(rights_to_assign);
  });
}

void TZODAVERemoteAdminCalls::DeleteRemoteProcedureUser(std::string_view procedure_name,
                                                        std::string_view authorized_user) {
  Call(client_, REQUEST_DELETEPROCUSER, [&](TZODAVEFrameWriter& params) {
    params.PackString(procedure_name);
    params.PackString(authorized_user);
  });
}

// --- Scheduled events ---

namespace {

// Shared by add and modify so that both send one layout. The order mirrors the reads in
// GetRemoteEvent, except that EventLastRun is left out: it is read from the server and not sent
// back.
void PackEvent(TZODAVEFrameWriter& params, std::string_view event_name, const TZODAVEServerEvent& event) {
  params.PackString(event_name);
  params.PackString(event.EventDescription);
  params.PackValue<uint8_t>(event.EventRunType);
  // Dates and times travel as separate doubles of 8 bytes, each with its 4-byte length, so these
  // four values take 48 bytes.
  params.PackDouble(event.EventStartDate);
  params.PackDouble(event.EventEndDate);
  params.PackDouble(event.EventStartTime);
  params.PackDouble(event.EventEndTime);
  params.PackValue<uint16_t>(event.EventInterval);
  // The day flags, the two single bytes and the month flags must stay in this order, as
  // GetRemoteEvent expects them back in the same one.
  PackFlags(params, event.EventDays);
  params.PackValue<uint8_t>(event.EventDayOfMonth);
  params.PackValue<uint8_t>(event.EventDayOfWeek);
  PackFlags(params, event.EventMonths);
}

}  // namespace

void TZODAVERemoteAdminCalls::GetRemoteEventNames(rtl::StringList& list) {
  list.Clear();
  Call(client_, REQUEST_GETEVENTNAMES, NoParams,
       [&](TZODAVEFrameReader& reply) { ReadList(client_.Session().EngineManager(), reply, list); });
}

void TZODAVERemoteAdminCalls::GetRemoteEvent(std::string_view event_name, TZODAVEServerEvent& event) {
  Call(
      client_, REQUEST_GETEVENT, [&](TZODAVEFrameWriter& params) { params.PackString(event_name); },
      [&](TZODAVEFrameReader& reply) {
        // Starts from a fresh structure, so no field of the caller's earlier event can survive
        // into the result.
        TZODAVEServerEvent read;
        read.EventDescription = ReadString(reply);
        read.EventRunType = reply.UnpackValue<uint8_t>();
        read.EventStartDate = reply.UnpackDouble();
        read.EventEndDate = reply.UnpackDouble();
        read.EventStartTime = reply.UnpackDouble();
        read.EventEndTime = reply.UnpackDouble();
        read.EventInterval = reply.UnpackValue<uint16_t>();
        ReadFlags(reply, read.EventDays);
        read.EventDayOfMonth = reply.UnpackValue<uint8_t>();
        read.EventDayOfWeek = reply.UnpackValue<uint8_t>();
        ReadFlags(reply, read.EventMonths);
        // The one value that PackEvent does not send; it ends the reply, after the fields both
        // directions share.
        read.EventLastRun = reply.UnpackDouble();
        event = std::move(read);
      });
}

void TZODAVERemoteAdminCalls::AddRemoteEvent(std::string_view event_name, const TZODAVEServerEvent& event) {
  // The event passes through PackEvent unchanged; its EventLastRun, if set, has no effect on the
  // request.
  Call(client_, REQUEST_ADDEVENT, [&](TZODAVEFrameWriter& params) { PackEvent(params, event_name, event); });
}

void TZODAVERemoteAdminCalls::ModifyRemoteEvent(std::string_view event_name, const TZODAVEServerEvent& event) {
  // Sends every field PackEvent knows, so an event changed in one field should be fetched first,
  // altered and sent back whole.
  Call(client_, REQUEST_MODIFYEVENT, [&](TZODAVEFrameWriter& params) { PackEvent(params, event_name, event); });
}

void TZODAVERemoteAdminCalls::DeleteRemoteEvent(std::string_view event_name) {
  Call(client_, REQUEST_DELETEEVENT, [&](TZODAVEFrameWriter& params) { params.PackString(event_name); });
}

// --- Settings and log ---

void TZODAVERemoteAdminCalls::GetRemoteConfig(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                                              rtl::StringList& blocked_addresses) {
  // The reads follow the order of ModifyRemoteConfig. The five 16-bit settings look alike on the
  // wire, so a swapped pair would give wrong settings without an error.
  Call(client_, REQUEST_GETCONFIG, NoParams, [&](TZODAVEFrameReader& reply) {
    TZODAVEServerConfig read;
    read.DenyLogins = reply.UnpackValue<uint8_t>() != 0;
    read.MaxConnections = reply.UnpackValue<uint16_t>();
    read.ConnectTimeout = reply.UnpackValue<uint16_t>();
    read.DeadSessionInterval = reply.UnpackValue<uint16_t>();
    read.DeadSessionExpires = reply.UnpackValue<uint16_t>();
    read.MaxDeadSessions = reply.UnpackValue<uint16_t>();
    read.TempDirectory = ReadString(reply);
    // The settings are complete at this point and are handed over before the address lists are
    // read, so an error in a list comes after config has been replaced.
    config = std::move(read);
    // The address lists are appended to, not cleared.
    ReadList(client_.Session().EngineManager(), reply, authorized_addresses);
    // Authorised addresses come first, blocked ones second. Nothing in the reply labels them, so
    // their position alone keeps the two lists apart.
    ReadList(client_.Session().EngineManager(), reply, blocked_addresses);
  });
}

void TZODAVERemoteAdminCalls::ModifyRemoteConfig(const TZODAVEServerConfig& config,
                                                 const rtl::StringList& authorized_addresses,
                                                 const rtl::StringList& blocked_addresses) {
  // Sends the full set of settings and both full lists; there is no way to send a single change.
  // Callers should start from GetRemoteConfig, with empty lists since it appends to them.
  Call(client_, REQUEST_MODIFYCONFIG, [&](TZODAVEFrameWriter& params) {
    params.PackValue<uint8_t>(config.DenyLogins ? 1 : 0);
    params.PackValue<uint16_t>(config.MaxConnections);
    params.PackValue<uint16_t>(config.ConnectTimeout);
    params.PackValue<uint16_t>(config.DeadSessionInterval);
    params.PackValue<uint16_t>(config.DeadSessionExpires);
    params.PackValue<uint16_t>(config.MaxDeadSessions);
    params.PackString(config.TempDirectory);
    // Each list carries its own count, which is how the receiver finds where the first ends and
    // the second begins.
    PackList(params, authorized_addresses);
    PackList(params, blocked_addresses);
  });
}

int32_t TZODAVERemoteAdminCalls::GetRemoteLogCount() {
  // The answer for a local session, where no request is made.
  int32_t count = 0;
  Call(client_, REQUEST_GETLOGCOUNT, NoParams,
       [&](TZODAVEFrameReader& reply) { count = reply.UnpackValue<int32_t>(); });
  return count;
}

TZODAVELogRecord TZODAVERemoteAdminCalls::GetRemoteLogRecord(int32_t number) {
  // Zeroed so that a local session, which fills nothing in, still unpacks defined bytes: the
  // result is then the record that 416 zero bytes describe.
  std::array<uint8_t, kLogRecordSize> bytes{};
  Call(
      client_, REQUEST_GETLOGRECORD, [&](TZODAVEFrameWriter& params) { params.PackValue<int32_t>(number); },
      [&](TZODAVEFrameReader& reply) { reply.Unpack(bytes.data(), bytes.size()); });
  // The record arrives as one block of bytes, and the layout shared with the event log splits it
  // into fields after the request is finished.
  return UnpackLogRecord(bytes);
}

// --- Listeners, status and sessions ---

void TZODAVERemoteAdminCalls::StartRemoteServer() { Call(client_, REQUEST_STARTSERVER, NoParams); }

// Returns after the server's reply has arrived, so an error in stopping is raised here and not
// lost.
void TZODAVERemoteAdminCalls::StopRemoteServer() { Call(client_, REQUEST_STOPSERVER, NoParams); }

std::string TZODAVERemoteAdminCalls::GetRemoteEngineVersion() {
  // Makes no request: the text is formed from the version and build number the client object
  // already holds. A local session gets an empty string.
  if (!client_.Session().IsRemote()) return {};
  return RemoteEngineVersionText(client_.RemoteEngineVersion(), client_.RemoteEngineBuildNumber());
}

namespace {

// Covers the requests that take no parameters and return a single value. T selects both the way
// the reply is read and the result's type, so it must match what the server sends for that code.
template <typename T>
T CallForValue(TZODAVERemoteClient& client, uint16_t code) {
  // Value-initialised, so a local session gets 0, 0.0 or an empty string.
  T value{};
  Call(client, code, NoParams, [&](TZODAVEFrameReader& reply) {
    if constexpr (std::is_same_v<T, double>) {
      value = reply.UnpackDouble();
    } else if constexpr (std::is_same_v<T, std::string>) {
      value = ReadString(reply);
    } else {
      // Integers are read at the exact width of T: 4 bytes for int32_t, 8 for int64_t.
      value = reply.UnpackValue<T>();
    }
  });
  return value;
}

}  // namespace

// The date-time stays the double the server sent; no time zone conversion is made here, which is
// why the UTC value has a request of its own.
double TZODAVERemoteAdminCalls::GetRemoteDateTime() { return CallForValue<double>(client_, REQUEST_GETDATETIME); }
double TZODAVERemoteAdminCalls::GetRemoteUTCDateTime() {
  return CallForValue<double>(client_, REQUEST_GETUTCDATETIME);
}
// The one 64-bit integer among these values; reading it as 32 bits would not fit the 8 bytes the
// server sends.
int64_t TZODAVERemoteAdminCalls::GetRemoteUpTime() { return CallForValue<int64_t>(client_, REQUEST_GETUPTIME); }
double TZODAVERemoteAdminCalls::GetRemoteMemoryUsage() {
  return CallForValue<double>(client_, REQUEST_GETMEMORYUSAGE);
}
std::string TZODAVERemoteAdminCalls::GetRemoteServerName() {
  return CallForValue<std::string>(client_, REQUEST_GETSERVERNAME);
}
std::string TZODAVERemoteAdminCalls::GetRemoteServerDescription() {
  return CallForValue<std::string>(client_, REQUEST_GETSERVERDESC);
}
std::string TZODAVERemoteAdminCalls::GetRemoteMainAddress() {
  return CallForValue<std::string>(client_, REQUEST_GETMAINADDRESS);
}
// A result of 0 may just mean that the session is local, so callers should not take it for a port
// the server reported.
int32_t TZODAVERemoteAdminCalls::GetRemoteMainPort() { return CallForValue<int32_t>(client_, REQUEST_GETMAINPORT); }
int32_t TZODAVERemoteAdminCalls::GetRemoteMainThreadCacheSize() {
  return CallForValue<int32_t>(client_, REQUEST_GETMAINTHREADCACHESIZE);
}
std::string TZODAVERemoteAdminCalls::GetRemoteAdminAddress() {
  return CallForValue<std::string>(client_, REQUEST_GETADMINADDRESS);
}
int32_t TZODAVERemoteAdminCalls::GetRemoteAdminPort() {
  return CallForValue<int32_t>(client_, REQUEST_GETADMINPORT);
}
int32_t TZODAVERemoteAdminCalls::GetRemoteAdminThreadCacheSize() {
  return CallForValue<int32_t>(client_, REQUEST_GETADMINTHREADCACHESIZE);
}
int32_t TZODAVERemoteAdminCalls::GetRemoteSessionCount() {
  return CallForValue<int32_t>(client_, REQUEST_GETSESSIONS);
}
int32_t TZODAVERemoteAdminCalls::GetRemoteConnectedSessionCount() {
  return CallForValue<int32_t>(client_, REQUEST_GETCONNECTEDSESSIONS);
}

bool TZODAVERemoteAdminCalls::GetRemoteSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) {
  bool found = false;
  Call(
      client_, REQUEST_GETSESSIONINFO, [&](TZODAVEFrameWriter& params) { params.PackValue<int32_t>(session_num); },
      [&](TZODAVEFrameReader& reply) {
        // The first byte says whether a session exists under that number. If not, the record is
        // absent, so reading on would ask for values that were not sent; info then keeps its
        // contents.
        found = reply.UnpackValue<uint8_t>() != 0;
        if (!found) return;
        TZODAVEServerSessionInfo read;
        read.SessionID = reply.UnpackValue<int32_t>();
        read.CreatedOn = reply.UnpackDouble();
        read.LastConnectedOn = reply.UnpackDouble();
        read.UserName = ReadString(reply);
        read.UserAddress = ReadString(reply);
        read.IsEncryptedSession = reply.UnpackValue<uint8_t>() != 0;
        read.LastUserAddress = ReadString(reply);
        // Handed over after the last field was read, so info is either replaced whole or left
        // alone.
        info = std::move(read);
      });
  return found;
}

bool TZODAVERemoteAdminCalls::DisconnectRemoteSession(int32_t session_id) {
  // Stays false for a local session. For a remote one it is the server's result byte, while a
  // server error is raised as an exception, not returned as false.
  bool result = false;
  Call(
      client_, REQUEST_DISCONNECTSESSION, [&](TZODAVEFrameWriter& params) { params.PackValue<int32_t>(session_id); },
      [&](TZODAVEFrameReader& reply) { result = reply.UnpackValue<uint8_t>() != 0; });
  return result;
}

bool TZODAVERemoteAdminCalls::RemoveRemoteSession(int32_t session_id) {
  bool result = false;
  // Takes the session's id, as DisconnectRemoteSession does, not the number that
  // GetRemoteSessionInfo takes. The id comes from the SessionID that call fills in.
  Call(
      client_, REQUEST_REMOVESESSION, [&](TZODAVEFrameWriter& params) { params.PackValue<int32_t>(session_id); },
      [&](TZODAVEFrameReader& reply) { result = reply.UnpackValue<uint8_t>() != 0; });
  return result;
}

}  // namespace orvelle::db
