// The engine error codes: an unsigned 16-bit number per failure, its category in the high byte (0x22 navigation,
// 0x23 corruption, 0x24 input/output, 0x25 limits, 0x26 integrity, 0x27 invalid requests, 0x28 locking, 0x29
// rights, 0x2A BLOBs, 0x2B operating system, 0x2C server and import/export, 0x2E SQL, 0x2F table versions, 0x30
// searches, 0x33 tables, 0x3A compression, 0x3E locales). Read results use the same codes (0 success, 8705
// beginning of table, 8706 end of table, 8708 record changed by another user, 8709 no current record).
//
// The operating-system codes 11010 to 11047 are defined with the errno mapping (db/lib/os/error_mapping.h), the codes
// of the expression language's readers (10051, 11308, 11949) with it (db/lib/expr/expr_errors.h). Each
// code's constant name and message live in the one code table (error_table.h). Codes 10243, 11299 to 11307 and
// 11315 have a message but no constant name.
#pragma once

#include <cstdint>

#include "db/lib/os/error_mapping.h"
#include "db/lib/expr/expr_errors.h"

namespace orvelle::db {

inline constexpr uint16_t ZODAVE_NONE = 0;
inline constexpr uint16_t ZODAVE_BOF = 8705;
inline constexpr uint16_t ZODAVE_EOF = 8706;
inline constexpr uint16_t ZODAVE_KEYORRECDELETED = 8708;
inline constexpr uint16_t ZODAVE_NOCURRREC = 8709;
inline constexpr uint16_t ZODAVE_RECNOTFOUND = 8710;
inline constexpr uint16_t ZODAVE_ENDOFBLOB = 8711;
inline constexpr uint16_t ZODAVE_HEADERCORRUPT = 8961;
inline constexpr uint16_t ZODAVE_FILECORRUPT = 8962;
inline constexpr uint16_t ZODAVE_MEMOCORRUPT = 8963;
inline constexpr uint16_t ZODAVE_INDEXCORRUPT = 8965;
inline constexpr uint16_t ZODAVE_READERR = 9217;
inline constexpr uint16_t ZODAVE_WRITEERR = 9218;
inline constexpr uint16_t ZODAVE_RECTOOBIG = 9477;
inline constexpr uint16_t ZODAVE_TABLEFULL = 9479;
inline constexpr uint16_t ZODAVE_DATABASEFULL = 9480;
inline constexpr uint16_t ZODAVE_INTERNALLIMIT = 9482;
inline constexpr uint16_t ZODAVE_INDEXLIMIT = 9487;
inline constexpr uint16_t ZODAVE_FLDLIMIT = 9492;
inline constexpr uint16_t ZODAVE_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t ZODAVE_BLOBLIMIT = 9498;
inline constexpr uint16_t ZODAVE_KEYVIOL = 9729;
inline constexpr uint16_t ZODAVE_MINVALERR = 9730;
inline constexpr uint16_t ZODAVE_MAXVALERR = 9731;
inline constexpr uint16_t ZODAVE_REQDERR = 9732;
inline constexpr uint16_t ZODAVE_OUTOFRANGE = 9985;
inline constexpr uint16_t ZODAVE_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t ZODAVE_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t ZODAVE_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t ZODAVE_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t ZODAVE_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t ZODAVE_INVALIDPASSWORD = 10015;
inline constexpr uint16_t ZODAVE_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t ZODAVE_INVALIDIDXDESC = 10023;
inline constexpr uint16_t ZODAVE_INVALIDKEY = 10026;
inline constexpr uint16_t ZODAVE_INDEXEXISTS = 10027;
inline constexpr uint16_t ZODAVE_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t ZODAVE_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t ZODAVE_TABLEOPEN = 10031;
inline constexpr uint16_t ZODAVE_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t ZODAVE_NOSUCHFILTER = 10050;
// ZODAVE_INVALIDFILTER (10051): db/lib/expr/expr_errors.h.
inline constexpr uint16_t ZODAVE_LOCKREADLOCK = 10221;
inline constexpr uint16_t ZODAVE_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t ZODAVE_LOCKWRITELOCK = 10223;
inline constexpr uint16_t ZODAVE_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t ZODAVE_READLOCK = 10225;
inline constexpr uint16_t ZODAVE_READUNLOCK = 10226;
inline constexpr uint16_t ZODAVE_WRITELOCK = 10227;
inline constexpr uint16_t ZODAVE_WRITEUNLOCK = 10228;
inline constexpr uint16_t ZODAVE_TRANSLOCK = 10229;
inline constexpr uint16_t ZODAVE_TRANSUNLOCK = 10230;
inline constexpr uint16_t ZODAVE_LOCKED = 10241;
inline constexpr uint16_t ZODAVE_UNLOCKFAILED = 10242;
inline constexpr uint16_t ZODAVE_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t ZODAVE_RECLOCKFAILED = 10258;
inline constexpr uint16_t ZODAVE_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t ZODAVE_NOTABLOB = 10753;
inline constexpr uint16_t ZODAVE_REMOTECOMMLOST = 11276;
inline constexpr uint16_t ZODAVE_REMOTEENCRYPTREQ = 11277;
inline constexpr uint16_t ZODAVE_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t ZODAVE_REMOTECONNECT = 11280;
inline constexpr uint16_t ZODAVE_REMOTENOLOGIN = 11281;
inline constexpr uint16_t ZODAVE_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t ZODAVE_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t ZODAVE_REMOTECALLBACK = 11284;
inline constexpr uint16_t ZODAVE_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t ZODAVE_REMOTEVERSION = 11286;
inline constexpr uint16_t ZODAVE_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t ZODAVE_REMOTENOTAUTH = 11288;
inline constexpr uint16_t ZODAVE_REMOTENOTADMIN = 11289;
inline constexpr uint16_t ZODAVE_REMOTEINVUSER = 11290;
inline constexpr uint16_t ZODAVE_REMOTENOUSER = 11291;
inline constexpr uint16_t ZODAVE_REMOTEDUPUSER = 11292;
inline constexpr uint16_t ZODAVE_REMOTEINVDB = 11293;
inline constexpr uint16_t ZODAVE_REMOTENODB = 11294;
inline constexpr uint16_t ZODAVE_REMOTEDUPDB = 11295;
inline constexpr uint16_t ZODAVE_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t ZODAVE_REMOTENODBUSER = 11297;
inline constexpr uint16_t ZODAVE_REMOTEDUPDBUSER = 11298;
// ZODAVE_REMOTEINVREQUEST (11308): db/lib/expr/expr_errors.h.
inline constexpr uint16_t ZODAVE_IMPORTERROR = 11309;
inline constexpr uint16_t ZODAVE_EXPORTERROR = 11310;
inline constexpr uint16_t ZODAVE_LOADSTREAMERROR = 11312;
inline constexpr uint16_t ZODAVE_SAVESTREAMERROR = 11313;
inline constexpr uint16_t ZODAVE_TRIGGERERROR = 11314;
// ZODAVE_SQLPARSE (11949): db/lib/expr/expr_errors.h.
inline constexpr uint16_t ZODAVE_SQLEXEC = 11950;
inline constexpr uint16_t ZODAVE_OLDVERSION = 12035;
inline constexpr uint16_t ZODAVE_BADSIGNATURE = 12036;
inline constexpr uint16_t ZODAVE_SEARCHCOLREQD = 12292;
inline constexpr uint16_t ZODAVE_TABLEEXISTS = 13060;
inline constexpr uint16_t ZODAVE_COMPRESS = 15001;
inline constexpr uint16_t ZODAVE_UNCOMPRESS = 15002;
inline constexpr uint16_t ZODAVE_CANNOTLOADLDDRV = 15878;

}  // namespace orvelle::db
