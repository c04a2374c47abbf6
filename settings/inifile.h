#pragma once
// Settings files as their lines: the one scan of a file's bytes that loading, saving, the
// record of the sounds and the report all go by, and the one reading of its values.
//
// QSettings reads the values (its quotes, escapes and lines continued by a backslash), but it
// merges a key given twice, drops a line without "=" without a word, and on Windows takes
// "Address" for "address".  So the lines themselves decide which keys a file names, where, and
// on which line; each line keeps its bytes, so that a section can be written back into a file
// whose every other byte stays as it was.  No widgets here.
#include "link/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class QFile;
class QSettings;
class QTemporaryFile;

namespace ini {

// The text of a message about a file that cannot be taken: Файл "<path>" (the path with the
// system's own separators) and then reason as it is given, which begins with its own space or
// colon (" не найден.", ": нет раздела [unit] ...").
QString aboutfile(const QString& path, const QString& reason);

// A time as the files and the command line write it: ISO 8601 with its offset from UTC, which
// Qt leaves out for a local time; with milliseconds when asked.  Empty for no time.
QString isotime(const QDateTime& t, bool milliseconds = false);

// The bytes of the file at path; not only a regular file: a shell's <(...) hands over a pipe.
// When they cannot be had, raises v2::Error (Input) with aboutfile(path, why(file)), file being
// the one that would not open (isOpen() false) or read.
QByteArray readfile(const QString& path, const std::function<QString(const QFile& file)>& why);

// A text as QSettings itself writes it into an INI value, so that it reads back the same:
// quoted when it holds a list or comment separator or ends in a space, with escapes for the
// quote, the backslash and control characters, and a leading "@" doubled (a single one would
// announce a typed value).  In UTF-8.
QByteArray escaped(const QString& text);

// One line of a settings file.
struct Line {
    enum Kind {
        Blank,
        Comment,   // ";" or "#" first
        Header,    // "[" first: a section begins
        Entry,     // KEY=VALUE
        Continued, // the line before ended with a backslash: its value goes on here
        Stray,     // none of these; QSettings would drop it without a word
    };
    Kind kind = Blank;
    int number = 0;   // in the file, the first is 1
    QByteArray bytes; // as they stand in the file, the line break included
    QByteArray text;  // without the line break (nor, on the first line, a UTF-8 mark), trimmed
    QByteArray name;  // a header's section (up to "]"), an entry's key, trimmed
    QByteArray value; // an entry's text after the first "=", trimmed, as the file has it
    int twin = 0;     // an entry's: the line that gave the same key earlier, under a section of
                      // the same name; 0 when none did
};

// One section: its header line and the lines up to the next header.
struct Section {
    QByteArray name;
    int header = 0; // the index of its header in Text::lines()
    int from = 0;   // the first of the comment lines right above its header
    int last = 0;   // one past its last entry or continued line (header + 1 when it has none)
    int tail = 0;   // one past its last line but the comment lines right above the next header
    int end = 0;    // the next header, or the end of the file
};

// A settings file's bytes as lines and sections.  Lines end at LF (a CR before it is part of
// the break); spaces around a line do not count.
class Text {
public:
    explicit Text(const QByteArray& bytes);

    const QList<Line>& lines() const { return lines_; }
    const QList<Section>& sections() const { return sections_; }

    // The line break the file's first line ends with: CR LF or LF.
    QByteArray eol() const;

    // Every section called name, byte for byte: from the comment lines right above its header
    // to the comment lines right above the next header (those belong to the next section).
    // Empty when there is none.
    QByteArray kept(const QByteArray& name) const;

    // The keys given in the sections called name, in the order of the lines.
    QStringList keys(const QByteArray& name) const;

    // The text with the sections called name taken out down to their last entries, and body
    // put after the first one's header; where there is none, the header and body are added at
    // the end, below a blank line and the comment line comment.  Every other line stays byte
    // for byte; body's lines end with eol().
    QByteArray replaced(const QByteArray& name, const QByteArray& comment,
                        const QByteArray& body) const;

private:
    QList<Line> lines_;
    QList<Section> sections_;
};

// The values of a settings file as QSettings reads them, from the bytes it had when it was read
// (QSettings' own cache of files would trust an earlier reading of one rewritten at once).
// A value a comma made a list reads as the text it was.
class Values {
public:
    // Raises v2::Error (Input) naming path when QSettings cannot read the bytes as INI.
    Values(const QString& path, const QByteArray& bytes);
    ~Values();
    Values(Values&&) noexcept;
    Values& operator=(Values&&) noexcept;

    // Every key as "section/key", in QSettings' order.
    QStringList keys() const;
    QString value(const QString& key) const;

    // The keys directly under section (without "section/"), each with its value, in the order
    // the file's lines give them.
    QList<std::pair<QString, QString>> section(const Text& text, const QString& name) const;

private:
    std::unique_ptr<QTemporaryFile> copy_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace ini
