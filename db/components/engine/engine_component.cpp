/*
 * Ties the life of one process-wide engine instance to a count of live components: a constructor
 * creates it when it is missing, and the destructor that takes the count from 1 to 0 deletes it.
 * All other calls reach it through the global pointer. An Active value set during loading waits
 * until Loaded applies it. Custom functions go to a designer copy where one exists, otherwise to
 * the instance.
 */
#include "db/components/engine/engine_component.h"

#include <atomic>

#include "db/components/bridges/functions.h"
#include "db/components/engine/unit_globals.h"

namespace orvelle::db {

namespace {

std::atomic<int32_t> engine_component_count{0};  // Engine components alive.

}  // namespace

TZODAVEEngine::TZODAVEEngine(rtl::Component* owner) : rtl::Component(owner) {
  if (GetEngineInstance() == nullptr) {
    SetEngineInstance(new TZODAVEEngineInstance());
  } else if (IsDesigning() && engine_component_count.load() == 1) {
    // Placed in a designer beside the unit's own engine component only.
    Instance().SetActive(false);
    Instance().ResetToDefaults();
  }
  engine_component_count.fetch_add(1);
  if (IsDesigning()) {
    design_functions_ = std::make_unique<TZODAVEFunctions>(this);
    design_functions_->Assign(Instance().Functions());
  }
}

TZODAVEEngine::~TZODAVEEngine() {
  // Freed explicitly because members are otherwise destroyed after this body, when the instance
  // may already be gone.
  design_functions_.reset();
  if (engine_component_count.fetch_sub(1) == 1) {
    TZODAVEEngineInstance* instance = GetEngineInstance();
    // Cleared before the delete, so code running in the instance's destructor cannot look up a
    // half-destroyed object.
    SetEngineInstance(nullptr);
    delete instance;
  }
}

int32_t TZODAVEEngine::ComponentCount() { return engine_component_count.load(); }

TZODAVEEngineInstance& TZODAVEEngine::Instance() const { return *GetEngineInstance(); }

void TZODAVEEngine::SetActive(bool value) {
  if (IsLoading()) {
    streamed_active_ = value;
    Instance().SetActive(false);
    return;
  }
  Instance().SetActive(value);
}

void TZODAVEEngine::Loaded() {
  rtl::Component::Loaded();
  const bool value = streamed_active_;
  // Reset before activation, so the stored value does not linger if SetActive raises.
  streamed_active_ = false;
  Instance().SetActive(value);
}

TZODAVEFunctions& TZODAVEEngine::Functions() const {
  return design_functions_ != nullptr ? *design_functions_ : Instance().Functions();
}

void TZODAVEEngine::SetFunctions(const TZODAVEFunctions& value) {
  if (design_functions_ != nullptr) {
    design_functions_->Assign(value);
  } else {
    Instance().SetFunctions(value);
  }
}

}  // namespace orvelle::db
