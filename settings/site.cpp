/*
 * Reads, creates and checks a building's file: an INI file whose [site] names a title, a base
 * settings file, the sound files and a port, and whose [units] lists units as
 * NUMBER=ADDRESS,ZONE,PLACE. load() first walks the lines through ini::Text for every structural
 * check, then takes the [site] values through ini::Values, then checks each named file as the
 * sending commands take it, so a bad file stops the building before its first unit. plan() turns a
 * loaded site into keys and sound hashes, and plan(building, unit) adds one unit's address and
 * zone. status() compares a unit's record file in the units folder with that plan, listing() does
 * so for every unit, and create() writes a new building's file.
 */
#include "settings/site.h"
#include "link/channel.h"
#include "link/portnames.h"
#include "settings/image.h"
#include "sound/record.h"
#include "sound/session.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

namespace site {

namespace {

const QByteArray SiteSection = "site";
const QByteArray UnitsSection = "units";
// The only keys [site] accepts; parse() refuses any other key in that section.
const QStringList SiteKeys{QStringLiteral("title"), QStringLiteral("base"), QStringLiteral("ppk1"),
                           QStringLiteral("ppk2"),  QStringLiteral("siren"), QStringLiteral("port")};

// Every refusal here is of kind Input, so callers see a bad building file the same way they see
// bad input elsewhere.
v2::Error refused(const QString& message)
{
    return v2::Error(v2::Kind::Input, message);
}

// Where in the building's file: Файл "корпус.ini", строка 7
QString atline(const QString& path, int line, const QString& reason)
{
    // reason follows the line number directly, so it begins with ": " or " (", as in ", строка 7:
    // ...".
    return ini::aboutfile(path, QStringLiteral(", строка %1").arg(line) + reason);
}

// A line as a message quotes it: a file that is no text must not fill the message.
QString quoted(const QByteArray& bytes)
{
    // The cut is at 60 bytes of the input, not 60 characters; control characters and DEL become
    // '?' so that binary data cannot break the message's line.
    QString t = QString::fromUtf8(bytes.left(60));
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return QLatin1Char('"') + t + (bytes.size() > 60 ? QStringLiteral("…\"") : QStringLiteral("\""));
}

// A whole number in 1..255 written plainly: "007" and "+5" are not what a table holds.
std::optional<int> byte(const QString& text)
{
    // One to three digits with no leading zero: "0", "007", "+5" and " 5" fail here.
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,2}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    const int v = text.toInt();
    // "256" to "999" pass the pattern and are refused by the range.
    return v <= 255 ? std::optional<int>(v) : std::nullopt;
}

// The base settings and the sounds are taken as the commands that send them take them, so that
// a file that would stop a unit halfway stops the building before its first unit.  `where`
// begins the message ("Файл "корпус.ini", строка 3 (base): "), empty when the path was given
// on the command line.
void checkbase(const QString& file, const QString& where)
{
    try {
        // filekeys() makes every check loadfile does and also refuses a file naming no key; only
        // its message is used, prefixed by where.
        settings::filekeys(file);
    } catch (const v2::Error& e) {
        throw refused(where + e.message());
    }
}

void checksound(sound::Which which, const QString& file, const QString& where)
{
    wav::Sound s;
    const QFileInfo fi(file);
    // Missing is explained from QFileInfo in this order: absent, a folder, otherwise no read
    // permission.
    switch (sound::examine(file, s)) {
    case sound::Opened::Missing:
        throw refused(where + ini::aboutfile(file, !fi.exists() ? QStringLiteral(" не найден.")
                                                   : fi.isDir() ? QStringLiteral(" является папкой, а не файлом.")
                                                                : QStringLiteral(" не удалось прочитать: нет прав на чтение.")));
    case sound::Opened::Refused:
        // A sound that opens but is not taken names the slot it was meant for and
        // sound::refusalreason()'s account of it.
        throw refused(where + ini::aboutfile(file, QStringLiteral(" не принят (") + sound::soundname(which)
                                                   + QStringLiteral("): ") + sound::refusalreason(s)));
    case sound::Opened::Ok:
        break;
    }
}

void checkport(const QString& port, const QString& where)
{
    // The name must equal one of link::comname(0 .. PortCount-1) exactly as written.
    for (int i = 0; i < link::PortCount; ++i)
        if (link::comname(i) == port)
            return;
    throw refused(where + QStringLiteral("порт ") + quoted(port.toUtf8())
                  + QStringLiteral(" не является одним из COM1 ... COM40."));
}

// A path of the building's file, from its folder.
QString resolved(const QString& building, const QString& value)
{
    // A relative value is taken from the building file's folder, and backslashes are accepted;
    // QDir::filePath returns an absolute value unchanged.
    return QDir::cleanPath(QFileInfo(building).absoluteDir().filePath(QDir::fromNativeSeparators(value)));
}

Unit unitline(const QString& path, const ini::Line& l)
{
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]*$"));
    const QString key = QString::fromUtf8(l.name);
    // At most nine digits keeps toInt() within int: 999999999 fits, ten digits could overflow.
    if (!number.match(key).hasMatch() || key.size() > 9)
        throw refused(atline(path, l.number, QStringLiteral(": номер блока ") + quoted(l.name)
                                                 + QStringLiteral(" должен быть целым числом больше нуля, без "
                                                                  "нулей впереди.")));
    Unit u;
    u.number = key.toInt();
    u.line = l.number;
    const QString value = QString::fromUtf8(l.value);
    // Only the first two commas split the value, so the place may hold commas: "12,3,Floor 2, room
    // 5" gives address 12, zone 3, place "Floor 2, room 5".
    const qsizetype first = value.indexOf(QLatin1Char(','));
    const qsizetype second = first < 0 ? -1 : value.indexOf(QLatin1Char(','), first + 1);
    // Fewer than two commas means no place field at all; an empty place still needs its comma, as
    // in "4,1,".
    if (second < 0)
        throw refused(atline(path, l.number, QStringLiteral(": блок %1: ожидается АДРЕС,ЗОНА,МЕСТО, дано ").arg(u.number)
                                                 + quoted(l.value) + QLatin1Char('.')));
    const QString address = value.left(first).trimmed();
    const QString zone = value.mid(first + 1, second - first - 1).trimmed();
    const auto a = byte(address);
    const auto z = byte(zone);
    // The address is checked first, so when both are bad the message names the address.
    if (!a || !z)
        throw refused(atline(path, l.number, QStringLiteral(": блок %1: %2 ").arg(u.number).arg(!a ? QStringLiteral("адрес") : QStringLiteral("зона"))
                                                 + quoted((!a ? address : zone).toUtf8())
                                                 + QStringLiteral(" не является целым числом от 1 до 255.")));
    u.address = *a;
    u.zone = *z;
    u.place = value.mid(second + 1).trimmed();
    return u;
}

