#include "settings/settingsfile.h"
#include "settings/strtoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace settings {

namespace {

const QString SettingsGroup = QStringLiteral("settings");
const QString UnitGroup = QStringLiteral("unit");
const QString ReadingsGroup = QStringLiteral("readings");
const QString SoundsGroup = QStringLiteral("sounds");

// Sections that are records, never sent: what the unit said, what it measured, what went in.
bool recordgroup(const QString& group)
{
    return group == UnitGroup || group == ReadingsGroup || group == SoundsGroup;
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
void apply(const Field& k, Fields& f, const QString& value, const QString& path)
{
    const QString key = QLatin1String(k.key);
    const auto v = strtoint(value);
    if (!v)
        throw refused(keypart(path, key) + QStringLiteral(": значение ") + q(value)
                      + QStringLiteral(" не является целым числом."));
    if (*v < k.min || *v > k.max) {
        if (k.kind == FieldKind::Flag)
            throw refused(keypart(path, key) + QStringLiteral(": значение ") + q(value)
                          + QStringLiteral(" недопустимо, флаг принимает 0 или 1."));
        throw refused(keypart(path, key) + QStringLiteral(": значение ") + q(value)
                      + QStringLiteral(" вне диапазона от %1 до %2.").arg(k.min).arg(k.max));
    }
    setnumber(k, f, *v);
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
        const Field* k = findkey(key);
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
    for (const auto& [key, value] : values) {
        out += "; " + keyplace(key).toUtf8() + '\n';
        out += key.toUtf8() + '=' + QByteArray::number(value) + '\n';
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

std::optional<int> valueof(const QList<std::pair<QString, int>>& values, const QString& key)
{
    for (const auto& kv : values)
        if (kv.first == key)
            return kv.second;
    return std::nullopt;
}

QList<Difference> differences(const QList<std::pair<QString, int>>& left,
                              const QList<std::pair<QString, int>>& right)
{
    QList<Difference> out;
    for (const Field& k : fieldtable()) {
        const QString key = QLatin1String(k.key);
        const auto l = valueof(left, key);
        const auto r = valueof(right, key);
        if (l != r)
            out.append({key, l, r});
    }
    return out;
}

QString keyplace(const QString& key)
{
    const Field* k = findkey(key);
    if (!k)
        return key;
    return frametitle(k->frame) + QStringLiteral(" / ") + QString::fromUtf8(k->caption);
}

Fields setkey(const Fields& fields, const QString& assignment)
{
    const int eq = assignment.indexOf(QLatin1Char('='));
    if (eq < 0)
        throw refused(QStringLiteral("Ожидается КЛЮЧ=ЗНАЧЕНИЕ, дано ") + q(assignment) + QLatin1Char('.'));
    const QString key = assignment.left(eq);
    const QString value = assignment.mid(eq + 1);
    const Field* k = findkey(key);
    if (!k)
        throw refused(unknownkey(QString(), key, value));
    Fields out = fields;
    apply(*k, out, value, QString());
    return out;
}

QList<std::pair<QString, int>> keyvalues(const Fields& fields)
{
    // Converted and refused exactly as "Запись" does it, with the bars where the window's would
    // stand, then read back from where each key's field lies in the image.
    std::uint8_t image[ImageSize] = {};
    encode(asshown(fields), image);
    QList<std::pair<QString, int>> out;
    for (const Field& k : fieldtable())
        out.append({QLatin1String(k.key), imagevalue(k, image)});
    return out;
}

QList<KeyCaption> keycaptions()
{
    QList<KeyCaption> out;
    for (const Field& k : fieldtable())
        out.append({QLatin1String(k.key), frametitle(k.frame), QString::fromUtf8(k.caption),
                    k.kind == FieldKind::Flag});
    return out;
}

} // namespace settings
