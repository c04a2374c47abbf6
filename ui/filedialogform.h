#pragma once
// Asking for a file the window reads or writes.  Qt's own dialog, never the platform's: it does
// not move the working directory, where "log.txt" lives, and asks before a file is overwritten.
#include <QString>

class QWidget;

struct FileQuestion {
    bool save = false;
    QString filter;  // "Файлы настроек (*.ini)"
    QString suffix;  // put on a name typed without one
    QString name;    // the dialog's object name
    QString offered; // a name proposed for a new file; may be empty
    QString folder;  // where the dialog opens; empty: the working directory
};

// The path chosen, or an empty string when the dialog was cancelled.
QString askpath(QWidget* parent, const FileQuestion& question);