// The lines of the building's file, with every check that needs no other file.  The [site]
// values come from QSettings (quotes and escapes as in settings files), each with its line.
Site parse(const QString& path, const QByteArray& bytes, QHash<QString, int>& keyline)
{
    const ini::Text text(bytes);
    Site s;
    s.path = path;
    QByteArray section;
    // Records whether a [units] header appeared, so an absent section and an empty one are both
    // refused below.
    bool sawunits = false;
    for (const ini::Line& l : text.lines()) {
        switch (l.kind) {
        case ini::Line::Blank:
        case ini::Line::Comment:
            continue;
        case ini::Line::Header:
            section = l.name;
            // Any header resets section, and only the two known names pass.
            if (section != SiteSection && section != UnitsSection)
                throw refused(atline(path, l.number, QStringLiteral(": неизвестный раздел ") + quoted(l.text)
                                                         + QStringLiteral("; в файле объекта есть только [site] и [units].")));
            sawunits = sawunits || section == UnitsSection;
            continue;
        case ini::Line::Stray:
            throw refused(atline(path, l.number, QStringLiteral(": ") + quoted(l.text)
                                                     + QStringLiteral(" не является записью КЛЮЧ=ЗНАЧЕНИЕ.")));
        // A continued line is left to ini::Values in [site], but a unit must stand on one line
        // because unitline() reads only l.value.
        case ini::Line::Continued:
            if (section == UnitsSection)
                throw refused(atline(path, l.number, QStringLiteral(": строка блока не может продолжаться на следующей.")));
            continue;
        case ini::Line::Entry:
            break;
        }
        // An entry before any header has no section to belong to.
        if (section.isEmpty())
            throw refused(atline(path, l.number, QStringLiteral(": ключ ") + quoted(l.name)
                                                     + QStringLiteral(" стоит вне разделов [site] и [units].")));
        // l.twin, when nonzero, is the line where the same key stood before; the message names
        // both lines.
        if (l.twin)
            throw refused(ini::aboutfile(path, QStringLiteral(": ключ ") + quoted(l.name)
                                                   + QStringLiteral(" задан дважды, в строках %1 и %2.").arg(l.twin).arg(l.number)));
        if (section == SiteSection) {
            const QString key = QString::fromUtf8(l.name);
            if (!SiteKeys.contains(key))
                throw refused(atline(path, l.number, QStringLiteral(": неизвестный ключ ") + quoted(l.name)
                                                         + QStringLiteral(" в разделе [site]; есть title, base, ppk1, "
                                                                          "ppk2, siren, port.")));
            // keyline keeps each [site] key's line so that load() can point file errors at it.
            keyline.insert(key, l.number);
            continue;
        }
        const Unit u = unitline(path, l);
        // Two units with the same address and zone pair are refused, naming the earlier unit's
        // number and line.
        for (const Unit& other : s.units)
            if (other.address == u.address && other.zone == u.zone)
                throw refused(atline(path, l.number, QStringLiteral(": блок %1 с адресом %2 и зоной %3 совпадает с блоком %4 "
                                                                     "(строка %5).")
                                                         .arg(u.number).arg(u.address).arg(u.zone).arg(other.number).arg(other.line)));
        s.units.append(u);
    }

    // The bytes are read a second time through ini::Values, so [site] values get the settings
    // files' quoting and escaping rather than the raw line text.
    const ini::Values values(path, bytes);
    const auto value = [&](const QString& key) { return values.value(SiteSection + '/' + key).trimmed(); };
    // base, ppk1 and ppk2 are required: a key named but empty points at its line, a key not named
    // at all points at the file.
    for (const QString& key : {QStringLiteral("base"), QStringLiteral("ppk1"), QStringLiteral("ppk2")})
        if (value(key).isEmpty())
            throw refused(keyline.contains(key)
                              ? atline(path, keyline[key], QStringLiteral(": ключ \"") + key + QStringLiteral("\" без значения."))
                              : ini::aboutfile(path, QStringLiteral(": в разделе [site] нет ключа \"") + key + QStringLiteral("\".")));
    // Checked after the walk, so an empty [units] is found only once every line has passed.
    if (!sawunits || s.units.isEmpty())
        throw refused(ini::aboutfile(path, QStringLiteral(": в разделе [units] нет ни одного блока.")));
    s.title = value(QStringLiteral("title"));
    s.base = resolved(path, value(QStringLiteral("base")));
    s.ppk1 = resolved(path, value(QStringLiteral("ppk1")));
    s.ppk2 = resolved(path, value(QStringLiteral("ppk2")));
    // siren is resolved only when given; an empty value stays empty because resolved() would turn
    // it into the folder's path.
    if (!value(QStringLiteral("siren")).isEmpty())
        s.siren = resolved(path, value(QStringLiteral("siren")));
    // port is a port name, not a path, and is kept as written.
    s.port = value(QStringLiteral("port"));
    return s;
}

