#include "app/database/engine_caches.h"

#include "db/components/engine/engine_instance.h"
#include "db/components/engine/unit_globals.h"

namespace orvelle::app {

namespace {

// Buffer counts high enough that the byte limits decide: one buffer holds one record (the smallest records of
// the program's tables have some 40 bytes) or one index page.
constexpr uint32_t kTableCacheBuffers = kTableDataCacheBytes / 32;

}  // namespace

void SizeEngineCaches() {
  db::TZODAVEEngineInstance& engine = *db::GetEngineInstance();
  engine.SetMaxTableDataBufferSize(kTableDataCacheBytes);
  engine.SetMaxTableDataBufferCount(kTableCacheBuffers);
  engine.SetMaxTableIndexBufferSize(kTableIndexCacheBytes);
  engine.SetMaxTableIndexBufferCount(kTableCacheBuffers);
}

}  // namespace orvelle::app
