/*
 * Forwards entering and leaving the section to its recursive mutex.
 */
#include "db/lib/threads/critical_section.h"

namespace orvelle::db {

void TZODAVECriticalSection::Enter() { FHandle.lock(); }

void TZODAVECriticalSection::Leave() { FHandle.unlock(); }

}  // namespace orvelle::db
