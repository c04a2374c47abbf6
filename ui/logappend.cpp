#include "ui/logappend.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logappend {

#ifdef Q_OS_WIN

bool append(const QString& path, QByteArrayView bytes, qint64* size, QString* reason)
{
    // GENERIC_WRITE because FlushFileBuffers wants it; every write then names the end of the file
    // as its place (both offsets all ones), which Windows makes an append as atomic as
    // FILE_APPEND_DATA's.  Other programs may read, write and even delete the file meanwhile.
    const QString native = QDir::toNativeSeparators(path);
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = qt_error_string(int(GetLastError()));
        return false;
    }
    qint64 done = 0;
    DWORD error = 0;
    while (done < bytes.size()) {
        OVERLAPPED at = {};
        at.Offset = 0xFFFFFFFF;
        at.OffsetHigh = 0xFFFFFFFF;
        const DWORD n = DWORD(qMin<qint64>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, n, &written, &at)) {
            error = GetLastError();
            break;
        }
        if (written == 0) {
            error = ERROR_WRITE_FAULT;
            break;
        }
        done += written;
    }
    if (error == 0 && !FlushFileBuffers(h))
        error = GetLastError();
    LARGE_INTEGER end = {};
    const bool sized = GetFileSizeEx(h, &end);
    if (error != 0) {
        // What went out of this line is the file's last bytes: cut them off, so that the line
        // can go out whole later.
        if (done > 0 && sized && end.QuadPart >= done) {
            FILE_END_OF_FILE_INFO cut;
            cut.EndOfFile.QuadPart = end.QuadPart - done;
            SetFileInformationByHandle(h, FileEndOfFileInfo, &cut, sizeof cut);
        }
        CloseHandle(h);
        *reason = qt_error_string(int(error));
        return false;
    }
    CloseHandle(h);
    *size = sized ? qint64(end.QuadPart) : -1;
    return true;
}

#else

bool append(const QString& path, QByteArrayView bytes, qint64* size, QString* reason)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    qint64 done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    // A file that cannot be synced (a device, a pipe) has nothing to sync.
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    struct stat st = {};
    const bool sized = ::fstat(fd, &st) == 0;
    if (error != 0) {
        // What went out of this line is the file's last bytes: cut them off, so that the line
        // can go out whole later.
        if (done > 0 && sized && S_ISREG(st.st_mode) && st.st_size >= done) {
            while (::ftruncate(fd, st.st_size - done) != 0 && errno == EINTR) {
            }
        }
        ::close(fd);
        *reason = qt_error_string(error);
        return false;
    }
    ::close(fd);
    *size = sized ? qint64(st.st_size) : -1;
    return true;
}

#endif

} // namespace logappend
