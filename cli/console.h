#pragma once
// What the command line needs of the console it runs in, and the only place that asks the
// operating system for it: Ctrl+C and the system's other requests to end (a signal, the console
// window closed) as requests to stop rather than the end of the process, whether a stream is a
// terminal (a progress bar) or a pipe or file (whole lines), and how text reaches it.
#include <QByteArrayView>

namespace console {

// Called once before anything else.  From then on Ctrl+C (and Ctrl+Break on Windows), SIGTERM
// and SIGHUP, and on Windows the console window closed, a logoff and a shutdown, only raise the
// flag below: the running command looks at it where it may stop, so that an image is never cut
// off halfway and an upload stops at a block boundary.  A signal that was ignored when the
// program started (nohup, a background job of a script) stays ignored.  A reader that closed
// standard output makes the next write to it fail instead of ending the process.  Standard
// output carries bytes as they are (no line-ending translation).  The console's own settings
// (its code page on Windows) are left as the user had them.
void setup();

// What asked the command to stop: the first request counts, later ones change nothing.
enum class Stop {
    None,
    Interrupt,  // Ctrl+C (SIGINT), and Ctrl+Break on Windows
    Terminate,  // SIGTERM: kill, a service manager, a shutdown
    Hangup,     // SIGHUP: the terminal the command ran in has gone
    Closed,     // Windows: the console window was closed
    SessionEnd, // Windows: logoff or shutdown (told only to a program that loads no user32)
};

// A stop has been asked for since setup().
bool interrupted();

// The first request to stop; None while there has been none.
Stop stopcause();

// The exit status that tells the caller what stopped the command, as shells report a program
// ended by a signal: 128 + the signal's number.  Ctrl+C 130, SIGHUP 129, SIGTERM 143; on
// Windows the console window closed counts as a hang-up (129) and a logoff or shutdown as a
// termination (143).  0 while nothing has asked to stop.
int stopstatus();

// Called by main as the last thing before the process ends, with its exit status.  Windows
// ends a program as soon as its handler for a closed console window (or a session's end)
// returns, and at the latest a few seconds after: the handler holds the process until this is
// called and then ends it with `status`.  Where nothing holds the process it returns at once.
void finished(int status);

enum class Stream { Out, Err };

// The stream goes to a terminal (a console window) rather than to a file or a pipe.
bool isterminal(Stream stream);

// A key that answers a question asked on the terminal.  These three read the same whatever the
// keyboard's layout.
enum class Key { None, Enter, Space, Escape };

// Whether the engineer can be asked: standard input and standard error are both terminals
// (console windows on Windows).
bool interactive();

// Waits for one of Enter, Space or Esc on standard input, without echo and without waiting for a
// line; every other key (a letter, an arrow, a function key) is ignored.  Keys pressed before
// the call are dropped, so that a key pressed while the previous step was still at work does
// not answer a question the engineer has not yet read (a test that types must first see the
// terminal leave its line mode).  Returns Key::None when a stop is asked (Ctrl+C, SIGTERM,
// SIGHUP, the console closed: interrupted() becomes true) or the input ends.  The terminal's own
// settings are restored before it returns, also when a stop came.  Standard input that is not a
// terminal (a pipe, a file) is read as it comes: a line end is Enter.
Key readkey();

// Writes UTF-8 text and flushes it.  Into a file or a pipe the bytes go as they are, on every
// system.  A Windows console window is given the characters themselves, so that Russian reads
// correctly whatever code page the window has.  False when not everything was written (the
// reader has gone away).
bool write(Stream stream, QByteArrayView utf8);

} // namespace console
