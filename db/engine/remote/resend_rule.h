// Which requests a client may send again after a reconnect although the server may already have run them: those
// whose repetition cannot change the outcome (reads, positioning, settings that are set, not toggled). The rest
// (appends, creates, deletes, user and database changes, ...) fail after the reconnect with 11276, whose message
// says that the request may have been carried out. A request that had not completely gone out is always sent
// again (a server runs only whole messages).
//
// REQUEST_GETCURRECORD (230) is repeatable only without a lock (its LockIt parameter 0): its sender marks it.
// REQUEST_GETNEXTRECORD and REQUEST_GETPRIORRECORD are repeatable because a resumed session applies the client's
// position again.
//
// Pure function; thread-safe.
#pragma once

#include <cstdint>

namespace orvelle::db {

bool IsRepeatableRequest(uint16_t code) noexcept;

}  // namespace orvelle::db
