// The program's composition: what main() builds around the QApplication and in which order.
//
//   1. the look: Qt's own German texts (qtbase_de, when installed), the Fusion style with its light palette, the
//      desktop's sans family at pixel size 11
//   2. the application's start-up (StartUp) and the window's hooks (exception handler, wake hook, password dialog)
//   3. the seams: process environment, dialogs, clipboard, mail, event pump, cursor, update check, the eBay module
//      (TDMApi) and its token actions
//   4. the controller: the monitors from Qt's screens, FormCreate (handed qVersion()), the eBay module bound to
//      the database module; a program that start-up asked to end enters no loop
//   5. the window: placement applied, shown, Qt's loop (the START run and the update check are posted calls that
//      run once the loop runs)
//   6. after the loop: FormClose when no close ran it yet (a quit without closing the window), the hooks removed,
//      ShutDown
//
// The exit status is the core's (ExitStatus): 1 when start-up asked the program to end, else 0. An exception of
// start-up goes to the exception handler (the "Fehler" dialog) and ends the program with status 1, nothing saved.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "app/util/form_placement.h"

class QApplication;

namespace orvelle::app::window {

// The attached monitors as Qt's screens give them (bounds and available geometry).
std::vector<MonitorInfo> ScreenMonitors();

// Step 1: translations, style, palette and font of `application`. The translator is owned by the application.
void ApplyLook(QApplication &application);

// Steps 2-6 for the command line `arguments` (the parameters Qt left, without the program name). Returns the exit
// status. REQUIRES: `application` exists and the application is not started.
int RunApplication(QApplication &application, std::vector<std::string> arguments);

}  // namespace orvelle::app::window
