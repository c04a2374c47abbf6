// Keys read from the engineer's terminal.  The probe reads them through the console seam from a
// real pseudo-terminal, its controlling terminal, into which the test types as a keyboard does:
// what it understood, what stopped it, and the terminal as it was before.
#include "tests/support/checked.h"
#include "tests/support/child.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using fixture::Run;

// A pseudo-terminal: the test holds the keyboard's end and the probe's end alike, to look at
// its settings.
class Terminal {
public:
    Terminal()
    {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        // The probe is given the terminal as its standard streams only: a copy of the keyboard's
        // end in the probe would keep the terminal from hanging up.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Terminal()
    {
        hangup();
        if (slave_ >= 0)
            ::close(slave_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return slave_ >= 0; }
    int end() const { return slave_; }

    void type(const QByteArray& keys) const { QCOMPARE(::write(master_, keys.constData(), size_t(keys.size())), ssize_t(keys.size())); }

    termios settings() const
    {
        termios t = {};
        ::tcgetattr(slave_, &t);
        return t;
    }

    // Reads lines, as a shell leaves it, rather than keys.
    bool linemode() const { return (settings().c_lflag & ICANON) != 0; }

    // What the terminal has shown: the echo of what was typed and what was written to it.
    QByteArray shown() const
    {
        QByteArray all;
        char buf[256];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            all.append(buf, n);
        return all;
    }

    // The window closed: the probe's terminal goes away.
    void hangup()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1, slave_ = -1;
};

// The probe's standard input and standard error: a terminal (the probe's controlling one, so
// that Ctrl+C typed on it signals the probe) or, at -1, /dev/null and a pipe to the test.
struct Wiring {
    int in = -1;
    int err = -1;
};

Run probe(const QString& what, Wiring w, const std::function<void(QProcess&)>& during = {})
{
    fixture::ChildOptions o;
    o.during = [during](QProcess& p) {
        // A failed check leaves the probe waiting for keys that will not come.
        const auto end = qScopeGuard([&p] {
            if (QTest::currentTestFailed())
                p.kill();
        });
        if (during)
            during(p);
    };
    o.modifier = [w] {
        fixture::asforeground();
        const int terminal = w.in >= 0 ? w.in : w.err;
        if (terminal >= 0) {
            ::setsid();
            ::ioctl(terminal, TIOCSCTTY, 0);
        }
        ::dup2(w.in >= 0 ? w.in : ::open("/dev/null", O_RDONLY), 0);
        if (w.err >= 0)
            ::dup2(w.err, 2);
    };
    o.timeout = 20000;
    return fixture::runchild(QStringLiteral(KEYPROBE_PATH), {what}, o);
}

// Types `typed` a stroke at a time, each once the probe waits for a key; a stroke the probe
// answers (its line in `shown`, empty for none) is followed by waiting for the answer, so that
// the next is not typed ahead of the next question.  `out` gathers what the probe printed.
void typestrokes(QProcess& p, const Terminal& t, const QByteArrayList& typed, const QByteArrayList& shown,
                 QByteArray& out)
{
    QByteArray expected;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(!t.linemode(), 10000);
        CHECKED(t.type(typed[i]));
        if (shown[i].isEmpty())
            continue;
        expected += shown[i] + '\n';
        QTRY_COMPARE_WITH_TIMEOUT(out += p.readAllStandardOutput(), expected, 10000);
    }
}

QByteArray lines(const QByteArrayList& shown)
{
    QByteArray all;
    for (const QByteArray& line : shown) {
        if (!line.isEmpty())
            all += line + '\n';
    }
    return all;
}

} // namespace

class TestKeys : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void hangup();
    void notterminal_data();
    void notterminal();
    void interactive_data();
    void interactive();
};

void TestKeys::keys_data()
{
    QTest::addColumn<bool>("crtonl");          // the terminal turns CR into LF, as it does unless told
    QTest::addColumn<QByteArrayList>("typed"); // a stroke each
    QTest::addColumn<QByteArrayList>("shown"); // the probe's line after each stroke, empty: none
    QTest::addColumn<int>("signo");            // sent once the strokes are typed, 0: none
    QTest::addColumn<int>("code");

    QTest::newRow("Enter as CR, turned to LF") << true << QByteArrayList{"\r", "\x1b"}
                                               << QByteArrayList{"enter", "escape"} << 0 << 0;
    QTest::newRow("Enter as CR, as it is") << false << QByteArrayList{"\r", "\x1b"}
                                           << QByteArrayList{"enter", "escape"} << 0 << 0;
    QTest::newRow("Enter as LF") << true << QByteArrayList{"\n", "\x1b"} << QByteArrayList{"enter", "escape"} << 0 << 0;
    QTest::newRow("Space") << true << QByteArrayList{" ", "\x1b"} << QByteArrayList{"space", "escape"} << 0 << 0;
    QTest::newRow("Esc alone") << true << QByteArrayList{"\x1b"} << QByteArrayList{"escape"} << 0 << 0;
    // A letter (also a Russian one), an arrow, F1 and F5, Alt+x, Ctrl+Z and Ctrl+\ change nothing.
    QTest::newRow("other keys ignored")
        << true << QByteArrayList{"x", "\xd1\x8f", "\x1b[A", "\x1bOP", "\x1b[15~", "\x1bx", "\x1a", "\x1c", " ", "\x1b"}
        << QByteArrayList{"", "", "", "", "", "", "", "", "space", "escape"} << 0 << 0;
    QTest::newRow("one key a question, what follows it dropped")
        << true << QByteArrayList{" \r\r", "\n", "\x1b"} << QByteArrayList{"space", "enter", "escape"} << 0 << 0;
    QTest::newRow("Ctrl+C typed") << true << QByteArrayList{"\r", "x", "\x03"}
                                  << QByteArrayList{"enter", "", "none: stopped"} << 0 << 130;
    QTest::newRow("SIGTERM") << true << QByteArrayList{"x"} << QByteArrayList{""} << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << true << QByteArrayList{"x"} << QByteArrayList{""} << int(SIGHUP) << 129;
}

