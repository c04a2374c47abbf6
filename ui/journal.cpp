#include "ui/journal.h"
#include "ui/logappend.h"
#include "ui/loglines.h"

#include <QFile>
#include <QFileInfo>

namespace {
// How much of the end of what this run added is kept to recognise the file by at exit.
constexpr qsizetype Recognised = 4096;
} // namespace

void LogJournal::start(const QString& path, LogEncoding encoding, const LogEnd& end)
{
    started_ = true;
    path_ = QFileInfo(path).absoluteFilePath();
    encoding_ = encoding;
    open_ = end.open;
    expected_ = end.size;
    changed_ = false;
    last_.clear();
    held_.clear();
    heldlines_ = 0;
}

void LogJournal::hold(const QString& line)
{
    if (!started_)
        return;
    if (open_) {
        // The history's last line ends here, as the rewrite at exit would end it.
        held_ += encodeline(QString(), encoding_);
        open_ = false;
    }
    held_ += encodeline(line, encoding_);
    ++heldlines_;
}

bool LogJournal::add(const QString& line, QString* reason)
{
    if (!started_)
        return true;
    hold(line);
    return write(reason);
}

bool LogJournal::write(QString* reason)
{
    if (held_.isEmpty())
        return true;
    qint64 size = -1;
    if (!logappend::append(path_, held_, &size, reason))
        return false;
    // Bytes beside this run's own: another run is adding to the same file.
    if (size != expected_ + held_.size())
        changed_ = true;
    expected_ += held_.size();
    last_ = (last_ + held_).right(Recognised);
    held_.clear();
    heldlines_ = 0;
    return true;
}

// The file is this run's own when it has the size of what was loaded and added, and ends with
// the bytes added last.  Another window in the same folder always adds lines of its own (its
// date line at the very least), so the size alone tells it almost always, and the end tells
// the rest: a file that another run's exit has rewritten, say, and that came out the same size.
// A write that found bytes beside its own has already said so.
LogJournal::State LogJournal::state() const
{
    if (!QFileInfo::exists(path_))
        return State::Gone;
    if (changed_)
        return State::Changed;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly) || f.size() != expected_)
        return State::Changed;
    if (!last_.isEmpty() && (!f.seek(expected_ - last_.size()) || f.read(last_.size()) != last_))
        return State::Changed;
    return State::Ours;
}

bool LogJournal::finish(const QString& path, const LogLines& lines, QString* error)
{
    const bool same = started_ && QFileInfo(path).absoluteFilePath() == path_;
    const auto addheld = [&] {
        QString reason;
        if (!write(&reason)) {
            if (error)
                *error = cannotcreate(path, reason);
            return false;
        }
        started_ = false;
        return true;
    };
    if (same && state() == State::Changed)
        return addheld();
    // Asked again just before the new file takes the old one's place, so that lines another
    // run adds while the whole log is being written are not dropped with the old file.
    const auto stillours = [&] { return !same || state() != State::Changed; };
    try {
        if (savelog(path, lines, encoding_, stillours)) {
            started_ = false;
            return true;
        }
    } catch (const v2::Error& e) {
        if (error)
            *error = e.message();
        return false;
    }
    return addheld();
}
