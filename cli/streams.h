#pragma once
// The command line's two streams: standard output carries data only (the port list, a settings
// file, CSV); everything said about the work goes to standard error, as lines, or on a terminal
// as a progress bar redrawn on its line.  Both go through the console seam.  No widgets here.
#include "link/listener.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace cli {

// Standard output, flushed at once so that a reader sees every row as it comes.  False when the
// bytes could not be written (the reader has gone away).
bool out(const QByteArray& bytes);

// A message on standard error, one line; a progress bar standing on the line is wiped first.
void say(const QString& line);

// What stopped the command, in the words of its messages; empty for Ctrl+C, whose messages are
// the window's.
QString stopcause();

// The conversation's log lines said as they come, without the time prefix and the space that
// follows it.
class Printer : public link::Listener {
public:
    void note(const QString& text) override { say(text.trimmed()); }
    void plain(const QString& text) override { say(text.trimmed()); }
};

// Keeps the log lines for the caller to choose from.
class Keeper : public link::Listener {
public:
    QStringList notes;
    void note(const QString& text) override { notes.append(text.trimmed()); }
    void plain(const QString& text) override { notes.append(text.trimmed()); }
};

// An upload's progress over all its files: on a terminal one line redrawn with a bar, the
// blocks sent and the time left; into a file or a pipe a whole line at every tenth, so that
// the log of a script stays readable.  Ctrl+C (or a signal to end) asks the upload to stop at
// the next block.
class UploadPrinter : public Printer {
public:
    UploadPrinter(quint32 total, bool terminal) : total_(total), terminal_(terminal) {}

    void filestart(quint32) override;
    void blockdone(quint32, quint32) override;
    QString stopasked() override;

private:
    QString left() const;
    void drawbar();
    void printstep();

    quint32 total_;
    bool terminal_;
    quint32 done_ = 0;
    quint32 step_ = 0;
    QElapsedTimer clock_;
    QElapsedTimer drawn_;
};

} // namespace cli
