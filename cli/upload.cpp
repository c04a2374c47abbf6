// virelan2-cli upload and siren: sound files into the unit, block by block, with the progress
// shown, and with --record the record of what went where in the unit's settings file.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/conversation.h"
#include "cli/exit.h"
#include "cli/sounds.h"
#include "cli/streams.h"

#include "link/channel.h"
#include "settings/session.h"
#include "sound/session.h"

#include <QDateTime>
#include <QDir>

namespace cli {

namespace {

const QString Record = QStringLiteral("record");

// Opens the sound's file as the window does; an Error of the engineer's when it cannot be taken.
void takewav(sound::Which which, const QString& name, wav::Sound& s)
{
    const QString where = QStringLiteral(": ") + QDir::toNativeSeparators(name);
    switch (sound::openwav(which, name, s)) {
    case sound::Opened::Missing:
        throw v2::Error(v2::Kind::Input, sound::missingtext(which).trimmed() + where);
    case sound::Opened::Refused:
        throw v2::Error(v2::Kind::Input, sound::refusaltext(which, s).trimmed() + where);
    case sound::Opened::Ok:
        break;
    }
}

int uploadto(int index, const QStringList& files, bool siren, const QString& record)
{
    const QList<sound::Which> which = siren ? QList<sound::Which>{sound::Which::Siren}
                                            : QList<sound::Which>{sound::Which::Ppk1, sound::Which::Ppk2};
    // Refused before anything is sent.  Connecting closes the files; they are opened again
    // once the unit has answered.
    for (int i = 0; i < which.size(); ++i) {
        wav::Sound s;
        takewav(which[i], files[i], s);
        sounds::sayfacts(which[i], files[i], s);
    }
    link::closeall();
    if (!record.isEmpty())
        sounds::checkrecord(record);
    if (console::interrupted())
        return stopped();
    if (!begin(index))
        return UnitFailed;

    Printer printer;
    if (siren) {
        // The window offers the siren only after a read from old firmware: new firmware has its
        // siren sound of its own.
        const settings::Reading r = settings::readunit(printer);
        if (!r.complete()) {
            finish();
            return UnitFailed;
        }
        if (r.decoded.newFirmware) {
            say(QStringLiteral("Запись сирены недоступна: блок с прошивкой ") + r.decoded.firmware
                + QStringLiteral(" не принимает звук сирены"));
            finish();
            return UnitFailed;
        }
    }
    if (console::interrupted()) {
        finish();
        return stopped();
    }

    QList<wav::Sound> sounds;
    QList<sound::Uploaded> uploaded;
    quint32 total = 0;
    for (int i = 0; i < which.size(); ++i) {
        wav::Sound s;
        takewav(which[i], files[i], s);
        if (!record.isEmpty())
            sounds::fingerprint(which[i], files[i], s, uploaded);
        sounds.append(s);
        total += s.blocks;
    }
    UploadPrinter progress(total, console::isterminal(console::Stream::Err));
    const sound::Outcome o = siren ? sound::uploadsiren(sounds[0], progress)
                                   : sound::uploadmessages(sounds[0], sounds[1], progress);
    if (o != sound::Outcome::Done) {
        // The unit may take whatever it hears next as sound: no "Z" goes to it.
        return o == sound::Outcome::Stopped ? console::stopstatus() : UnitFailed;
    }
    // Every block acknowledged: the sound is in the unit, whatever comes next.
    const QDateTime at = QDateTime::currentDateTime();
    finish();
    if (!record.isEmpty())
        sounds::writerecord(record, uploaded, at);
    // A Ctrl+C (or a signal) that came with the last block came too late to stop anything: the
    // unit has acknowledged every block, so the sound is stored and the upload has succeeded.
    return Done;
}

int upload(const Call& call, bool siren)
{
    const int index = call.port(0);
    if (call.isSet(Record) && call.value(Record).isEmpty())
        call.wrong(QStringLiteral("--record: не указан файл"));
    return uploadto(index, call.args.mid(1), siren, call.value(Record));
}

int cmdupload(const Call& call)
{
    return upload(call, false);
}

int cmdsiren(const Call& call)
{
    return upload(call, true);
}

QCommandLineOption recordoption()
{
    return QCommandLineOption(Record,
                              QStringLiteral("После записи звука внести в этот файл настроек раздел [sounds]: "
                                             "файл, размер, SHA-256, заголовок, время (файл создаётся, "
                                             "остальное в нём не меняется)."),
                              QStringLiteral("ФАЙЛ"));
}

} // namespace

Command entry::upload()
{
    Command c(QStringLiteral("upload"), QStringLiteral("COMn PPK1.wav PPK2.wav [--record ФАЙЛ]"),
              QStringLiteral("Записать в блок звуковые сообщения ППК1 и ППК2; --record вносит их в файл настроек."),
              3, 3, cmdupload);
    c.arguments = {portargument(),
                   {QStringLiteral("PPK1.wav"), QStringLiteral("Сообщение ППК1.")},
                   {QStringLiteral("PPK2.wav"), QStringLiteral("Сообщение ППК2.")}};
    c.options = {recordoption()};
    return c;
}

Command entry::siren()
{
    Command c(QStringLiteral("siren"), QStringLiteral("COMn SIREN.wav [--record ФАЙЛ]"),
              QStringLiteral("Записать в блок звук сирены (только старая прошивка); --record вносит его в файл "
                             "настроек."),
              2, 2, cmdsiren);
    c.arguments = {portargument(), {QStringLiteral("SIREN.wav"), QStringLiteral("Звук сирены.")}};
    c.options = {recordoption()};
    return c;
}

} // namespace cli