// The files a building names, each as the command that sends it takes it.  `where` says where
// the name stands.
void checkfiles(const Site& s, const std::function<QString(const QString& key)>& where)
{
    // Checked in this order and the first failure throws, so the base file is reported before any
    // sound.
    checkbase(s.base, where(QStringLiteral("base")));
    checksound(sound::Which::Ppk1, s.ppk1, where(QStringLiteral("ppk1")));
    checksound(sound::Which::Ppk2, s.ppk2, where(QStringLiteral("ppk2")));
    if (!s.siren.isEmpty())
        checksound(sound::Which::Siren, s.siren, where(QStringLiteral("siren")));
    if (!s.port.isEmpty())
        checkport(s.port, where(QStringLiteral("port")));
}

QByteArray sha(const QString& file)
{
    sound::Uploaded u;
    sound::fingerprint(file, u);
    return u.sha256;
}

// A path as the building's file writes it: from the building's folder, with "/".
QString relative(const QString& building, const QString& file)
{
    // The inverse of resolved(): create() writes paths from the new file's folder.
    return QFileInfo(building).absoluteDir().relativeFilePath(QFileInfo(file).absoluteFilePath());
}

} // namespace

QString Site::name() const
{
    // A name without an extension is the whole name (a section() of it would be empty), and a
    // name that is all extension (".ini") stays as it is.
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A file named "a.b.ini" gives "a.b".
    return dot > 0 ? file.left(dot) : file;
}

QString Site::unitsfolder() const
{
    // The units folder stands beside the building's file: "site.ini" gives "site-units" in the
    // same folder.
    return QFileInfo(path).absoluteDir().filePath(name() + QStringLiteral("-units"));
}

QString Site::unitfile(int number) const
{
    // Unit 7 of "site.ini" keeps its record in "site-units/unit-7.ini".
    return unitsfolder() + QStringLiteral("/unit-%1.ini").arg(number);
}

