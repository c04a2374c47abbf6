#pragma once
// "log.txt": reading it whole at start-up, the bytes of each line added to it, and writing it whole
// at exit, in the encoding it was found in.
#include "link/error.h"

#include <QByteArray>
#include <QString>

#include <functional>

class LogLines;

enum class LogEncoding { Ansi = 0, Utf8 = 1, Utf16LE = 2, Utf16BE = 3 };

// Decides the encoding by the byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE, in that order) and
// returns the mark's length; a text without a mark is in the 8-bit code page.
LogEncoding detectencoding(const QByteArray& bytes, int* marklength = nullptr);

// The text of the file's bytes, without the mark.
QString decodelog(const QByteArray& bytes, LogEncoding* encoding = nullptr);

// The lines of the file's bytes, in the encoding its mark tells.
void decodelines(QByteArray bytes, LogLines& lines, LogEncoding* encoding = nullptr);

// The file's bytes for these lines: the mark of the encoding first, every line ended by CR LF.
QByteArray encodelog(const LogLines& lines, LogEncoding encoding);

// The bytes of one line as it is added to the file: the line in the encoding (no mark), then
// CR LF.  A character the 8-bit code page has no byte for becomes '?', as in a whole save.
QByteArray encodeline(const QString& line, LogEncoding encoding);

// Where the file ended when it was loaded, for the lines added to it afterwards.
struct LogEnd {
    qint64 size = 0;   // the bytes that were read, mark included
    bool open = false; // the last line has no line break after it
};

// Loads a log file into lines.  When it cannot, raises v2::Error (Input) with the error box
// text.
void loadlog(const QString& path, LogLines& lines, LogEncoding& encoding, LogEnd* end = nullptr);

// Saves the lines to the file.  Where the folder lets a new file be made, the lines go to a new
// file that replaces the old one only once it is completely written, so a failed save leaves the
// history as it was.  Where it does not (a folder that refuses new files, a read-only file
// system, a replacement refused) but the file itself can be written, the file is rewritten in
// place.  Returns true once written; when it cannot be, raises v2::Error (Input) with the error
// box text, the history left as it was.
// `stillours`, when given, is asked once the new text is ready, just before it takes the old
// file's place (or before the file is rewritten in place): false leaves the file as it is, and
// savelog returns false.
bool savelog(const QString& path, const LogLines& lines, LogEncoding encoding,
             const std::function<bool()>& stillours = {});

// The error box texts.
QString cannotopen(const QString& path, const QString& reason);
QString cannotcreate(const QString& path, const QString& reason);
