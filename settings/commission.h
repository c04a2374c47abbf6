#pragma once
// Commissioning one unit of a building, the same for the window and the command line: connect,
// read, make sure the unit on the line is not one already done, write the building's settings
// with this unit's address and zone and check them read back, upload the messages (and the
// siren on old firmware), read again with the readings, end with "Z", then put the unit's record
// in place and compare it with the plan.
//
// A step that fails stops the unit and says which step and why; the record of the unit is
// written only once every step has succeeded, so a failed unit (or a failed retry) leaves every
// file as it was.  A request to stop is honoured between exchanges, never in the middle of one,
// and an upload stops at a block boundary.  No widgets here.
#include "link/listener.h"
#include "settings/session.h"
#include "settings/site.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace site {

enum class Step { Connect, Read, Twin, Write, Check, Upload, Reread, End, Record };

// How the log names a step: "подключение", "запись настроек"...
QString stepname(Step step);

// Who runs the routine.  Hears the conversation as a link::Listener (the upload's progress and
// its stop requests too), answers its one question and says when the engineer wants to stop.
class Commissioner : public link::Listener {
public:
    // A step begins.
    virtual void stepstart(Step step) { (void)step; }
    // The unit on the line holds exactly the settings recorded for `other`, a unit already done:
    // most likely that unit plugged in again.  True: it is `unit` all the same, go on.
    virtual bool sameunit(const Unit& unit, const Unit& other) { (void)unit; (void)other; return false; }
    // Asked between exchanges: a text that is not empty stops the unit there, and says why.
    virtual QString stopnow() { return {}; }
};

struct Result {
    enum Kind { Done, Differs, Failed, Stopped };
    Kind kind = Failed;
    Step step = Step::Connect;   // where it failed or stopped
    QString why;                 // what failed, in the log's words
    QStringList differences;     // Differs: from the plan, as status() says them
    // The last good read of the unit, for a window to show as after "Читать".
    std::optional<settings::Reading> reading;
    // An upload stopped halfway: the unit may take the next bytes as sound, and was told no "Z".
    bool broken = false;
};

// Commissions `unit` of `building` through port index `port`.  `plan` is plan(building), taken
// once for the building.  Raises v2::Error (Input) only for a record that cannot be written,
// found before anything is sent.
Result commission(const Site& building, const Plan& plan, const Unit& unit, int port,
                  Commissioner& with);

// The log's line that opens a unit, and the one that closes it: "Блок 2 (адрес 2, зона 1,
// Щитовая): ..."
QString unitname(const Unit& unit);
QString outcometext(const Unit& unit, const Result& result);

} // namespace site
