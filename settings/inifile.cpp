/*
 * Reads settings files in two views. Text splits the raw bytes into classified lines and groups
 * them into sections, keeping each line's bytes so one section can be rewritten while every other
 * byte stays. Values hands a private temporary copy of the same bytes to QSettings, which does the
 * unquoting and unescaping. Values::section then orders a section's keys by the line order Text
 * found. escaped produces value text that QSettings reads back unchanged; readfile and aboutfile
 * supply the bytes and the messages about a file.
 */
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>

namespace ini {

QString aboutfile(const QString& path, const QString& reason)
{
    // reason is appended with no separator of its own: on Windows, "a/b.ini" with " не найден."
    // gives Файл "a\b.ini" не найден.
    return QStringLiteral("Файл \"") + QDir::toNativeSeparators(path) + QLatin1Char('"') + reason;
}

QString isotime(const QDateTime& t, bool milliseconds)
{
    if (!t.isValid())
        return QString();
    const Qt::DateFormat format = milliseconds ? Qt::ISODateWithMs : Qt::ISODate;
    // Re-expressing the time at its own offset keeps the instant but makes ISODate write the
    // offset, for example +03:00, which a local time would leave out.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(format);
}

QByteArray readfile(const QString& path, const std::function<QString(const QFile& file)>& why)
{
    QFile file(path);
    // why sees the file after the failure, so its isOpen() tells a refused open from a failed
    // read.
    if (!file.open(QIODevice::ReadOnly))
        throw v2::Error(v2::Kind::Input, aboutfile(path, why(file)));
    const QByteArray bytes = file.readAll();
    // readAll hands back whatever it got; only error() shows a read that broke off partway.
    if (file.error() != QFileDevice::NoError)
        throw v2::Error(v2::Kind::Input, aboutfile(path, why(file)));
    return bytes;
}

Text::Text(const QByteArray& bytes)
{
    // A newline cannot occur inside one line's text, so the joined key never mixes up two
    // different section and key pairs.
    QHash<QByteArray, int> seen; // "section\nkey" and the line that gave it first
    QByteArray section;
    bool continued = false;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype next = bytes.indexOf('\n', at);
        // next is one past the '\n', so each line's bytes keep their break; a last line without
        // one runs to the end.
        next = next < 0 ? bytes.size() : next + 1;
        Line l;
        l.number = int(lines_.size()) + 1;
        l.bytes = bytes.mid(at, next - at);
        at = next;
        QByteArray t = l.bytes;
        if (t.endsWith('\n'))
            t.chop(1);
        if (l.number == 1 && t.startsWith("\xEF\xBB\xBF"))
            t.remove(0, 3);
        t = t.trimmed();
        const qsizetype eq = t.indexOf('=');
        // Tested first: a continued line is never read as a header or an entry, even if it starts
        // with '[' or holds '='.
        if (continued) {
            l.kind = Line::Continued;
        } else if (t.isEmpty()) {
            l.kind = Line::Blank;
        } else if (t.startsWith(';') || t.startsWith('#')) {
            l.kind = Line::Comment;
        } else if (t.startsWith('[')) {
            l.kind = Line::Header;
            const qsizetype close = t.indexOf(']');
            // Without ']' the rest of the line is the name: "[unit" names "unit". Later entries
            // are keyed under this name.
            l.name = section = t.mid(1, close < 0 ? -1 : close - 1);
        } else if (eq >= 0) {
            l.kind = Line::Entry;
            l.name = t.left(eq).trimmed();
            l.value = t.mid(eq + 1).trimmed();
            // value() yields 0 for an unseen key, and line numbers start at 1, so 0 means none.
            // Two sections of the same name share the map, so a key repeated across them also gets
            // a twin.
            l.twin = seen.value(section + '\n' + l.name);
            if (!l.twin)
                seen.insert(section + '\n' + l.name, l.number);
        } else {
            l.kind = Line::Stray;
        }
        // A value, and QSettings' reading of any line, goes on past a backslash at its end.
        continued = t.endsWith('\\');
        l.text = t;
        lines_.append(l);
    }

    const int count = int(lines_.size());
    const auto is = [this](int i, Line::Kind kind) { return lines_[i].kind == kind; };
    for (int i = 0; i < count; ++i) {
        if (!is(i, Line::Header))
            continue;
        Section s;
        s.name = lines_[i].name;
        s.header = i;
        s.from = i;
        // Only comment lines directly above the header count; a blank line stops the walk.
        while (s.from > 0 && is(s.from - 1, Line::Comment))
            --s.from;
        s.end = i + 1;
        s.last = i + 1;
        // last ends up one past the final Entry or Continued line, or stays header + 1 when there
        // is none.
        for (; s.end < count && !is(s.end, Line::Header); ++s.end)
            if (is(s.end, Line::Entry) || is(s.end, Line::Continued))
                s.last = s.end + 1;
        s.tail = s.end;
        // The comments above the next header go to that section. At the end of the file there is
        // no next header, so trailing comments stay here. Example: header 0, entries 1-2, comment
        // 3, header 4 gives end 4, last 3, tail 3, and the next section's from 3.
        if (s.end < count)
            while (s.tail > i + 1 && is(s.tail - 1, Line::Comment))
                --s.tail;
        sections_.append(s);
    }
}

QByteArray Text::eol() const
{
    // Only the first line decides; an empty file or a single line without a break gives "\n".
    return !lines_.isEmpty() && lines_.first().bytes.endsWith("\r\n") ? "\r\n" : "\n";
}

