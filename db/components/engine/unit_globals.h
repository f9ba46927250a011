// The unit globals of the dataset components: the engine component, the engine instance and the default session
// "Default", with their accessors, and the initialisation and finalisation that make and free them.
//
// The program's start-up calls InitializeDatabaseComponents in its fixed order (after InitDefaultFormatSettings),
// its shut-down FinalizeDatabaseComponents; a test-wide environment does the same (tests/support). There are no
// static objects: before the initialisation and after the finalisation every accessor returns null.
//
// Initialisation binds the engine root's error hook so that every engine error is raised as EZODAVEEngineError
// (engine_error.h), creates the engine component (which creates the instance) and the default session, both
// without owner. Finalisation frees the engine component; with it the instance goes, and the instance frees every
// session component, the default session included.
//
// Thread safety: initialise and finalise on the main thread while no other thread uses the engine; the accessors
// may then be called from any thread in between.
#pragma once

#include <string_view>

namespace orvelle::db {

// The name of the default session.
inline constexpr std::string_view kDefaultSessionName = "Default";

class TZODAVEEngine;
class TZODAVEEngineInstance;
class TZODAVESession;

// REQUIRES: not initialised (or finalised since).
void InitializeDatabaseComponents();
// Frees the globals; nothing when not initialised. Never raises.
void FinalizeDatabaseComponents() noexcept;

// The engine component made by the initialisation, or null.
TZODAVEEngine* GetEngine() noexcept;
// The engine instance (made by the first engine component, freed with the last), or null.
TZODAVEEngineInstance* GetEngineInstance() noexcept;
// The default session "Default", or null.
TZODAVESession* GetDefaultSession() noexcept;

// For the engine component and the session component: the unit's slots of the instance and the default session.
void SetEngineInstance(TZODAVEEngineInstance* instance) noexcept;
void SetDefaultSession(TZODAVESession* session) noexcept;

}  // namespace orvelle::db
