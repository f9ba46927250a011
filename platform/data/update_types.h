// The enumerations of applied and cached updates.
#pragma once

#include <cstdint>

#include "platform/data/enum_set.h"

namespace orvelle::data {

// What a change does to a record.
enum class TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
using enum TUpdateKind;

// A handler's answer about one change.
enum class TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using enum TUpdateAction;

// The state of a cached record.
enum class TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };
using enum TUpdateStatus;
using TUpdateStatusSet = EnumSet<TUpdateStatus>;

// Which records cached updates show.
enum class TUpdateRecordType : std::uint8_t { rtModified, rtInserted, rtDeleted, rtUnmodified };
using enum TUpdateRecordType;
using TUpdateRecordTypes = EnumSet<TUpdateRecordType>;

// How an update statement finds the record it changes.
enum class TUpdateMode : std::uint8_t { upWhereAll, upWhereChanged, upWhereKeyOnly };
using enum TUpdateMode;

// The kind of change reported by a cached-update error.
enum class TUpdateType : std::uint8_t { utInsert, utUpdate, utDelete };
using enum TUpdateType;

// A handler's answer to a failed insert, update or delete: raise the error, abort silently, or try again.
enum class TDataAction : std::uint8_t { daFail, daAbort, daRetry };
using enum TDataAction;

// How a field takes part in generated update statements.
enum class TProviderFlag : std::uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using enum TProviderFlag;
using TProviderFlags = EnumSet<TProviderFlag>;

}  // namespace orvelle::data
