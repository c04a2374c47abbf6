#pragma once
// "log.txt" kept up to date line by line: each line of the activity log is added to the file as
// it is logged, so a run that ends in a crash, a kill or a power cut leaves every line logged
// before it.  The exit still rewrites the file whole, as it always has (the history's lone
// line feeds come back as CR LF), unless another run has added to the file since: then the exit
// only adds what is still missing, so both runs' lines stay, each once.
#include "ui/logfile.h"

#include <QByteArray>
#include <QString>

class LogLines;

class LogJournal {
public:
    // Starts adding to the file start-up loaded, in the encoding it was found in.
    void start(const QString& path, LogEncoding encoding, const LogEnd& end);
    bool started() const { return started_; }
    const QString& path() const { return path_; }

    // Adds the line, after any lines still held, to the file.  When they cannot be written,
    // returns false with the system's reason; they are all held, to go out with the next line
    // that can be written or at exit.
    bool add(const QString& line, QString* reason);
    // Holds a line to go out with the next one: one that says why the last could not be written
    // would not be written either.
    void hold(const QString& line);
    // The lines held, not yet in the file.
    qsizetype held() const { return heldlines_; }

    // What the file is now, compared with what this run loaded and added.
    enum class State {
        Ours,    // exactly the bytes loaded at start-up and the lines added since
        Gone,    // no file there
        Changed, // someone else has written to it (another window started in the same folder)
    };
    State state() const;

    // The exit's save, `lines` being the whole log.  A file that is still this run's own is
    // rewritten whole, as before the lines went out one by one; one that has gone is written
    // anew, history included.  A file another run has added to is not rewritten, which would
    // drop that run's lines: the lines held are added to it instead.  On failure returns false
    // with the error box text in *error.  After a save nothing more is added.
    bool finish(const QString& path, const LogLines& lines, QString* error);

private:
    bool write(QString* reason);

    bool started_ = false;
    QString path_;
    LogEncoding encoding_ = LogEncoding::Ansi;
    bool open_ = false;     // the history's last line still needs its line break
    qint64 expected_ = 0;   // the file's size while it holds only what this run loaded and added
    bool changed_ = false;  // a write found the file grown by someone else's bytes
    QByteArray last_;       // the end of what this run added last, to recognise the file by
    QByteArray held_;       // the bytes of the lines held
    qsizetype heldlines_ = 0;
};
