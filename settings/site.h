#pragma once
// A building: its units, the settings they all share and the two messages they all say, in one
// file an engineer fills in from the design's table and then commissions unit by unit, over a
// day or several.
//
//     [site]
//     title=Корпус Б
//     base=base.ini
//     ppk1=evacuation.wav
//     ppk2=alarm.wav
//     siren=siren.wav        ; old firmware only; may be left out
//     port=COM3              ; may be left out
//
//     [units]
//     1=1,1,Щитовая, 1 этаж
//     2=2,1,
//
// A unit's line is N=address,zone,place; the place is the rest of the line and may be empty.
// Paths are relative to the building's file.  What has been done is never kept here: each unit's
// record is its settings file beside the building's, <building>-units/unit-N.ini, as `read` and
// `upload --record` write it, and its state is read from that file against the plan.  No widgets
// here.
#include "link/error.h"
#include "settings/settingsfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace site {

struct Unit {
    int number = 0;  // N: the design's number of the unit
    int address = 0; // 1-255
    int zone = 0;    // 1-255
    QString place;   // free text, as the file has it
    int line = 0;    // of the building's file
};

struct Site {
    QString path;  // the building's file, as given
    QString title; // the report's title; empty: the report's own
    // Made absolute from the building's folder.
    QString base, ppk1, ppk2;
    QString siren; // empty when the building has none
    QString port;  // "COMn" as written, empty when none
    QList<Unit> units;

    // The building's name: the file's name less its last extension ("корпус.б.ini": "корпус.б").
    QString name() const;
    // <building>-units beside the building's file, and a unit's record in it.
    QString unitsfolder() const;
    QString unitfile(int number) const;
    // The unit numbered so; null when the building has none.
    const Unit* unit(int number) const;
};

// The building at path, with every check made before anything is sent: the lines as settings
// files are read (a key exactly as spelt and once, an unknown key or section refused, naming the
// line), each unit's line, two units with the same address and zone, the base file as a settings
// file, the messages (and the siren) as sound files that can be uploaded, and the port's name.
// Raises v2::Error (Input) naming the file, the line and the reason.
Site load(const QString& path);

// What `site new` writes: a building to fill in, with units 1..count at address N and zone 1,
// the paths written relative to the building's file.  Refuses (v2::Error Input) a file that
// already exists, a count outside 1-255 and files that could not be taken by load(); writes the
// file whole or not at all.
struct Draft {
    QString base, ppk1, ppk2, siren, port, title;
    int units = 0;
};
void create(const QString& path, const Draft& draft);

// What the unit is to hold: the base file's keys with its address and zone, and the SHA-256 of
// the messages (and of the siren, which only old firmware takes).
struct Plan {
    QList<std::pair<QString, int>> keys;
    QByteArray ppk1, ppk2, siren; // lower-case hex; siren empty when the building has none
};
// The building's shared part of the plan: the base keys and the sounds' fingerprints, read once.
Plan plan(const Site& site);
// A unit's plan: the building's, with its address and zone.
Plan plan(const Plan& building, const Unit& unit);

enum class State {
    NotDone, // no record, or one without [unit]
    Done,    // the record agrees with the plan
    Differs, // the record disagrees with the plan: what differs says how
};

struct Status {
    State state = State::NotDone;
    QDateTime readAt;        // the record's read_at
    QString firmware;        // as the record has it
    QStringList differences; // "address: по плану 3, в блоке 4", "ppk1: ..."
    std::optional<settings::Fields> fields; // the record's [settings], when it has a [unit]
};

// A unit's state from its record.  A record that exists but cannot be taken raises v2::Error
// (Input) naming it.
Status status(const Site& site, const Plan& building, const Unit& unit);

// "не выполнен", "выполнен", "отличается от плана".
QString statename(State state);

// A unit as the building's report lists it on its first page, whatever its record holds.
struct Entry {
    int number = 0, address = 0, zone = 0;
    QString place;
    QString state;     // "выполнен", "не выполнен", "отличается от плана: ..."
    bool done = false; // recorded, as planned or not
};

// Every unit of the building for its report, in the order of [units], and into `records` the
// records of the units done.  A record that cannot be taken is given to `refused` (its message)
// and the unit left out.
QList<Entry> listing(const Site& site, const Plan& plan, QStringList& records,
                     const std::function<void(const QString& message)>& refused);

// Whether a firmware text ("2.1", "5.14") is of the firmware that has its siren sound of its own.
bool newfirmware(const QString& firmware);

} // namespace site
