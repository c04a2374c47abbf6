// TEMPORARY, deleted when the console seam's key reading lands in cli/console.cpp: a minimal
// reading of single keys from a Linux terminal, enough for `site run` and its tests.
#include "cli/keysstub.h"
#include "cli/console.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace console {

#ifdef Q_OS_WIN

bool interactive()
{
    return false;
}

Key readkey()
{
    return Key::None;
}

#else

bool interactive()
{
    return isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
}

Key readkey()
{
    termios was;
    if (tcgetattr(STDIN_FILENO, &was) != 0)
        return Key::None;
    termios raw = was;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO)); // signals stay: Ctrl+C still asks to stop
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    Key key = Key::None;
    // Signals restart reads (SA_RESTART): a short poll lets a stop be seen while waiting.
    while (key == Key::None && !interrupted()) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1)
            break;
        key = c == '\r' || c == '\n' ? Key::Enter : c == ' ' ? Key::Space : c == 27 ? Key::Escape : Key::None;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &was);
    return key;
}

#endif

} // namespace console
