#include "settings/settingsfile.h"
#include "settings/strtoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <variant>

namespace settings {

namespace {

// Where a key's value lives in Fields: a number field's text, a flag or a bar's position.
using Ref = std::variant<QString*, bool*, int*>;

struct Key {
    const char* name;
    int index; // first byte in the image
    int width; // 1, or 2 big-endian
    int min, max;
    const char* frame;   // the title of the window's frame around the control
    const char* caption; // the control's own caption or the label above it
    Ref (*field)(Fields&);
};

const char* const Board = "Табло";
const char* const Lines = "Оповещения";
const char* const Inputs = "Входов управления";
const char* const Network = "Сеть ВИРЕЛАН2";
const char* const BoardSetup = "Установки Табло";
const char* const Monitoring = "Разрешение контроля";
const char* const Relay = "Реле \"РАБОТА\"";
const char* const Sound = "Звуковые сообщения";

// The one table: the file's keys in the order of the image.  Reading, writing, comments and
// ranges all come from here.
const Key Keys[] = {
    {"address", 6, 1, 0, 0xFF, Network, "Адрес в сети",
     [](Fields& f) -> Ref { return &f.address; }},
    {"zone", 7, 1, 0, 0xFF, Network, "Номер зоны оповещения",
     [](Fields& f) -> Ref { return &f.zone; }},
    {"display_lit_in_standby", 8, 1, 0, 1, BoardSetup, "Горит в дер. режиме",
     [](Fields& f) -> Ref { return &f.boardLit; }},
    {"display_flashes_in_fire", 9, 1, 0, 1, BoardSetup, "Мигает при пожаре",
     [](Fields& f) -> Ref { return &f.boardFlash; }},
    {"display_current_drift", 10, 2, 0, 0xFFFF, Board, "Дрейф тока табло",
     [](Fields& f) -> Ref { return &f.boardDrift; }},
    {"line_signal_drift", 12, 2, 0, 0xFFFF, Lines, "Дрейф оповещения",
     [](Fields& f) -> Ref { return &f.lineDrift; }},
    {"signal_leave_time", 14, 2, 0, 0xFFFF, Lines, "Время ухода сигнала",
     [](Fields& f) -> Ref { return &f.signalLeave; }},
    {"input_level_broken", 16, 2, 0, 0xFFFF, Inputs, "Короткое замыкание",
     [](Fields& f) -> Ref { return &f.levelShort; }},
    {"input_level_short", 18, 2, 0, 0xFFFF, Inputs, "Обрыв",
     [](Fields& f) -> Ref { return &f.levelBreak; }},
    {"input_trigger_level", 20, 2, 0, 0xFFFF, Inputs, "Сработка",
     [](Fields& f) -> Ref { return &f.levelTrigger; }},
    {"relay_ppk1", 22, 1, 0, 1, Relay, "ППК1", [](Fields& f) -> Ref { return &f.relay[0]; }},
    {"relay_ppk2", 23, 1, 0, 1, Relay, "ППК2", [](Fields& f) -> Ref { return &f.relay[1]; }},
    {"relay_gochs", 24, 1, 0, 1, Relay, "ГОиЧС", [](Fields& f) -> Ref { return &f.relay[2]; }},
    {"relay_line_input", 25, 1, 0, 1, Relay, "Лин. Вход",
     [](Fields& f) -> Ref { return &f.relay[3]; }},
    {"relay_console", 26, 1, 0, 1, Relay, "Пульт", [](Fields& f) -> Ref { return &f.relay[4]; }},
    {"relay_siren", 27, 1, 0, 1, Relay, "Сирена", [](Fields& f) -> Ref { return &f.relay[5]; }},
    {"monitor_ppk1", 34, 1, 0, 1, Monitoring, "Контроль ППК1",
     [](Fields& f) -> Ref { return &f.monitor[0]; }},
    {"monitor_ppk2", 35, 1, 0, 1, Monitoring, "Контроль ППК2",
     [](Fields& f) -> Ref { return &f.monitor[1]; }},
    {"monitor_gochs", 36, 1, 0, 1, Monitoring, "Контроль ГОиЧС",
     [](Fields& f) -> Ref { return &f.monitor[2]; }},
    {"monitor_console", 37, 1, 0, 1, Monitoring, "Пульт",
     [](Fields& f) -> Ref { return &f.monitor[3]; }},
    {"display_flash_speed", 38, 1, FlashSpeedMin, FlashSpeedMax, BoardSetup, "Скорость мигания",
     [](Fields& f) -> Ref { return &f.flashSpeed; }},
    {"display_current_leave_time", 39, 1, 0, 0xFF, Board, "Время ухода тока",
     [](Fields& f) -> Ref { return &f.currentLeave; }},
    {"line_short_circuit_level", 40, 2, 0, 0xFFFF, Lines, "Уровень КЗ",
     [](Fields& f) -> Ref { return &f.lineShort; }},
    {"monitor_frequency", 42, 1, FrequencyMin, FrequencyMax, Lines, "Частота контроля",
     [](Fields& f) -> Ref { return &f.frequency; }},
    {"volume", 43, 1, VolumeMin, VolumeMax, Sound, "Уровень звука сообщений",
     [](Fields& f) -> Ref { return &f.volume; }},
};

const QString SettingsGroup = QStringLiteral("settings");
const QString UnitGroup = QStringLiteral("unit");
const QString ReadingsGroup = QStringLiteral("readings");
const QString SoundsGroup = QStringLiteral("sounds");

// Sections that are records, never sent: what the unit said, what it measured, what went in.
bool recordgroup(const QString& group)
{
    return group == UnitGroup || group == ReadingsGroup || group == SoundsGroup;
}

const Key* findkey(const QString& name)
{
    for (const Key& k : Keys)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

// A key, a value or a line as a message shows it, in quotes: a file that is no text at all (a
// sound file taken by mistake) must not fill the message with control characters or with a
// megabyte of one line.
QString q(const QString& text)
{
    constexpr int Most = 40;
    QString t = text.left(Most + 1);
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    if (t.size() > Most)
        t = t.left(Most) + QStringLiteral("…");
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// A file or a key that cannot be taken: always the engineer's.
v2::Error refused(const QString& message)
{
    return v2::Error(v2::Kind::Input, message);
}

// "Файл "<path>", ключ "<key>"" or, for a key from the command line, "Ключ "<key>"".
QString keypart(const QString& path, const QString& key)
{
    if (path.isNull())
        return QStringLiteral("Ключ ") + q(key);
    return ini::aboutfile(path, QStringLiteral(", ключ ") + q(key));
}

QString unknownkey(const QString& path, const QString& key, const QString& value)
{
    const QString what = q(key) + QStringLiteral(" (значение ") + q(value) + QStringLiteral(").");
    if (path.isNull())
        return QStringLiteral("Неизвестный ключ ") + what;
    return ini::aboutfile(path, QStringLiteral(": неизвестный ключ ") + what);
}

// name is the key with its section before a "/", as "unit/x".
QString outside(const QString& path, const QString& name, const QString& value)
{
    return ini::aboutfile(path, QStringLiteral(": ключ ") + q(name) + QStringLiteral(" (значение ")
                                    + q(value) + QStringLiteral(") стоит вне раздела [settings]."));
}

// The value's text goes through the window's conversion, then its field's range; the field is
// set only when both hold.  path is null for a key from the command line.
void apply(const Key& k, Fields& f, const QString& value, const QString& path)
{
    const QString key = QLatin1String(k.name);
    const auto v = strtoint(value);
    if (!v)
        throw refused(keypart(path, key) + QStringLiteral(": значение ") + q(value)
                      + QStringLiteral(" не является целым числом."));
    const Ref ref = k.field(f);
    if (*v < k.min || *v > k.max) {
        if (std::holds_alternative<bool*>(ref))
            throw refused(keypart(path, key) + QStringLiteral(": значение ") + q(value)
                          + QStringLiteral(" недопустимо, флаг принимает 0 или 1."));
        throw refused(keypart(path, key) + QStringLiteral(": значение ") + q(value)
                      + QStringLiteral(" вне диапазона от %1 до %2.").arg(k.min).arg(k.max));
    }
    if (QString* const* text = std::get_if<QString*>(&ref))
        **text = QString::number(*v);
    else if (bool* const* flag = std::get_if<bool*>(&ref))
        **flag = *v == 1;
    else
        **std::get_if<int*>(&ref) = *v;
}

// QSettings drops a line without "=" without a word, so "address 5" would be lost unseen.
// Every line must be blank, a comment, a section, a KEY=VALUE or the continuation of a value
// ended by a backslash.
void checklines(const QString& path, const ini::Text& text)
{
    for (const ini::Line& l : text.lines())
        if (l.kind == ini::Line::Stray)
            throw refused(ini::aboutfile(path, QStringLiteral(", строка %1: ").arg(l.number)
                                                   + q(QString::fromUtf8(l.text))
                                                   + QStringLiteral(" не является записью КЛЮЧ=ЗНАЧЕНИЕ.")));
}

// QSettings keeps the last of a key given twice without a word, and on Windows takes "Address"
// and "[Settings]" for "address" and "[settings]".  The lines themselves decide: a section and a
// key count only when spelt exactly, a key under [settings] must be one of the table and may
// stand there once.  Returns the keys named under [settings], in the order of the lines.
QStringList scankeys(const QString& path, const ini::Text& text)
{
    QString section;
    QStringList named;
    for (const ini::Line& l : text.lines()) {
        if (l.kind == ini::Line::Header)
            section = QString::fromUtf8(l.name);
        if (l.kind != ini::Line::Entry || recordgroup(section))
            continue;
        const QString key = QString::fromUtf8(l.name);
        const QString value = QString::fromUtf8(l.value);
        if (section != SettingsGroup)
            throw refused(outside(path, section.isEmpty() ? key : section + QLatin1Char('/') + key, value));
        if (!findkey(key))
            throw refused(unknownkey(path, key, value));
        if (l.twin)
            throw refused(ini::aboutfile(path, QStringLiteral(": ключ ") + q(key)
                                                   + QStringLiteral(" задан дважды, в строках %1 и %2.")
                                                         .arg(l.twin)
                                                         .arg(l.number)));
        named.append(key);
    }
    return named;
}

} // namespace

const char* const ReadingKeys[6] = {"ppk1", "ppk2", "gochs", "adc", "light", "power"};

QString fileproblem(const QString& path, bool writing)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral(" является папкой, а не файлом.");
    if (!writing) {
        if (!info.exists())
            return QStringLiteral(" не найден.");
        if (!info.isReadable())
            return QStringLiteral(" не удалось прочитать: нет прав на чтение.");
        return QStringLiteral(" не удалось прочитать: ошибка чтения.");
    }
    const QFileInfo folder(info.absolutePath());
    const QString where = QStringLiteral("\"") + QDir::toNativeSeparators(folder.filePath())
        + QLatin1Char('"');
    if (!folder.exists())
        return QStringLiteral(" не удалось записать: папка ") + where + QStringLiteral(" не найдена.");
    if (!folder.isDir())
        return QStringLiteral(" не удалось записать: ") + where + QStringLiteral(" не является папкой.");
    if (info.exists() && !info.isWritable())
        return QStringLiteral(" не удалось записать: нет прав на запись в файл.");
    if (!folder.isWritable())
        return QStringLiteral(" не удалось записать: нет прав на запись в папку ") + where
            + QLatin1Char('.');
    return QStringLiteral(" не удалось записать: ошибка записи (нет места на диске?).");
}

QByteArray filebytes(const QString& path)
{
    return ini::readfile(path, [&path](const QFile&) { return fileproblem(path, false); });
}

Parsed parsefile(const QString& path, const QByteArray& bytes, const Fields& fields)
{
    ini::Text text(bytes);
    checklines(path, text);
    ini::Values values(path, bytes);
    QStringList named = scankeys(path, text);

    Fields out = fields;
    for (const QString& name : values.keys()) {
        const QString value = values.value(name);
        const int slash = name.indexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : name.left(slash);
        if (recordgroup(group))
            continue; // records of the unit, never sent
        if (group != SettingsGroup)
            throw refused(outside(path, name, value));
        const QString key = name.mid(slash + 1);
        const Key* k = findkey(key);
        if (!k)
            throw refused(unknownkey(path, key, value));
        apply(*k, out, value, path);
    }
    return {out, std::move(named), std::move(text), std::move(values)};
}

QByteArray filetext(const Fields& fields, const std::optional<UnitInfo>& unit,
                    const std::optional<Readings>& readings)
{
    const auto values = keyvalues(fields);
    QByteArray out = "[settings]\n";
    for (std::size_t i = 0; i < std::size(Keys); ++i) {
        out += "; " + QByteArray(Keys[i].frame) + " / " + Keys[i].caption + '\n';
        out += QByteArray(Keys[i].name) + '=' + QByteArray::number(values[int(i)].second) + '\n';
    }
    if (unit) {
        struct Line {
            const char* comment;
            const char* key;
            QString value;
        };
        const Line record[] = {
            {"Версия ПО Блока:", "firmware", unit->firmware},
            {"Тип устройсва", "type", unit->type},
            {"Сеть ВИРЕЛАН2 / Количество запусков", "startups", unit->startups},
            {"Выбор COM-порта", "port", unit->port},
            {"Время чтения", "read_at", ini::isotime(unit->readAt)},
        };
        out += "\n; Что блок сообщил при последнем чтении; в блок не передаётся\n[unit]\n";
        for (const Line& l : record)
            out += "; " + QByteArray(l.comment) + '\n' + l.key + '=' + ini::escaped(l.value) + '\n';
    }
    if (readings) {
        out += "\n; Показания блока, снятые одним опросом при чтении; в блок не передаются\n[readings]\n";
        for (int i = 0; i < 6; ++i)
            out += QByteArray(ReadingKeys[i]) + '=' + QByteArray::number(readings->values[i]) + '\n';
        out += "polled_at=" + ini::isotime(readings->polledAt, true).toLatin1() + '\n';
    }
    return out;
}

void savefile(const QString& path, const Fields& fields, const std::optional<UnitInfo>& unit,
              const std::optional<Readings>& readings)
{
    QByteArray text = filetext(fields, unit, readings); // a refused field stops before the file
    if (QFileInfo(path).isFile()) {
        // A record that cannot be carried over stops the save: it would be lost for good.
        const QByteArray sounds = ini::Text(filebytes(path)).kept("sounds");
        if (!sounds.isEmpty())
            text += '\n' + sounds;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw refused(ini::aboutfile(path, fileproblem(path, true)));
}

Fields loadfile(const QString& path, const Fields& fields)
{
    return parsefile(path, filebytes(path), fields).fields;
}

QList<std::pair<QString, int>> filekeys(const QString& path)
{
    // Keys the file does not name take values that always convert; only the named are kept.
    const Parsed p = parsefile(path, filebytes(path), factoryfields());
    if (p.named.isEmpty())
        throw refused(ini::aboutfile(path, QStringLiteral(": в разделе [settings] нет ни одного ключа.")));
    QList<std::pair<QString, int>> out;
    for (const auto& kv : keyvalues(p.fields))
        if (p.named.contains(kv.first))
            out.append(kv);
    return out;
}

QList<Difference> differences(const QList<std::pair<QString, int>>& left,
                              const QList<std::pair<QString, int>>& right)
{
    auto find = [](const QList<std::pair<QString, int>>& side, const char* key) -> std::optional<int> {
        for (const auto& kv : side)
            if (kv.first == QLatin1String(key))
                return kv.second;
        return std::nullopt;
    };
    QList<Difference> out;
    for (const Key& k : Keys) {
        const auto l = find(left, k.name);
        const auto r = find(right, k.name);
        if (l != r)
            out.append({QLatin1String(k.name), l, r});
    }
    return out;
}

QString keyplace(const QString& key)
{
    const Key* k = findkey(key);
    if (!k)
        return key;
    return QString::fromUtf8(k->frame) + QStringLiteral(" / ") + QString::fromUtf8(k->caption);
}

Fields setkey(const Fields& fields, const QString& assignment)
{
    const int eq = assignment.indexOf(QLatin1Char('='));
    if (eq < 0)
        throw refused(QStringLiteral("Ожидается КЛЮЧ=ЗНАЧЕНИЕ, дано ") + q(assignment) + QLatin1Char('.'));
    const QString key = assignment.left(eq);
    const QString value = assignment.mid(eq + 1);
    const Key* k = findkey(key);
    if (!k)
        throw refused(unknownkey(QString(), key, value));
    Fields out = fields;
    apply(*k, out, value, QString());
    return out;
}

QList<std::pair<QString, int>> keyvalues(const Fields& fields)
{
    // The bars hold only positions of their range; the window's would stand at the nearest end.
    Fields f = fields;
    for (const Key& k : Keys) {
        const Ref ref = k.field(f);
        if (int* const* bar = std::get_if<int*>(&ref))
            **bar = std::clamp(**bar, k.min, k.max);
    }
    // Converted and refused exactly as "Запись" does, then read back from where each key's
    // field lies in the image.
    std::uint8_t image[ImageSize] = {};
    encode(f, image);
    QList<std::pair<QString, int>> out;
    for (const Key& k : Keys) {
        const int v = k.width == 2 ? image[k.index] * 256 + image[k.index + 1] : image[k.index];
        out.append({QLatin1String(k.name), v});
    }
    return out;
}

QList<KeyCaption> keycaptions()
{
    QList<KeyCaption> out;
    Fields f;
    for (const Key& k : Keys)
        out.append({QLatin1String(k.name), QString::fromUtf8(k.frame), QString::fromUtf8(k.caption),
                    std::holds_alternative<bool*>(k.field(f))});
    return out;
}

} // namespace settings
