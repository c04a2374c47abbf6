#include "cli/console.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace console {

namespace {

// The first request to stop, a Stop; set from a signal handler (Linux) or from a thread the
// system starts (Windows).
std::atomic<int> firststop{int(Stop::None)};
static_assert(std::atomic<int>::is_always_lock_free, "the request is stored from a signal handler");

void ask(Stop cause)
{
    int none = int(Stop::None);
    firststop.compare_exchange_strong(none, int(cause));
}

#ifdef Q_OS_WIN

// Windows ends the process about 5 s after the console window closes, whatever the handler
// does; the command is given this long to reach its stop point and end its conversation.
constexpr DWORD HoldMs = 4500;

// Who ends the process: exactly one of the handler and the main thread, as the first to come
// decides.
enum Ender { Undecided, Handler, Main };
std::atomic<int> ender{Undecided};
HANDLE ended = nullptr;        // set by finished() for a handler that holds the process
std::atomic<int> endstatus{0}; // the command's exit status

BOOL WINAPI onctrl(DWORD type)
{
    Stop cause = Stop::None;
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ask(Stop::Interrupt);
        return TRUE; // handled: the process goes on
    case CTRL_CLOSE_EVENT:
        cause = Stop::Closed;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        cause = Stop::SessionEnd;
        break;
    default:
        return FALSE;
    }
    // The process ends as soon as this returns: it waits for the command to stop where nothing
    // is cut in two and say so, and then ends the process with the command's own status.  The
    // main thread waits in finished() meanwhile, holding nothing, so the ending is clean.
    ask(cause);
    int undecided = Undecided;
    if (!ender.compare_exchange_strong(undecided, Handler) && undecided == Main) {
        // The command has ended and the main thread is on its way out: it ends the process.
        Sleep(INFINITE);
    }
    if (ended != nullptr && WaitForSingleObject(ended, HoldMs) == WAIT_OBJECT_0)
        ExitProcess(UINT(endstatus.load()));
    // Out of time: Windows is about to end the process anyway.  It ends now, with the stop's
    // status; ExitProcess would tidy the libraries up, and the command, still at work, may hold
    // one of their locks.
    TerminateProcess(GetCurrentProcess(), UINT(stopstatus()));
    return TRUE;
}

HANDLE handleof(Stream stream)
{
    return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// A console answers GetConsoleMode; a file, a pipe and NUL do not (_isatty says yes to NUL).
bool isconsole(HANDLE h)
{
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

#else

static_assert(SIGHUP == 1 && SIGINT == 2 && SIGTERM == 15, "the statuses below are 128 + these");

extern "C" void onsignal(int signo)
{
    ask(signo == SIGTERM ? Stop::Terminate : signo == SIGHUP ? Stop::Hangup : Stop::Interrupt);
}

#endif

FILE* fileof(Stream stream)
{
    return stream == Stream::Out ? stdout : stderr;
}

bool writebytes(Stream stream, QByteArrayView bytes)
{
    FILE* f = fileof(stream);
    if (!bytes.isEmpty() && std::fwrite(bytes.data(), 1, size_t(bytes.size()), f) != size_t(bytes.size()))
        return false;
    return std::fflush(f) == 0 && !std::ferror(f);
}

} // namespace

void setup()
{
#ifdef Q_OS_WIN
    if (ended == nullptr)
        ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onctrl, TRUE);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted waits are resumed: the serial channel's waits run to their own limits and the
    // command looks at the flag afterwards.
    sa.sa_flags = SA_RESTART;
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        // Whoever started the program asked it to carry on through this one (nohup, a
        // script's background job): that stands.
        struct sigaction was = {};
        if (sigaction(signo, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(signo, &sa, nullptr);
    }

    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
#endif
}

bool interrupted()
{
    return stopcause() != Stop::None;
}

Stop stopcause()
{
    return Stop(firststop.load());
}

int stopstatus()
{
    switch (stopcause()) {
    case Stop::None:
        return 0;
    case Stop::Interrupt:
        return 128 + 2;
    case Stop::Hangup:
    case Stop::Closed:
        return 128 + 1;
    case Stop::Terminate:
    case Stop::SessionEnd:
        return 128 + 15;
    }
    return 0;
}

void finished(int status)
{
#ifdef Q_OS_WIN
    endstatus = status;
    int undecided = Undecided;
    if (ender.compare_exchange_strong(undecided, Main) || undecided == Main)
        return;
    // A handler holds the process and ends it now; returning as well would race it to the exit.
    if (ended != nullptr)
        SetEvent(ended);
    Sleep(INFINITE);
#else
    (void)status;
#endif
}

bool isterminal(Stream stream)
{
#ifdef Q_OS_WIN
    return isconsole(handleof(stream));
#else
    return isatty(fileno(fileof(stream))) != 0;
#endif
}

bool write(Stream stream, QByteArrayView utf8)
{
#ifdef Q_OS_WIN
    const HANDLE h = handleof(stream);
    if (isconsole(h)) {
        // Whatever the C library still holds goes first, so the order stays as written.
        std::fflush(fileof(stream));
        const QString text = QString::fromUtf8(utf8);
        const wchar_t* p = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            // Old consoles refuse long writes: a piece at a time.
            DWORD piece = DWORD(qMin<qsizetype>(left, 8192));
            if (piece < left && QChar::isHighSurrogate(p[piece - 1]))
                --piece; // a pair stays whole
            DWORD done = 0;
            if (!WriteConsoleW(h, p, piece, &done, nullptr) || done == 0)
                return false;
            p += done;
            left -= done;
        }
        return true;
    }
#endif
    return writebytes(stream, utf8);
}

} // namespace console
