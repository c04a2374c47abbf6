#pragma once
// The command line's sound files: what their headers say (`info`, and before an upload), and
// the record of an upload in a settings file (`--record`).  No widgets here.
#include "sound/record.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace cli::sounds {

// The facts of a file chosen for a sound, before an upload: on standard error.
void sayfacts(sound::Which which, const QString& file, const wav::Sound& sound);

// --record: the file is checked before the unit hears anything; raises an Error of the
// engineer's (the reason said first) when it cannot take the record.
void checkrecord(const QString& path);

// The size and SHA-256 of a file about to be sent, appended to `into`; raises an Error of the
// engineer's naming the file when it cannot be read.
void fingerprint(sound::Which which, const QString& file, const wav::Sound& sound,
                 QList<sound::Uploaded>& into);

// Once the unit has acknowledged every block: the record written, or an Error of the output
// that says it was not while the sound is in the unit (the reason said first).
void writerecord(const QString& path, QList<sound::Uploaded> sounds, const QDateTime& at);

} // namespace cli::sounds
