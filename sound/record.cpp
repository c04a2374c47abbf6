#include "sound/record.h"
#include "sound/facts.h"
#include "settings/settingsfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>

namespace sound {

namespace {

const Which Slots[] = {Which::Ppk1, Which::Ppk2, Which::Siren};

QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Why the file cannot be replaced, in the tool's own words where the file system tells them
// apart; the library's text only for what it alone knows.
v2::Error notwritten(const QString& path, const QString& fallback)
{
    const QFileInfo fi(path);
    const QFileInfo folder(fi.absolutePath());
    QString why = fallback;
    if (fi.isDir())
        why = QStringLiteral("это папка, а не файл");
    else if (!folder.exists())
        why = QStringLiteral("папка ") + quoted(folder.filePath()) + QStringLiteral(" не найдена");
    else if (!folder.isDir())
        why = quoted(folder.filePath()) + QStringLiteral(" не папка");
    else if (fi.exists() && !fi.isWritable())
        why = QStringLiteral("нет прав на запись в файл");
    else if (!folder.isWritable())
        why = QStringLiteral("нет прав на запись в папку ") + quoted(folder.filePath());
    return v2::Error(v2::Kind::Input,
                     ini::aboutfile(path, QStringLiteral(" не удалось записать: ") + why));
}

QString whynotread(const QString& path, const QFile& file)
{
    const QFileInfo fi(path);
    QString why = file.errorString();
    if (fi.isDir())
        why = QStringLiteral("это папка, а не файл");
    else if (!fi.isReadable())
        why = QStringLiteral("нет прав на чтение");
    return QStringLiteral(" не удалось прочитать: ") + why;
}

// The bytes of an existing file; none for a file that is not there yet.
QByteArray readall(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return QByteArray();
    return ini::readfile(path, [&path](const QFile& file) { return whynotread(path, file); });
}

QByteArray number(qint64 v)
{
    return QByteArray::number(v);
}

// The group of keys of one sound, each line ended by eol.
QByteArray slotlines(const Uploaded& u, const QByteArray& eol)
{
    static const char* const Titles[] = {"Сообщение ППК1", "Сообщение ППК2", "Звук сирены"};
    const wav::Format& f = u.sound.format;
    const qint64 ms = durationms(u.sound);
    const std::pair<const char*, QByteArray> keys[] = {
        {"file", ini::escaped(QFileInfo(u.path).fileName())},
        {"size", number(u.size)},
        {"sha256", u.sha256},
        {"format", formatvalue(f).toLatin1()},
        {"rate", f.known ? number(f.rate) : QByteArray()},
        {"bits", f.known ? number(f.bits) : QByteArray()},
        {"channels", f.known ? number(f.channels) : QByteArray()},
        {"duration_ms", ms < 0 ? QByteArray() : number(ms)},
        {"blocks", number(u.sound.blocks)},
        {"uploaded_at", ini::isotime(u.at).toLatin1()},
    };
    const QByteArray prefix = slotname(u.which).toLatin1() + '_';
    QByteArray out = QByteArray("; ") + Titles[int(u.which)] + eol;
    for (const auto& [key, value] : keys)
        out += prefix + key + '=' + value + eol;
    return out;
}

} // namespace

QString slotname(Which which)
{
    switch (which) {
    case Which::Ppk1:
        return QStringLiteral("ppk1");
    case Which::Ppk2:
        return QStringLiteral("ppk2");
    case Which::Siren:
        break;
    }
    return QStringLiteral("siren");
}

void fingerprint(const QString& path, Uploaded& u)
{
    QFile f(path);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !sha.addData(&f) || f.error() != QFileDevice::NoError)
        throw v2::Error(v2::Kind::Input, ini::aboutfile(path, whynotread(path, f)));
    u.path = path;
    u.size = f.size();
    u.sha256 = sha.result().toHex();
}

QByteArray withsounds(const QByteArray& text, const QList<Uploaded>& sounds)
{
    const ini::Text file(text);
    const QByteArray eol = file.eol();

    // What stands there now, sound by sound: each key with the comments just above it and the
    // lines its value goes on over.  Keys of no sound are kept after them.  Comments and blank
    // lines after a section's last key belong to what follows (the comment above the next
    // section, say).
    std::array<QByteArray, 4> kept; // ppk1, ppk2, siren, others
    for (const ini::Section& s : file.sections()) {
        if (s.name != "sounds")
            continue;
        QByteArray pending;
        int group = 3;
        for (int i = s.header + 1; i < s.last; ++i) {
            const ini::Line& l = file.lines()[i];
            if (l.kind == ini::Line::Entry) {
                group = 3;
                for (Which w : Slots)
                    if (l.name.startsWith(slotname(w).toLatin1() + '_'))
                        group = int(w);
            }
            if (l.kind != ini::Line::Entry && l.kind != ini::Line::Continued) {
                pending += l.bytes;
                continue;
            }
            kept[std::size_t(group)] += pending + l.bytes;
            pending.clear();
        }
    }
    for (const Uploaded& u : sounds)
        kept[std::size_t(u.which)].clear();

    // A kept group may end where the file ended, without a line break.
    QByteArray body;
    const auto put = [&body, &eol](const QByteArray& group) {
        body += group;
        if (!body.isEmpty() && !body.endsWith('\n'))
            body += eol;
    };
    for (Which w : Slots) {
        bool replaced = false;
        for (const Uploaded& u : sounds)
            if (u.which == w) {
                put(slotlines(u, eol));
                replaced = true;
            }
        if (!replaced)
            put(kept[std::size_t(w)]);
    }
    put(kept[3]);
    return file.replaced("sounds", "; Звуки, записанные в блок; из блока не читаются", body);
}

void checkrecord(const QString& path)
{
    const QByteArray bytes = readall(path);
    if (QFileInfo::exists(path))
        settings::parsefile(path, bytes, settings::Fields{});
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        throw notwritten(path, probe.errorString());
    probe.cancelWriting();
}

void writerecord(const QString& path, const QList<Uploaded>& sounds)
{
    const QByteArray text = withsounds(readall(path), sounds);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        throw notwritten(path, f.errorString());
}

} // namespace sound
