#include "cli/console.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <termios.h>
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

// How long a wait for a key goes on before the stop flag is looked at again.  A signal ends the
// wait at once anyway (poll is never resumed after a handler); this is for one that came just
// before the wait began, and for Windows, where the request comes on a thread of its own.
constexpr int SliceMs = 50;

// An arrow or a function key sends Esc and the rest of its sequence together; Esc pressed alone
// is followed by nothing for this long.
constexpr int EscapeAloneMs = 40;

// What one wait for a byte of standard input brought.
enum class Got { Byte, Nothing, End };

// The key in the bytes of standard input, taken one at a time from `next(ms, byte)`, which waits
// up to `ms` for one.  From a terminal Enter is CR or LF (as the terminal's settings turn it);
// from a pipe or a file a line is Enter, whether it ends in LF or CR LF.  An escape sequence
// (ESC [ ... final byte, ESC O and a byte, ESC and a key pressed with Alt) is swallowed whole.
template <typename Next>
Key keyfrombytes(bool terminal, Next next)
{
    enum class In { Keys, Escape, Csi, Ss3 } in = In::Keys;
    QDeadlineTimer alone;
    while (!interrupted()) {
        const int wait = in == In::Escape ? int(std::clamp<qint64>(alone.remainingTime(), 0, SliceMs)) : SliceMs;
        unsigned char c = 0;
        const Got got = next(wait, c);
        if (got == Got::End)
            return in == In::Escape ? Key::Escape : Key::None;
        if (got == Got::Nothing) {
            if (in == In::Escape && alone.hasExpired())
                return Key::Escape;
            continue;
        }
        switch (in) {
        case In::Keys:
            if (c == '\n' || (c == '\r' && terminal))
                return Key::Enter;
            if (c == ' ')
                return Key::Space;
            if (c == 0x1B) {
                in = In::Escape;
                alone.setRemainingTime(EscapeAloneMs);
            }
            break;
        case In::Escape:
            // ESC ESC [ A is an arrow with Alt on some terminals.
            in = c == '[' ? In::Csi : c == 'O' ? In::Ss3 : c == 0x1B ? In::Escape : In::Keys;
            if (in == In::Escape)
                alone.setRemainingTime(EscapeAloneMs);
            break;
        case In::Csi:
            // Parameters and intermediates run from 0x20 to 0x3F; anything else ends it.
            if (c < 0x20 || c > 0x3F)
                in = In::Keys;
            break;
        case In::Ss3:
            in = In::Keys;
            break;
        }
    }
    return Key::None;
}

#ifdef Q_OS_WIN

#ifndef ENABLE_VIRTUAL_TERMINAL_INPUT
#define ENABLE_VIRTUAL_TERMINAL_INPUT 0x0200
#endif

// Enter, Space and Esc as the console window reports them: a key going down, whatever the
// layout.  What was pressed before the question goes.
Key keyfromconsole(HANDLE in)
{
    DWORD was = 0;
    GetConsoleMode(in, &was);
    // Ctrl+C stays a request to stop (the handler), and keys come as keys rather than as the
    // escape sequences a terminal would send.
    SetConsoleMode(in, (was | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_VIRTUAL_TERMINAL_INPUT));
    const auto restore = qScopeGuard([in, was] { SetConsoleMode(in, was); });
    FlushConsoleInputBuffer(in);
    while (!interrupted()) {
        const DWORD ready = WaitForSingleObject(in, SliceMs);
        if (ready == WAIT_TIMEOUT)
            continue;
        INPUT_RECORD event = {};
        DWORD n = 0;
        if (ready != WAIT_OBJECT_0 || !ReadConsoleInputW(in, &event, 1, &n))
            return Key::None;
        if (n == 0 || event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown)
            continue;
        switch (event.Event.KeyEvent.wVirtualKeyCode) {
        case VK_RETURN:
            return Key::Enter;
        case VK_SPACE:
            return Key::Space;
        case VK_ESCAPE:
            return Key::Escape;
        default:
            break;
        }
    }
    return Key::None;
}

// A byte of standard input that is not a console: a pipe is looked into, since waiting on its
// handle tells nothing; a file (or NUL) never keeps a reader waiting.
Got nextbyte(HANDLE in, int ms, unsigned char& c)
{
    if (GetFileType(in) == FILE_TYPE_PIPE) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(in, nullptr, 0, nullptr, &waiting, nullptr))
            return Got::End; // the writer has gone
        if (waiting == 0) {
            Sleep(DWORD(ms));
            return Got::Nothing;
        }
    }
    DWORD n = 0;
    return ReadFile(in, &c, 1, &n, nullptr) && n == 1 ? Got::Byte : Got::End;
}

#else

// The terminal's settings for the length of one question: each key as it is pressed, nothing
// shown, Ctrl+C still a signal, and what was typed before the question dropped.  Ctrl+Z and
// Ctrl+\ do nothing meanwhile: stopped there, the program would go on to find the terminal back
// in line mode; killed there, it would leave the shell a terminal that shows nothing typed.  On
// a pipe or a file it changes nothing.
class Keymode {
public:
    explicit Keymode(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd, &was_) != 0)
            return;
        termios keys = was_;
        keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
        keys.c_lflag |= ISIG;
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        keys.c_cc[VSUSP] = _POSIX_VDISABLE;
        keys.c_cc[VQUIT] = _POSIX_VDISABLE;
        terminal_ = true;
        applied_ = apply(TCSAFLUSH, keys);
    }
    ~Keymode()
    {
        if (applied_)
            apply(TCSANOW, was_);
    }
    Keymode(const Keymode&) = delete;
    Keymode& operator=(const Keymode&) = delete;

    bool terminal() const { return terminal_; }

private:
    bool apply(int when, const termios& t) const
    {
        int done;
        while ((done = ::tcsetattr(fd_, when, &t)) != 0 && errno == EINTR) {
        }
        return done == 0;
    }

    int fd_;
    termios was_ = {};
    bool terminal_ = false;
    bool applied_ = false;
};

Got nextbyte(int fd, int ms, unsigned char& c)
{
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return Got::Nothing;
    if (ready < 0)
        return Got::End;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1)
        return Got::Byte;
    // A hung-up terminal reads as an error, a closed pipe as nothing.
    return n < 0 && (errno == EINTR || errno == EAGAIN) ? Got::Nothing : Got::End;
}

#endif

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

bool interactive()
{
#ifdef Q_OS_WIN
    return isconsole(GetStdHandle(STD_INPUT_HANDLE)) && isterminal(Stream::Err);
#else
    return isatty(STDIN_FILENO) != 0 && isterminal(Stream::Err);
#endif
}

Key readkey()
{
#ifdef Q_OS_WIN
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE)
        return Key::None;
    if (isconsole(in))
        return keyfromconsole(in);
    return keyfrombytes(false, [in](int ms, unsigned char& c) { return nextbyte(in, ms, c); });
#else
    const Keymode mode(STDIN_FILENO);
    return keyfrombytes(mode.terminal(), [](int ms, unsigned char& c) { return nextbyte(STDIN_FILENO, ms, c); });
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
