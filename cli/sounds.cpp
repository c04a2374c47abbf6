/*
 * Implements the `info` command and the helpers that surround an upload in the command line.
 * `cmdinfo` examines each named file, says a refused one on standard error and prints the facts of
 * an accepted one on standard output. The `sounds` helpers wrap the `sound` functions:
 * `checkrecord` runs before anything is sent, `fingerprint` gathers one entry per file, and
 * `writerecord` runs once every block is acknowledged and stamps one time on all entries. When a
 * wrapped call raises, the helper says that message first and then raises its own more general
 * Error.
 */
#include "cli/sounds.h"
#include "cli/commands.h"
#include "cli/exit.h"
#include "cli/streams.h"

#include "settings/inifile.h"
#include "sound/facts.h"
#include "sound/record.h"
#include "sound/session.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// Double quotes around the native path keep a path with spaces readable as one piece inside a
// sentence.
QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// `info FILE.wav...`: a block of facts per file on standard output, a refused file said on
// standard error.  Every file is looked at, so that one run names all that cannot be taken:
// Done, or WrongUse when any was refused (the others still printed).
int cmdinfo(const Call& call)
{
    int rc = Done;
    bool first = true;
    for (const QString& file : call.args) {
        wav::Sound s;
        const QFileInfo fi(file);
        switch (sound::examine(file, s)) {
        case sound::Opened::Missing:
            // `examine` reports only Missing, so QFileInfo picks the wording: the file is absent,
            // it is a folder, or otherwise it cannot be read.
            say(ini::aboutfile(file, !fi.exists() ? QStringLiteral(" не найден")
                                     : fi.isDir()   ? QStringLiteral(" не удалось открыть: это папка, а не файл")
                                                    : QStringLiteral(" не удалось открыть: нет прав на чтение")));
            rc = WrongUse;
            continue;
        case sound::Opened::Refused:
            say(ini::aboutfile(file, QStringLiteral(" не принят: ") + sound::refusalreason(s)));
            rc = WrongUse;
            continue;
        case sound::Opened::Ok:
            break;
        }
        // A blank line goes between blocks but not before the first, so two files print
        // "a\nfacts\n\nb\nfacts\n".
        QString block = first ? QString() : QStringLiteral("\n");
        first = false;
        block += QDir::toNativeSeparators(file) + QLatin1Char('\n');
        for (const QString& line : sound::factlines(s))
            block += line + QLatin1Char('\n');
        // A failed write to standard output means the reader has gone, so the command stops with
        // an Output error and reports no further files.
        if (!out(block.toUtf8()))
            throw v2::Error(v2::Kind::Output, QStringLiteral("Не удалось вывести сведения о файлах"));
    }
    return rc;
}

} // namespace

Command entry::info()
{
    Command c(QStringLiteral("info"), QStringLiteral("ФАЙЛ.wav..."),
              QStringLiteral("Что говорит заголовок звуковых файлов; без блока."), 1, 1 << 20, cmdinfo);
    c.arguments = {{QStringLiteral("ФАЙЛ.wav"), QStringLiteral("Звуковые файлы WAV."), QStringLiteral("ФАЙЛ.wav...")}};
    return c;
}

namespace sounds {

void sayfacts(sound::Which which, const QString& file, const wav::Sound& sound)
{
    say(sound::soundname(which) + QStringLiteral(": ") + QDir::toNativeSeparators(file));
    for (const QString& line : sound::factlines(sound))
        say(line);
}

void checkrecord(const QString& path)
{
    try {
        sound::checkrecord(path);
        return;
    } catch (const v2::Error& e) {
        // The specific reason is said here, then the general Input error is raised, so both lines
        // reach standard error.
        say(e.message());
    }
    throw v2::Error(v2::Kind::Input,
                    QStringLiteral("Запись о звуках (--record) в этот файл невозможна; в блок ничего не отправлено"));
}

void fingerprint(sound::Which which, const QString& file, const wav::Sound& sound, QList<sound::Uploaded>& into)
{
    sound::Uploaded u;
    u.which = which;
    u.sound = sound;
    sound::fingerprint(file, u);
    into.append(u);
}

void writerecord(const QString& path, QList<sound::Uploaded> sounds, const QDateTime& at)
{
    // `sounds` is taken by value, so stamping `at` does not touch the caller's list, and every
    // entry gets the same time.
    for (sound::Uploaded& u : sounds)
        u.at = at;
    try {
        sound::writerecord(path, sounds);
    } catch (const v2::Error& e) {
        say(e.message());
        throw v2::Error(v2::Kind::Output, QStringLiteral("Звук записан в блок, но запись о нём в файл ") + quoted(path)
                                              + QStringLiteral(" не внесена"));
    }
    say(QStringLiteral("Запись о звуках внесена в файл ") + quoted(path) + QStringLiteral(" (раздел [sounds])"));
}

} // namespace sounds

} // namespace cli
