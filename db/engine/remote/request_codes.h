// The request codes of the client/server messages: the same numbers on both ends, with their constant names.
//
// TranslateRequestConstant gives a code's constant name (the server's log and the client's trace records show it);
// a code outside the table gives an empty text. Code 840 (a user changes the own password) has no constant name;
// 670, 680, 690, 700 and 770 are named but never sent by the client.
//
// Pure data; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvelle::db {

// The resend table in resend_rule.cpp lists these codes as plain numbers. Renumbering a constant
// here needs the same change there, or the resend rule keeps following the old number.
inline constexpr uint16_t REQUEST_CONNECTPARAMS = 0;
// SendPing writes this straight to the connection under the request lock instead of using
// TZODAVERemoteRequest, so the resend table does not govern it. It makes its own two attempts,
// with a reconnect between them if the connection is down.
inline constexpr uint16_t REQUEST_PING = 1;
inline constexpr uint16_t REQUEST_RECONNECT = 10;
inline constexpr uint16_t REQUEST_LOGIN = 20;
inline constexpr uint16_t REQUEST_LOGOUT = 30;
// SetSessionParams sends this with the connection check switched off, so beginning the request
// does not itself reconnect a dead connection.
inline constexpr uint16_t REQUEST_SESSIONPARAMS = 40;
// Not in the resend table, unlike the password requests 80, 90 and 100. For a server that is too
// old, RemoveAllRemoteMemoryTables returns before it takes the request lock.
inline constexpr uint16_t REQUEST_DELALLMEMTABLES = 41;
inline constexpr uint16_t REQUEST_GETTABLENAMES = 50;
// Sent when the local open leaves the use count at 1. The handle in the reply becomes the
// manager's RemoteID, which REQUEST_CLOSEDATADIR sends back later. If the request fails, the local
// open is undone before the error goes on to the caller.
inline constexpr uint16_t REQUEST_OPENDATADIR = 60;
// CloseDatabase swallows any failure of this request, so its caller cannot tell whether the server
// released the handle.
inline constexpr uint16_t REQUEST_CLOSEDATADIR = 70;
inline constexpr uint16_t REQUEST_ADDPASSWORD = 80;
inline constexpr uint16_t REQUEST_DELPASSWORD = 90;
inline constexpr uint16_t REQUEST_DELALLPASSWORDS = 100;
// The three transaction codes are not repeatable. If the connection drops after a commit has
// completely gone out, the caller gets 11276 and must find out whether the commit took effect.
inline constexpr uint16_t REQUEST_STARTTRANS = 110;
inline constexpr uint16_t REQUEST_COMMITTRANS = 120;
inline constexpr uint16_t REQUEST_ROLLBACKTRANS = 130;
inline constexpr uint16_t REQUEST_BACKUP = 131;
// The one repeatable code of the backup group; 131 and 133 are not sent twice once they have
// completely gone out.
inline constexpr uint16_t REQUEST_BACKUPINFO = 132;
inline constexpr uint16_t REQUEST_RESTORE = 133;
// Codes 140 to 170 make, open, close and free cursors and are not repeatable, while the index and
// positioning codes 180 to 220 are.
inline constexpr uint16_t REQUEST_CREATECURSOR = 140;
inline constexpr uint16_t REQUEST_OPENCURSOR = 150;
inline constexpr uint16_t REQUEST_CLOSECURSOR = 160;
inline constexpr uint16_t REQUEST_FREECURSOR = 170;
inline constexpr uint16_t REQUEST_SETINDEXNAME = 180;
inline constexpr uint16_t REQUEST_SETTOBEGIN = 190;
inline constexpr uint16_t REQUEST_SETTOEND = 200;
inline constexpr uint16_t REQUEST_SETTORECNO = 210;
inline constexpr uint16_t REQUEST_SETTOCURSOR = 220;
// IsRepeatableRequest answers false for this code whatever its parameters are, so a read without a
// lock is resent only if its sender called MarkRepeatable.
inline constexpr uint16_t REQUEST_GETCURRECORD = 230;
inline constexpr uint16_t REQUEST_CLONECURRECORD = 240;
inline constexpr uint16_t REQUEST_GETNEXTRECORD = 250;
inline constexpr uint16_t REQUEST_GETPRIORRECORD = 260;
// None of the codes 270 to 320 is repeatable: an append sent twice could leave two records.
inline constexpr uint16_t REQUEST_APPENDRECORD = 270;
inline constexpr uint16_t REQUEST_MODIFYRECORD = 280;
inline constexpr uint16_t REQUEST_DELETERECORD = 290;
inline constexpr uint16_t REQUEST_CANCELRECORD = 300;
inline constexpr uint16_t REQUEST_FLUSHBUFFERS = 310;
inline constexpr uint16_t REQUEST_FLUSHOSBUFFERS = 320;
inline constexpr uint16_t REQUEST_REFRESH = 330;
inline constexpr uint16_t REQUEST_SETTOBOOKMARK = 340;
inline constexpr uint16_t REQUEST_FIND = 350;
inline constexpr uint16_t REQUEST_LOCATE = 360;
inline constexpr uint16_t REQUEST_SETRANGE = 370;
inline constexpr uint16_t REQUEST_RESETRANGE = 380;
// Lock and unlock requests, 390 to 430, are not repeatable, so after a loss the caller cannot
// assume either state of the lock.
inline constexpr uint16_t REQUEST_LOCKTABLE = 390;
inline constexpr uint16_t REQUEST_UNLOCKTABLE = 400;
inline constexpr uint16_t REQUEST_UNLOCKRECORD = 410;
inline constexpr uint16_t REQUEST_LOCKSEMAPHORE = 420;
inline constexpr uint16_t REQUEST_UNLOCKSEMAPHORE = 430;
inline constexpr uint16_t REQUEST_GETDATAHEADER = 440;
inline constexpr uint16_t REQUEST_TABLEEXISTS = 450;
inline constexpr uint16_t REQUEST_TABLESIZE = 451;
// Of the table operations from here to 590, only REQUEST_SAVETOSTREAM is in the resend table.
inline constexpr uint16_t REQUEST_CREATETABLE = 470;
inline constexpr uint16_t REQUEST_ALTERTABLE = 480;
inline constexpr uint16_t REQUEST_REPAIRTABLE = 490;
inline constexpr uint16_t REQUEST_UPGRADETABLE = 500;
inline constexpr uint16_t REQUEST_EMPTYTABLE = 510;
inline constexpr uint16_t REQUEST_DELETETABLE = 520;
inline constexpr uint16_t REQUEST_RENAMETABLE = 530;
inline constexpr uint16_t REQUEST_OPTIMIZETABLE = 540;
inline constexpr uint16_t REQUEST_COPYTABLE = 550;
inline constexpr uint16_t REQUEST_IMPORTTABLE = 560;
inline constexpr uint16_t REQUEST_EXPORTTABLE = 570;
inline constexpr uint16_t REQUEST_LOADFROMSTREAM = 580;
inline constexpr uint16_t REQUEST_SAVETOSTREAM = 590;
inline constexpr uint16_t REQUEST_ADDPRIMARYINDEX = 600;
inline constexpr uint16_t REQUEST_ADDSECONDARYINDEX = 610;
inline constexpr uint16_t REQUEST_DELETEINDEX = 620;
inline constexpr uint16_t REQUEST_DELETEALLINDEXES = 630;
inline constexpr uint16_t REQUEST_OPENBLOB = 640;
inline constexpr uint16_t REQUEST_FREEBLOB = 650;
inline constexpr uint16_t REQUEST_FREEALLBLOBS = 660;
inline constexpr uint16_t REQUEST_GETBLOB = 670;
inline constexpr uint16_t REQUEST_PUTBLOB = 680;
inline constexpr uint16_t REQUEST_TRUNCATEBLOB = 690;
inline constexpr uint16_t REQUEST_GETBLOBSIZE = 700;
inline constexpr uint16_t REQUEST_TEXTINDEXPARAMS = 710;
// Adding or dropping a filter (720 to 740) is not repeatable; switching one on or off (750, 760)
// is, because a second run leaves the same state.
inline constexpr uint16_t REQUEST_ADDEXPRFILTER = 720;
inline constexpr uint16_t REQUEST_ADDCALLBACKFILTER = 730;
inline constexpr uint16_t REQUEST_DROPFILTER = 740;
inline constexpr uint16_t REQUEST_ACTIVATEFILTER = 750;
inline constexpr uint16_t REQUEST_DEACTIVATEFILTER = 760;
inline constexpr uint16_t REQUEST_GETFILTEROPTIMIZELEVEL = 770;
// Sent in the middle of another request, after a callback handler has begun an answer. A resend
// after a lost connection uses the kept copy of the outer request, not this answer.
inline constexpr uint16_t REQUEST_CALLBACKRESPONSE = 780;
inline constexpr uint16_t REQUEST_CREATESTMT = 790;
// Repeatable, whereas creating, executing and freeing a statement (790, 810, 820) are not.
inline constexpr uint16_t REQUEST_PREPARESTMT = 800;
inline constexpr uint16_t REQUEST_EXECUTESTMT = 810;
inline constexpr uint16_t REQUEST_FREESTMT = 820;
inline constexpr uint16_t REQUEST_SAVERESULT = 830;
// From here to 1060 the GET codes are in the resend table, and the ADD, MODIFY and DELETE codes
// are not.
inline constexpr uint16_t REQUEST_GETUSERNAMES = 850;
inline constexpr uint16_t REQUEST_ADDUSER = 860;
inline constexpr uint16_t REQUEST_MODIFYUSER = 870;
inline constexpr uint16_t REQUEST_DELETEUSER = 880;
inline constexpr uint16_t REQUEST_GETUSER = 890;
inline constexpr uint16_t REQUEST_GETDBNAMES = 900;
inline constexpr uint16_t REQUEST_GETPROCNAMES = 901;
inline constexpr uint16_t REQUEST_ADDDB = 910;
inline constexpr uint16_t REQUEST_ADDPROC = 911;
inline constexpr uint16_t REQUEST_MODIFYDB = 920;
inline constexpr uint16_t REQUEST_MODIFYPROC = 921;
inline constexpr uint16_t REQUEST_DELETEDB = 930;
inline constexpr uint16_t REQUEST_DELETEPROC = 931;
inline constexpr uint16_t REQUEST_GETDB = 940;
inline constexpr uint16_t REQUEST_GETPROC = 941;
inline constexpr uint16_t REQUEST_GETDBUSERNAMES = 950;
inline constexpr uint16_t REQUEST_GETPROCUSERNAMES = 951;
inline constexpr uint16_t REQUEST_ADDDBUSER = 960;
inline constexpr uint16_t REQUEST_ADDPROCUSER = 961;
inline constexpr uint16_t REQUEST_MODIFYDBUSER = 970;
inline constexpr uint16_t REQUEST_MODIFYPROCUSER = 971;
inline constexpr uint16_t REQUEST_DELETEDBUSER = 980;
inline constexpr uint16_t REQUEST_DELETEPROCUSER = 981;
inline constexpr uint16_t REQUEST_GETDBUSER = 990;
inline constexpr uint16_t REQUEST_GETPROCUSER = 991;
inline constexpr uint16_t REQUEST_GETEVENTNAMES = 1000;
inline constexpr uint16_t REQUEST_ADDEVENT = 1010;
inline constexpr uint16_t REQUEST_MODIFYEVENT = 1020;
inline constexpr uint16_t REQUEST_DELETEEVENT = 1030;
inline constexpr uint16_t REQUEST_GETEVENT = 1040;
inline constexpr uint16_t REQUEST_MODIFYCONFIG = 1050;
inline constexpr uint16_t REQUEST_GETCONFIG = 1060;
inline constexpr uint16_t REQUEST_GETLOGCOUNT = 1070;
inline constexpr uint16_t REQUEST_GETLOGRECORD = 1080;
inline constexpr uint16_t REQUEST_GETSERVERNAME = 1090;
inline constexpr uint16_t REQUEST_GETSERVERDESC = 1100;
// Starting and stopping the server are not repeatable, unlike the queries around them.
inline constexpr uint16_t REQUEST_STARTSERVER = 1110;
inline constexpr uint16_t REQUEST_STOPSERVER = 1120;
inline constexpr uint16_t REQUEST_GETUPTIME = 1130;
inline constexpr uint16_t REQUEST_GETMEMORYUSAGE = 1140;
inline constexpr uint16_t REQUEST_GETMAINPORT = 1150;
inline constexpr uint16_t REQUEST_GETADMINPORT = 1160;
inline constexpr uint16_t REQUEST_GETMAINADDRESS = 1170;
inline constexpr uint16_t REQUEST_GETMAINTHREADCACHESIZE = 1171;
inline constexpr uint16_t REQUEST_GETADMINADDRESS = 1180;
inline constexpr uint16_t REQUEST_GETADMINTHREADCACHESIZE = 1181;
inline constexpr uint16_t REQUEST_GETSESSIONS = 1190;
inline constexpr uint16_t REQUEST_GETCONNECTEDSESSIONS = 1200;
inline constexpr uint16_t REQUEST_GETSESSIONINFO = 1210;
// This code and 1230 act on a session and are not repeatable; the session queries 1190 to 1210
// are.
inline constexpr uint16_t REQUEST_DISCONNECTSESSION = 1220;
inline constexpr uint16_t REQUEST_REMOVESESSION = 1230;
inline constexpr uint16_t REQUEST_GETDATETIME = 1240;
inline constexpr uint16_t REQUEST_GETUTCDATETIME = 1250;
// Not repeatable, since a server procedure may have effects of its own. A connection lost after
// the call has completely gone out raises 11276 instead of running the procedure twice.
inline constexpr uint16_t REQUEST_PROCEDURE = 1251;
// This code and 1280 are not in the resend table, although the single-record reads 250 and 260
// are. The block reads 1290 to 1330 are in it.
inline constexpr uint16_t REQUEST_READNEXTRECORDBLOCK = 1270;
inline constexpr uint16_t REQUEST_READPRIORRECORDBLOCK = 1280;
inline constexpr uint16_t REQUEST_READFIRSTRECORDBLOCK = 1290;
inline constexpr uint16_t REQUEST_READLASTRECORDBLOCK = 1300;
inline constexpr uint16_t REQUEST_READABSOLUTERECORDBLOCK = 1310;
inline constexpr uint16_t REQUEST_READBOOKMARKRECORDBLOCK = 1320;
inline constexpr uint16_t REQUEST_REFRESHRECORDBLOCK = 1330;
// The block writes 1340 to 1360 follow the single-record writes and are not repeatable.
inline constexpr uint16_t REQUEST_ADDRECORDBLOCK = 1340;
inline constexpr uint16_t REQUEST_UPDATERECORDBLOCK = 1350;
inline constexpr uint16_t REQUEST_DELETERECORDBLOCK = 1360;
// A user changes the own password (no constant name).
inline constexpr uint16_t kRequestChangeOwnPassword = 840;

// The constant name of `request_code` ("REQUEST_..."), or an empty text for a code outside the table.
std::string_view TranslateRequestConstant(uint16_t request_code) noexcept;

}  // namespace orvelle::db
