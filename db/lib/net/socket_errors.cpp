/*
 * Turns the errno value of a failed socket call into an exception whose text carries both the
 * system's wording and a translated number. Raising builds the message, which looks the number up
 * in a constant table, so the routines share no mutable state.
 */
#include "db/lib/net/socket_errors.h"

#include <cerrno>
#include <iterator>

#include "db/lib/os/os_misc.h"

namespace orvelle::db {
namespace {

// Several errno values may share a number, so it cannot be turned back into one errno: EMFILE and
// ENFILE both give 10024.
struct ErrnoMapping {
  int os_error;    // errno value.
  int32_t number;  // Its number in the Windows sockets family.
};

// Every errno value a socket call can leave that has a counterpart in the family.
constexpr ErrnoMapping kSocketErrors[] = {
    {EINTR, 10004},           {EBADF, 10009},         {EACCES, 10013},           {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},        {EMFILE, 10024},           {ENFILE, 10024},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},   {EALREADY, 10037},         {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},      {EPROTOTYPE, 10041},       {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},     {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049},    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},     {ECONNABORTED, 10053},     {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},        {EISCONN, 10056},          {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {EPIPE, 10058},         {ETOOMANYREFS, 10059},     {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},         {ENAMETOOLONG, 10063},     {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},     {EUSERS, 10068},           {EDQUOT, 10069},
    {ESTALE, 10070},          {EREMOTE, 10071},
};

}  // namespace

int32_t SocketErrorNumber(int os_error) noexcept {
  // A linear scan suffices for a short table read on failure paths. EWOULDBLOCK needs no row,
  // being equal to EAGAIN on Linux.
  for (const ErrnoMapping& mapping : kSocketErrors) {
    if (mapping.os_error == os_error) return mapping.number;
  }
  // ENOENT, for example, has no row and comes back as 2; 0 stays 0.
  return os_error;
}

std::string SocketErrorMessage(int os_error, std::string_view api) {
  // The text lookup takes the untranslated errno; only the parenthesised number is mapped.
  return "Socket error: " + SystemErrorMessage(os_error) + " (" + std::to_string(SocketErrorNumber(os_error)) +
         "), on API '" + std::string(api) + "'";
}

void RaiseSocketError(int os_error, std::string_view api) {
  throw EZODAVESocketException(SocketErrorMessage(os_error, api));
}

}  // namespace orvelle::db
