#pragma once
// virelan2-cli's exit status, one meaning each, and the one table from the kind of an Error to
// the status it ends the command with.  The general help lists them for the engineer.
#include "link/error.h"

namespace cli {

enum Exit {
    Done = 0,
    UnitFailed = 1,   // no answer, refused connect, checksum, refused write, read-back differs,
                      // upload stopped
    WrongUse = 2,     // the command line, or a file refused before anything was sent
    Differ = 3,       // diff: the unit and its file, or the two files, differ; site: a unit
                      // differs from the building's plan
    NotDone = 4,      // site status: a unit of the building is not done yet
    // Stopped, after the exchange under way was finished: 128 + the signal's number, as
    // console::stopstatus() gives it.
    HungUp = 129,      // SIGHUP; on Windows the console window closed
    Interrupted = 130, // Ctrl+C
    Terminated = 143   // SIGTERM; on Windows a logoff or shutdown
};

// What a command raised comes to.  A value of the unit's that cannot be converted is the unit's
// (1); the same refusal of what the engineer typed or named is his (2).
constexpr Exit exitstatus(v2::Kind kind)
{
    switch (kind) {
    case v2::Kind::Unit:
        return UnitFailed;
    case v2::Kind::Input:  // a file or a value, refused before anything was sent
    case v2::Kind::Output: // the sound is in the unit, its record not written; nothing printed
    case v2::Kind::Call:
        return WrongUse;
    }
    return WrongUse;
}

} // namespace cli
