// The program's start and end, without the window: what main() calls around the window's life.
//
// Start-up, in this fixed order (there are no static initialisers):
//   1. rtl::SetMainThread()                      the calling thread runs the loop and every dataset call
//   2. rtl::InitDefaultFormatSettings()          the user's locale (LC_ALL, LC_TIME, LC_NUMERIC, LANG)
//   3. tabula::InitTabulaDefaultFormats(...)     the export engine's default patterns follow step 2
//   4. SIGPIPE ignored                           a program that ends early gives EPIPE on its pipe instead
//   5. db::InitializeDatabaseComponents()        engine instance, session "Default", the engine-error hook
//      SizeEngineCaches()                        the engine's per-table cache limits (engine_caches.h)
//   6. ebay::InitializeHttpTransport()           libcurl and the transport class, before any call
//   7. ebay::RegisterTradingSchema()             the Trading schema's classes by name
//   8. ebay::RegisterPictureUploadClasses()      the call engine's picture-service classes
// main() makes the QApplication before StartUp (the window sets the process locale), installs the window's hooks
// after it and then creates the window.
//
// ShutDown runs the reverse after the loop: the components' finalisation, then the posted calls that never ran are
// dropped (rtl::DiscardPending), then SIGPIPE gets its former disposition back, and at the end the eBay transport
// is released (ebay::FinalizeHttpTransport; the registered classes stay).
//
// Both run on the main thread while no other thread uses the engine.
#pragma once

namespace orvelle::app {

// REQUIRES: not started (or shut down since). Raises what a step raises; the steps before stay done.
void StartUp();
// The reverse of StartUp. Nothing when not started. Never raises.
void ShutDown() noexcept;

// Start-up and shut-down for one scope (main(), a test program's environment).
class ApplicationScope {
 public:
  ApplicationScope() { StartUp(); }
  ~ApplicationScope() { ShutDown(); }
  ApplicationScope(const ApplicationScope&) = delete;
  ApplicationScope& operator=(const ApplicationScope&) = delete;
};

// The process's exit status after the window closed: 1 when start-up asked the program to end (a database table
// newer than the program), else 0.
constexpr int ExitStatus(bool terminate_requested) { return terminate_requested ? 1 : 0; }

}  // namespace orvelle::app