const Unit* Site::unit(int number) const
{
    // Returns the first unit with that number, or nullptr when none has it.
    for (const Unit& u : units)
        if (u.number == number)
            return &u;
    return nullptr;
}

Site load(const QString& path)
{
    QHash<QString, int> keyline;
    // filebytes() raises for a missing or unreadable file before any line is parsed; parse() fills
    // keyline, which the lambda below reads.
    const Site s = parse(path, settings::filebytes(path), keyline);
    checkfiles(s, [&](const QString& key) {
        return atline(path, keyline.value(key), QStringLiteral(" (") + key + QStringLiteral("): "));
    });
    return s;
}

void create(const QString& path, const Draft& draft)
{
    // An existing building file is never replaced, whatever its content.
    if (QFileInfo::exists(path))
        throw refused(ini::aboutfile(path, QStringLiteral(" уже существует; файл объекта не перезаписывается.")));
    // 255 is the most units, since default addresses run 1 .. n and an address cannot exceed 255.
    if (draft.units < 1 || draft.units > 255)
        throw refused(QStringLiteral("Число блоков %1 вне диапазона от 1 до 255.").arg(draft.units));
    Site s;
    s.path = path;
    s.base = draft.base;
    s.ppk1 = draft.ppk1;
    s.ppk2 = draft.ppk2;
    s.siren = draft.siren;
    s.port = draft.port;
    // The named files are checked before any text is built, with no prefix, so a refused draft
    // writes nothing.
    checkfiles(s, [](const QString&) { return QString(); });

    // Each [site] key is written under a comment line naming it, with the value escaped for the
    // ini reader.
    const auto entry = [&](const char* comment, const char* key, const QString& value) {
        return QByteArray("; ") + comment + '\n' + key + '=' + ini::escaped(value) + '\n';
    };
    // Paths are written from the new file's folder; an empty siren stays empty.
    const auto file = [&](const QString& f) { return f.isEmpty() ? QString() : relative(path, f); };
    QByteArray text = "; Объект: блоки, их общие настройки и сообщения. Пути - от папки этого файла.\n"
                      "; Запись о каждом блоке - в папке " + (s.name() + QStringLiteral("-units")).toUtf8() + ".\n"
                      "[site]\n";
    // Without a title the file's own name is used.
    text += entry("Заголовок отчёта", "title", draft.title.isEmpty() ? s.name() : draft.title);
    text += entry("Общие настройки блоков (файл настроек)", "base", file(s.base));
    text += entry("Сообщение ППК1", "ppk1", file(s.ppk1));
    text += entry("Сообщение ППК2", "ppk2", file(s.ppk2));
    text += entry("Звук сирены, только для старой прошивки (можно оставить пустым)", "siren", file(s.siren));
    text += entry("Порт, через который подключаются блоки (можно оставить пустым)", "port", s.port);
    text += "\n; Блоки: НОМЕР=АДРЕС,ЗОНА,МЕСТО (место - любой текст, можно пустой)\n[units]\n";
    // Unit n gets address n, zone 1 and an empty place: 3 units give "1=1,1,", "2=2,1," and
    // "3=3,1,", pairs parse() accepts because no two repeat.
    for (int n = 1; n <= draft.units; ++n)
        text += QByteArray::number(n) + '=' + QByteArray::number(n) + ",1,\n";

    // QSaveFile takes no NewOnly: the file was looked for above.
    QSaveFile out(path);
    // QSaveFile leaves nothing at path unless every byte was written and commit() succeeded.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw refused(ini::aboutfile(path, settings::fileproblem(path, true)));
}

Plan plan(const Site& site)
{
    Plan p;
    // The keys of the base file in its order, with the sound files' SHA-256 from
    // sound::fingerprint; a siren is planned only when the site names one.
    p.keys = settings::filekeys(site.base);
    p.ppk1 = sha(site.ppk1);
    p.ppk2 = sha(site.ppk2);
    if (!site.siren.isEmpty())
        p.siren = sha(site.siren);
    return p;
}

Plan plan(const Plan& building, const Unit& unit)
{
    // The building's plan is copied; each unit overrides address and zone with its own line.
    Plan p = building;
    for (const auto& [key, value] : {std::pair<QString, int>{QStringLiteral("address"), unit.address},
                                     std::pair<QString, int>{QStringLiteral("zone"), unit.zone}}) {
        bool found = false;
        // Every occurrence of the key takes the unit's value; a base file that does not name it
        // gets it appended at the end.
        for (auto& kv : p.keys)
            if (kv.first == key) {
                kv.second = value;
                found = true;
            }
        if (!found)
            p.keys.append({key, value});
    }
    return p;
}