QByteArray Text::kept(const QByteArray& name) const
{
    QByteArray out;
    for (const Section& s : sections_)
        if (s.name == name)
            for (int i = s.from; i < s.tail; ++i)
                out += lines_[i].bytes;
    return out;
}

QStringList Text::keys(const QByteArray& name) const
{
    QStringList out;
    for (const Section& s : sections_)
        if (s.name == name)
            for (int i = s.header + 1; i < s.end; ++i)
                if (lines_[i].kind == Line::Entry && !lines_[i].name.isEmpty())
                    out.append(QString::fromUtf8(lines_[i].name));
    return out;
}

QByteArray Text::replaced(const QByteArray& name, const QByteArray& comment,
                          const QByteArray& body) const
{
    const QByteArray eol = this->eol();
    QByteArray out;
    // Only the first section of this name gets body. Later ones lose their lines from header to
    // last, so their header disappears too. Lines above a header and lines after last stay.
    bool put = false;
    int i = 0;
    for (const Section& s : sections_) {
        if (s.name != name)
            continue;
        for (; i < s.header; ++i)
            out += lines_[i].bytes;
        if (!put) {
            // A header standing last without a break gets eol, so that body starts on a line of
            // its own.
            out += lines_[i].bytes;
            if (!out.endsWith('\n'))
                out += eol;
            out += body;
            put = true;
        }
        // Skips the old entries and continued lines; the blank and comment lines after them are
        // copied later.
        i = s.last;
    }
    for (; i < lines_.size(); ++i)
        out += lines_[i].bytes;
    if (put)
        return out;
    // The new section is set off by one blank line; an empty file gets none.
    if (!out.isEmpty()) {
        if (!out.endsWith('\n'))
            out += eol;
        out += eol;
    }
    return out + comment + eol + '[' + name + ']' + eol + body;
}

QByteArray escaped(const QString& text)
{
    QString out;
    // QSettings trims unquoted spaces at either end, so such a text must be quoted.
    bool quote = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    bool afterhex = false; // a hex digit right after "\x.." would lengthen that escape
    // Prepended once, so the original '@' follows: "@x" becomes "@@x".
    if (text.startsWith(QLatin1Char('@')))
        out += QLatin1Char('@');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ';' || u == ',' || u == '=')
            quote = true;
        const bool hexdigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')
                              || (u >= 'A' && u <= 'F');
        // afterhex is not reset here, so a run of hex digits is escaped digit by digit: 0x01
        // followed by "ab" becomes "\x1\x61\x62", not "\x1ab".
        if (afterhex && hexdigit) {
            out += QStringLiteral("\\x") + QString::number(u, 16);
            continue;
        }
        afterhex = false;
        switch (u) {
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '"':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                // The code is written without padding, so 0x01 becomes "\x1"; that is why a
                // following hex digit must also be escaped.
                out += QStringLiteral("\\x") + QString::number(u, 16);
                afterhex = true;
            } else {
                out += c;
            }
        }
    }
    if (quote)
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return out.toUtf8();
}

namespace {

QString valuetext(const QVariant& v)
{
    // An unquoted comma makes QSettings split the value into a list.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

} // namespace

Values::Values(const QString& path, const QByteArray& bytes)
    : copy_(std::make_unique<QTemporaryFile>())
{
    // QSettings keeps the files it has read in a cache for the whole process and trusts an
    // entry while size and modification time (to the millisecond) match, so a file rewritten
    // at once with as many bytes would come back stale.  A private copy of the bytes just read
    // is always parsed anew, and is exactly what the lines were scanned from.
    if (!copy_->open() || copy_->write(bytes) != bytes.size() || !copy_->flush())
        throw v2::Error(v2::Kind::Input,
                        aboutfile(path, QStringLiteral(" не удалось прочитать: не удалось "
                                                       "создать временный файл.")));
    copy_->close();
    // Declared after copy_, so it is destroyed first, while the temporary file it was read from
    // still exists.
    settings_ = std::make_unique<QSettings>(copy_->fileName(), QSettings::IniFormat);
    // A text QSettings cannot parse sets its status to FormatError.
    if (settings_->status() != QSettings::NoError)
        throw v2::Error(v2::Kind::Input,
                        aboutfile(path, QStringLiteral(" не читается как файл настроек INI.")));
}

// Defined here, where QSettings and QTemporaryFile are complete types, as unique_ptr's deleter
// needs.
Values::~Values() = default;
Values::Values(Values&&) noexcept = default;
Values& Values::operator=(Values&&) noexcept = default;

QStringList Values::keys() const
{
    return settings_->allKeys();
}

QString Values::value(const QString& key) const
{
    return valuetext(settings_->value(key));
}

QList<std::pair<QString, QString>> Values::section(const Text& text, const QString& name) const
{
    QList<std::pair<QString, QString>> out;
    // beginGroup and endGroup must stay paired, or later calls on settings_ would look inside
    // name.
    settings_->beginGroup(name);
    // In QSettings' sorted order first: a key the lines do not give stays after the others.
    for (const QString& key : settings_->childKeys())
        out.append({key, valuetext(settings_->value(key))});
    settings_->endGroup();
    const QStringList order = text.keys(name.toUtf8());
    // A key the lines do not give ranks as order.size(), after every listed key. Being stable, the
    // sort keeps QSettings' order among such keys. A key listed twice ranks by its first line.
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        const auto at = [&](const QString& k) {
            const qsizetype i = order.indexOf(k);
            return i < 0 ? order.size() : i;
        };
        return at(a.first) < at(b.first);
    });
    return out;
}

} // namespace ini
