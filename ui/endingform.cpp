#include "ui/endingform.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <cstdio>
#include <cstdlib>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ending {

namespace {

// What the program ends with once the close sequence has run; -1: it ends as the event loop
// ends, when the window has closed.
int status = -1;

// Closes the boxes and menus waiting for an answer, innermost first: no one is there to give
// it.  Each returns from its own wait as if cancelled.
void closeboxes()
{
    for (int i = 0; i < 100; ++i) {
        QPointer<QWidget> w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* d = qobject_cast<QDialog*>(w.data()))
            d->reject();
        else
            w->close();
        if (w && w->isVisible())
            w->hide();
    }
}

// What a close does, on a signal or the session's end: the boxes go, the close sequence runs,
// and with a status the program ends once it has.  A running upload first stops at its next
// block, as for a close, and closes the window itself then.
void begin(TForm1& form, int exitstatus)
{
    if (form.ending)
        return;
    form.ending = true;
    status = exitstatus;
    closeboxes();
    // A close already under way, its box just closed, ends the program once it returns.
    if (form.inClose)
        return;
    if (!form.isVisible()) {
        closed(); // closed already: nothing is left to do
        return;
    }
    form.close();
}

#ifdef Q_OS_WIN

// Windows ends the process as soon as the window returns from WM_ENDSESSION, so the whole close
// sequence runs inside it, whatever it interrupted: an upload between two of its blocks, a box,
// a close waiting in its error box.  WM_QUERYENDSESSION gets Windows' own answer, yes.
class SessionEnd : public QAbstractNativeEventFilter {
public:
    explicit SessionEnd(TForm1& form) : form_(form) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override
    {
        if (type != QByteArrayLiteral("windows_generic_MSG") || !message)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_ENDSESSION || msg->wParam == FALSE)
            return false;
        if (result)
            *result = 0;
        if (form_.ending) // every top-level window gets the message
            return true;
        form_.ending = true;
        status = 0;
        closeboxes();
        form_.stopuploadhere();
        form_.Form1Close();
        closed();
        return true;
    }

private:
    TForm1& form_;
};

#else

int pipefds[2] = {-1, -1};
std::atomic<int> arrived{0}; // lock-free, so safe in a handler; taken by whichever thread
static_assert(std::atomic<int>::is_always_lock_free);

// Only what is safe in a signal handler: the signal goes to the event loop through the pipe.
void onsignal(int sig)
{
    // A second one while the first is being handled (a close waiting for the unit, an upload
    // waiting for a block's answer) ends the program at once; the lines logged so far are in
    // the file already.
    if (arrived.exchange(sig) != 0)
        ::_exit(128 + sig);
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(pipefds[1], &b, 1);
    errno = saved;
}

bool nonblocking(int fd)
{
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0
        && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

#endif

} // namespace

void closed()
{
    if (status < 0)
        return;
    std::fflush(nullptr);
    std::_Exit(status);
}

void install(TForm1& form)
{
#ifdef Q_OS_WIN
    auto* filter = new SessionEnd(form);
    qApp->installNativeEventFilter(filter);
    QObject::connect(&form, &QObject::destroyed, [filter] {
        qApp->removeNativeEventFilter(filter);
        delete filter;
    });
#else
    if (::pipe(pipefds) == 0 && nonblocking(pipefds[0]) && nonblocking(pipefds[1])) {
        auto* notifier = new QSocketNotifier(qintptr(pipefds[0]), QSocketNotifier::Read, &form);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
            unsigned char sig = 0;
            if (::read(pipefds[0], &sig, 1) == 1)
                begin(form, 128 + sig);
        });
        struct sigaction sa = {};
        sa.sa_handler = onsignal;
        sigemptyset(&sa.sa_mask);
        for (int s : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&sa.sa_mask, s);
        sa.sa_flags = SA_RESTART;
        for (int s : {SIGTERM, SIGHUP, SIGINT}) {
            // A program started with the signal ignored (nohup, a background job of a script)
            // keeps ignoring it, as its starter asked.
            struct sigaction old = {};
            if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
                continue;
            ::sigaction(s, &sa, nullptr);
        }
    }
#endif
#if QT_CONFIG(sessionmanager)
    // A desktop logout through the session manager (best effort: a desktop may as well just take
    // the display away).  The program then ends as the event loop does, once the window closed.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { begin(form, -1); }, Qt::DirectConnection);
#endif
}

} // namespace ending
