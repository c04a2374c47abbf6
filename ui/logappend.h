#pragma once
// Adding bytes to the end of "log.txt" so that they are on the disk when the call returns: the
// system's own seam, since Qt offers neither an atomic append on Windows nor a sync.
#include <QByteArrayView>
#include <QString>

namespace logappend {

// Appends `bytes` at the end of the existing file `path`, each write at the file's end as it is
// then (so two programs appending to one file never write over each other), has the system put
// them on the disk, and closes the file again: nothing holds it open between two calls.  A file
// that does not exist is not created.  On success *size is the file's size after the write.
// On failure returns false with the system's reason; bytes written in part are cut off again
// where the system lets them be, so a later call can send them whole.
bool append(const QString& path, QByteArrayView bytes, qint64* size, QString* reason);

} // namespace logappend