bool newfirmware(const QString& firmware)
{
    // Only the part before the first dot counts, times ten: "5.14" gives 50, "12" gives 120, and a
    // firmware that is no number gives 0.
    return firmware.section(QLatin1Char('.'), 0, 0).toInt() * 10 >= settings::NewFirmwareCode;
}

Status status(const Site& site, const Plan& building, const Unit& unit)
{
    Status st;
    const QString file = site.unitfile(unit.number);
    // Without a record file the unit has not been done, and a default Status is returned.
    if (!QFileInfo::exists(file))
        return st;
    const QByteArray bytes = settings::filebytes(file);
    // The record is parsed over the factory fields, so keys it does not name carry factory values
    // into st.fields.
    const settings::Parsed p = settings::parsefile(file, bytes, settings::factoryfields());
    bool hasunit = false;
    for (const ini::Section& sec : p.text.sections())
        hasunit = hasunit || sec.name == "unit";
    // A record with no [unit] section counts as not done, as if there were no file.
    if (!hasunit)
        return st;
    const auto record = p.values.section(p.text, QStringLiteral("unit"));
    for (const auto& [key, value] : record) {
        if (key == QLatin1String("firmware"))
            st.firmware = value;
        else if (key == QLatin1String("read_at"))
            st.readAt = QDateTime::fromString(value, Qt::ISODate);
    }
    st.fields = p.fields;

    const Plan own = plan(building, unit);
    const auto held = v2::as(v2::Kind::Input, [&] { return settings::keyvalues(p.fields); });
    // differences() gives keys named on either side; only those the plan names are reported.
    for (const settings::Difference& d : settings::differences(own.keys, held)) {
        if (!d.left)
            continue; // a key the plan does not name is the unit's own business
        // p.named tells a key the record never wrote from one it wrote with another value, since
        // held carries factory values for the rest.
        if (!p.named.contains(d.key))
            st.differences.append(d.key + QStringLiteral(": по плану %1, в записи нет").arg(*d.left));
        else
            st.differences.append(d.key + QStringLiteral(": по плану %1, в блоке %2").arg(*d.left).arg(d.right.value_or(0)));
    }
    QHash<QString, QString> sounds;
    for (const auto& [key, value] : p.values.section(p.text, QStringLiteral("sounds")))
        sounds.insert(key, value);
    // Each sound slot's <slot>_sha256 from [sounds] is compared, as Latin-1 bytes, with the
    // planned hash; a different file is named by <slot>_file.
    const auto sound = [&](const QString& slot, const QByteArray& planned) {
        const QString got = sounds.value(slot + QStringLiteral("_sha256"));
        if (got.isEmpty())
            st.differences.append(slot + QStringLiteral(": не записан"));
        else if (got.toLatin1() != planned)
            st.differences.append(slot + QStringLiteral(": записан другой файл (")
                                  + sounds.value(slot + QStringLiteral("_file")) + QLatin1Char(')'));
    };
    sound(QStringLiteral("ppk1"), own.ppk1);
    sound(QStringLiteral("ppk2"), own.ppk2);
    // The siren is compared only when planned and when the recorded firmware is older than
    // settings::NewFirmwareCode.
    if (!own.siren.isEmpty() && !newfirmware(st.firmware))
        sound(QStringLiteral("siren"), own.siren);
    st.state = st.differences.isEmpty() ? State::Done : State::Differs;
    return st;
}

QString statename(State state)
{
    switch (state) {
    case State::NotDone:
        return QStringLiteral("не выполнен");
    case State::Done:
        return QStringLiteral("выполнен");
    case State::Differs:
        return QStringLiteral("отличается от плана");
    }
    // Reached only for a value outside the three states.
    return {};
}

QList<Entry> listing(const Site& site, const Plan& plan, QStringList& records,
                     const std::function<void(const QString& message)>& refused)
{
    QList<Entry> out;
    for (const Unit& u : site.units) {
        // Each entry starts with no state text and not done; status() fills them.
        Entry e{u.number, u.address, u.zone, u.place, {}, false};
        try {
            const Status st = status(site, plan, u);
            e.state = statename(st.state);
            if (!st.differences.isEmpty())
                e.state += QStringLiteral(": ") + st.differences.join(QStringLiteral("; "));
            e.done = st.state != State::NotDone;
        } catch (const v2::Error& error) {
            refused(error.message());
            continue;
        }
        // records collects the record file of each unit that is done or differs.
        if (e.done)
            records.append(site.unitfile(u.number));
        out.append(e);
    }
    return out;
}

} // namespace site