void TestKeys::keys()
{
    QFETCH(bool, crtonl);
    QFETCH(QByteArrayList, typed);
    QFETCH(QByteArrayList, shown);
    QFETCH(int, signo);
    QFETCH(int, code);

    Terminal t;
    QVERIFY(t.ok());
    if (!crtonl) {
        termios raw = t.settings();
        raw.c_iflag &= ~tcflag_t(ICRNL);
        QCOMPARE(::tcsetattr(t.end(), TCSANOW, &raw), 0);
    }
    const termios before = t.settings();
    QByteArray out;
    CHECKED(const Run r = probe(QStringLiteral("keys"), {t.end(), t.end()}, [&](QProcess& p) {
        CHECKED(typestrokes(p, t, typed, shown, out));
        if (signo != 0)
            ::kill(pid_t(p.processId()), signo);
    }));
    QCOMPARE(out + r.out, lines(shown) + (signo != 0 ? "none: stopped\n" : ""));
    QCOMPARE(r.code, code);
    // Nothing typed was shown, and the terminal is as it was.
    QCOMPARE(t.shown(), QByteArray());
    const termios after = t.settings();
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(after.c_cc), sizeof after.c_cc),
             QByteArray(reinterpret_cast<const char*>(before.c_cc), sizeof before.c_cc));
}

void TestKeys::hangup()
{
    // The window closed while the probe waits: the wait ends, with the hang-up for a stop or the
    // input's end, whichever the probe sees first.
    Terminal t;
    QVERIFY(t.ok());
    const Run r = probe(QStringLiteral("keys"), {t.end(), t.end()}, [&](QProcess&) {
        QTRY_VERIFY_WITH_TIMEOUT(!t.linemode(), 10000);
        t.hangup();
    });
    QVERIFY2(r.out == "none: stopped\n" || r.out == "none: ended\n", r.out.constData());
    QVERIFY2(r.code == (r.out == "none: stopped\n" ? 129 : 0), qPrintable(QString::number(r.code)));
}

void TestKeys::notterminal_data()
{
    QTest::addColumn<QByteArray>("input"); // null: /dev/null
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("nothing") << QByteArray() << QByteArray("none: ended\n");
    // A line is Enter, however it ends; Esc at the end of the input is Esc alone.
    QTest::newRow("lines and sequences") << QByteArray("x\x1b[A \r\nq\n\x1bOP\x1b")
                                         << QByteArray("space\nenter\nenter\nescape\n");
    QTest::newRow("ends before a key") << QByteArray("x\x1b[15~") << QByteArray("none: ended\n");
}

void TestKeys::notterminal()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, shown);
    QTemporaryDir dir;
    int in = -1;
    if (!input.isNull()) {
        QFile f(dir.filePath(QStringLiteral("keys")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(input) == input.size());
        f.close();
        in = ::open(QFile::encodeName(f.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(in >= 0);
    }
    const auto close = qScopeGuard([in] {
        if (in >= 0)
            ::close(in);
    });
    const Run r = probe(QStringLiteral("keys"), {in, -1});
    QCOMPARE(r.out, shown);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
}

void TestKeys::interactive_data()
{
    QTest::addColumn<bool>("in");  // standard input is the terminal, else /dev/null
    QTest::addColumn<bool>("err"); // standard error is the terminal, else a pipe
    QTest::newRow("both on the terminal") << true << true;
    QTest::newRow("input from /dev/null") << false << true;
    QTest::newRow("errors to a pipe") << true << false;
    QTest::newRow("neither") << false << false;
}

void TestKeys::interactive()
{
    QFETCH(bool, in);
    QFETCH(bool, err);
    Terminal t;
    QVERIFY(t.ok());
    const Run r = probe(QStringLiteral("interactive"), {in ? t.end() : -1, err ? t.end() : -1});
    QCOMPARE(r.out, QByteArray(in && err ? "interactive\n" : "not interactive\n"));
    QCOMPARE(r.code, 0);
}

QTEST_GUILESS_MAIN(TestKeys)
#include "test_keys.moc"
