#pragma once
// The ways the window's program is ended other than by its close button: on Linux the signals of
// a shutdown or a service manager (SIGTERM), of the terminal it was started from closing
// (SIGHUP) and of Ctrl+C there (SIGINT), the desktop session's commit request where Qt has a
// session manager, and on Windows the end of the session (logoff, shutdown, a restart for
// updates).  Each runs the close sequence as a close does, with no box waiting for an answer,
// and the program ends.
class TForm1;

namespace ending {

// Sets them up for the window; once, after it has been created.
void install(TForm1& form);

// The window's close sequence has run while the program is ending: on a signal the program ends
// here, with 128 + the signal's number, and at the end of a Windows session with 0; after the
// session manager's commit request it ends as the event loop does.
void closed();

} // namespace ending
