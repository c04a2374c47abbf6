// The window program's log however a run ends, with the real program as a child process on the
// offscreen platform, in a scratch folder, against a simulated unit linked as COM3 there.  The
// child is driven as an operator would drive it through the test plugin of
// tests/support/windowdrive.cpp, loaded into it from the environment; the program knows nothing
// of it.  Judged by the bytes of "log.txt" and by what the unit heard.
#include "tests/support/fixture.h"
#include "tests/support/wavfile.h"
#include "ui/codepage.h"
#include "ui/timefmt.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

using namespace fixture;

namespace {

constexpr int Com = 3;
const QString Entered = QString::fromUtf8(" Выполнен Вход");
const QString Connected = QString::fromUtf8(" Соединение установлено");
const QString Ports = QString::fromUtf8(" Доступные порты:");
const QString Leaving = QString::fromUtf8(" Выход...");
const QString Ok = QStringLiteral(" OK");
const QString Separator = QStringLiteral("-----------------------\n");
const QString Failed = QString::fromUtf8(" Не удалось записать строку в журнал");
const QString ClosingStop = QString::fromUtf8(" Запись прервана: программа закрывается");
const QString Broken = QString::fromUtf8(" Связь с устройством прервана, переподключите блок");

// A history as another program may have left it: a lone line feed, no break after the last line.
QByteArray history()
{
    return codepage::encode(QString::fromUtf8("старая запись\nпоследняя"));
}

QByteArray crlf(const QByteArray& bytes)
{
    QByteArray out = bytes;
    out.replace("\r\n", "\n").replace('\n', "\r\n");
    return out;
}

// The lines of the file, split at CR LF only (the separator keeps its own line feed), times cut.
QStringList filelines(const QByteArray& bytes)
{
    QStringList l = codepage::decode(bytes).split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return untimed(l);
}

QStringList logfile()
{
    return filelines(readFile(QStringLiteral("log.txt")));
}

// The window program as a child process in the current folder.
class Window {
public:
    Window()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(DRIVE_PLUGINS));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("windowdrive"));
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(WINDOW_PATH));
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setReadChannel(QProcess::StandardOutput);
    }
    ~Window()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }

    bool start()
    {
        p.start();
        return p.waitForStarted(10000) && waitfor("ready");
    }

    // Sends a command to the plugin and waits for its answer.
    bool send(const QByteArray& command)
    {
        p.write(command + '\n');
        return waitfor("ok " + command);
    }

    void signal(int sig) { ::kill(pid_t(p.processId()), sig); }

    // Whether the signal waits to be taken by the program.
    bool pending(int sig)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(p.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith("SigPnd:") || l.startsWith("ShdPnd:"))
                if (l.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (sig - 1)))
                    return true;
        return false;
    }

    // The exit status once it has ended; -2 when a signal ended it, -1 when it did not end.
    int finished(int ms = 60000)
    {
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms))
            return -1;
        if (p.exitStatus() == QProcess::NormalExit)
            return p.exitCode();
        // What the program said as it crashed (a sanitizer's report, say) goes with the failure.
        qWarning("the window crashed; it wrote: %s", p.readAllStandardError().constData());
        return -2;
    }

    QProcess p;

private:
    QByteArray out_;

    bool waitfor(const QByteArray& line, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!out_.contains(line + '\n')) {
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning) {
                qWarning("no \"%s\" from the window; it wrote: %s%s", line.constData(), out_.constData(),
                         p.readAllStandardError().constData());
                return false;
            }
            p.waitForReadyRead(100);
            out_ += p.readAllStandardOutput();
        }
        out_.remove(0, out_.indexOf(line + '\n') + line.size() + 1);
        return true;
    }
};

// A WAV file of `blocks` whole blocks of sound, in the current folder.
QString wav(const QString& name, int blocks)
{
    writeFile(name, wavfile::canonical(wavfile::sound(qint64(blocks) * 512, blocks)));
    return QDir::current().absoluteFilePath(name);
}

} // namespace

class TestWindowEndings : public QObject {
    Q_OBJECT
private slots:
    void killedRunKeepsItsLinesOnce()
    {
        Scratch scratch;
        auto unit = unitOn(Com);
        writeFile(QStringLiteral("log.txt"), history());
        QByteArray killed;
        {
            Window w;
            QVERIFY(w.start());
            QVERIFY(w.send("connect 3"));
            // Each line is in the file as soon as it is logged: the history as it was, the line
            // break its last line lacked, then the run's lines.
            killed = readFile(QStringLiteral("log.txt"));
            QVERIFY(killed.startsWith(history() + "\r\n"));
            const QStringList run = filelines(killed.mid(history().size() + 2));
            QCOMPARE(run.count(Entered), 1);
            QCOMPARE(run.count(Connected), 1);
            QCOMPARE(run.at(0), dateline(QDate::currentDate()));
            w.p.kill();
            QCOMPARE(w.finished(), -2);
        }
        QCOMPARE(readFile(QStringLiteral("log.txt")), killed);

        // The next run finds the killed run's lines once, then adds its own.
        unit->clearReceived();
        {
            Window w;
            QVERIFY(w.start());
            QVERIFY(w.send("close"));
            QCOMPARE(w.finished(), 0);
        }
        const QByteArray after = readFile(QStringLiteral("log.txt"));
        // The exit rewrote the file whole, lone line feeds as CR LF, as it always has.
        QVERIFY(after.startsWith(crlf(killed)));
        const QStringList second = filelines(after.mid(crlf(killed).size()));
        QCOMPARE(second.at(0), dateline(QDate::currentDate()));
        QCOMPARE(second.mid(1, 2), (QStringList{Entered, Ports}));
        QCOMPARE(second.mid(second.size() - 2), (QStringList{Leaving, Separator}));
        QCOMPARE(logfile().count(Connected), 1);
        QCOMPARE(logfile().count(Entered), 2);
        // Nothing was said to the unit by a window that never connected.
        QVERIFY(unit->received().empty());
    }

    void signalRunsTheCloseSequence_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalRunsTheCloseSequence()
    {
        QFETCH(int, sig);
        Scratch scratch;
        auto unit = unitOn(Com);
        writeFile(QStringLiteral("log.txt"), history());
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.send("connect 3"));
        unit->clearReceived();
        w.signal(sig);
        QCOMPARE(w.finished(), 128 + sig);
        // The unit heard the goodbye and answered it.
        QCOMPARE(unit->received(), std::vector<std::uint8_t>{'Z'});
        // The file as a close leaves it: rewritten whole, every line once.
        const QByteArray log = readFile(QStringLiteral("log.txt"));
        QVERIFY(log.startsWith(crlf(history()) + "\r\n" + codepage::encode(dateline(QDate::currentDate())) + "\r\n"));
        QVERIFY(log.endsWith("-----------------------\n\r\n"));
        const QStringList l = logfile();
        QCOMPARE(l.mid(l.size() - 3), (QStringList{Leaving, Ok, Separator}));
        QCOMPARE(l.count(Entered), 1);
        QCOMPARE(l.count(Connected), 1);
        QCOMPARE(l.count(Leaving), 1);
    }

    void aBoxDoesNotHoldTheEnd()
    {
        Scratch scratch;
        auto unit = unitOn(Com);
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.send("connect 3"));
        unit->clearReceived();
        // The upload's file dialog, waiting for an operator who is not there.
        QVERIFY(w.send("press Button6"));
        QVERIFY(w.send("modal"));
        w.signal(SIGTERM);
        QCOMPARE(w.finished(), 128 + SIGTERM);
        QCOMPARE(unit->received(), std::vector<std::uint8_t>{'Z'});
        const QStringList l = logfile();
        QVERIFY2(l.at(l.size() - 4).startsWith(QString::fromUtf8(" Открытие ")), qPrintable(l.at(l.size() - 4)));
        QCOMPARE(l.mid(l.size() - 3), (QStringList{Leaving, Ok, Separator}));
    }

    void signalStopsAnUploadBetweenBlocks()
    {
        Scratch scratch;
        sim::Config slow;
        slow.blockWorkMs = 20;
        auto unit = unitOn(Com, slow);
        constexpr int Blocks = 100;
        const QString one = wav(QStringLiteral("one.wav"), Blocks);
        const QString two = wav(QStringLiteral("two.wav"), Blocks);
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.send("connect 3"));
        QVERIFY(w.send("file " + one.toUtf8()));
        QVERIFY(w.send("file " + two.toUtf8()));
        QVERIFY(w.send("press Button6"));
        QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= 3, 30000);
        w.signal(SIGTERM);
        QCOMPARE(w.finished(), 128 + SIGTERM);
        QVERIFY2(unit->blocksReceived() < 2 * Blocks, "the upload was not stopped");
        // Stopped at a block boundary as a close stops it; the unit, left expecting sound, is told
        // nothing more: no "Z", so no " OK" after " Выход...".
        const QStringList l = logfile();
        QCOMPARE(l.mid(l.size() - 4), (QStringList{ClosingStop, Broken, Leaving, Separator}));
        QCOMPARE(l.count(Leaving), 1);
    }

    void secondSignalEndsAtOnce()
    {
        Scratch scratch;
        sim::Config stall;
        stall.stallAfterBlocks = 3;
        auto unit = unitOn(Com, stall);
        const QString one = wav(QStringLiteral("one.wav"), 10);
        const QString two = wav(QStringLiteral("two.wav"), 10);
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.send("connect 3"));
        QVERIFY(w.send("file " + one.toUtf8()));
        QVERIFY(w.send("file " + two.toUtf8()));
        unit->clearReceived();
        QVERIFY(w.send("press Button6"));
        // The fourth block is out and the window waits for an answer that does not come: the
        // first signal must wait for that wait to end, the second does not.
        QTRY_VERIFY_WITH_TIMEOUT(unit->received().size() >= 1 + 4 + 4 * 512, 30000);
        const QByteArray before = readFile(QStringLiteral("log.txt"));
        w.signal(SIGTERM);
        // Two signals sent at once would be taken as one: the second goes once the first has
        // been taken.
        QTRY_VERIFY(!w.pending(SIGTERM));
        w.signal(SIGTERM);
        QCOMPARE(w.finished(), 128 + SIGTERM);
        // Ended where it stood: the lines logged before are all there, and nothing after them.
        QCOMPARE(readFile(QStringLiteral("log.txt")), before);
        const QStringList l = logfile();
        QCOMPARE(l.count(QString::fromUtf8(" Успешно")), 1);
        QCOMPARE(l.count(Leaving), 0);
    }

    void normalCloseWritesEachLineOnce()
    {
        Scratch scratch;
        auto unit = unitOn(Com);
        writeFile(QStringLiteral("log.txt"), history());
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.send("connect 3"));
        QVERIFY(w.send("scan"));
        const QByteArray running = readFile(QStringLiteral("log.txt"));
        QVERIFY(w.send("close"));
        QCOMPARE(w.finished(), 0);
        // What was in the file, history's line ends made CR LF by the exit's rewrite, then the
        // closing lines: nothing twice.
        const QByteArray log = readFile(QStringLiteral("log.txt"));
        QVERIFY(log.startsWith(crlf(running)));
        // ("Сканировать" ended the conversation: no "Z" at the exit.)
        QCOMPARE(filelines(log.mid(crlf(running).size())), (QStringList{Leaving, Separator}));
        QCOMPARE(logfile().count(Ports), 2);
        QCOMPARE(logfile().count(Leaving), 1);
    }

    void unwritableLineIsSaidOnceAndLandsLater()
    {
        Scratch scratch;
        writeFile(QStringLiteral("log.txt"), "history\r\n");
        Window w;
        QVERIFY(w.start());
        const QByteArray started = readFile(QStringLiteral("log.txt"));
        // The disk is full: log.txt leads to /dev/full, where every write fails.
        QVERIFY(QFile::rename(QStringLiteral("log.txt"), QStringLiteral("kept.txt")));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("log.txt")));
        QVERIFY(w.send("scan"));
        QVERIFY(w.send("scan"));
        QCOMPARE(readFile(QStringLiteral("kept.txt")), started);
        // Room again: the next line takes the waiting ones with it, in the order they were logged.
        QVERIFY(QFile::remove(QStringLiteral("log.txt")));
        QVERIFY(QFile::rename(QStringLiteral("kept.txt"), QStringLiteral("log.txt")));
        QVERIFY(w.send("scan"));
        const QStringList l = logfile();
        QCOMPARE(l.count(Ports), 4);
        const QStringList failed = l.filter(Failed);
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0].contains(QStringLiteral("No space left on device")), qPrintable(failed[0]));
        QVERIFY2(failed[0].contains(scratch.file(QStringLiteral("log.txt"))), qPrintable(failed[0]));
        // Said right after the first line that could not be written, the second scan's first.
        const int said = int(l.indexOf(failed[0]));
        QCOMPARE(l.at(said - 1), Ports);
        QCOMPARE(l.mid(0, said - 1).count(Ports), 1);
        QVERIFY(w.send("close"));
        QCOMPARE(w.finished(), 0);
        QCOMPARE(logfile().filter(Failed).size(), 1);
        QCOMPARE(logfile().count(Ports), 4);
        QCOMPARE(logfile().mid(logfile().size() - 2), (QStringList{Leaving, Separator}));
    }

    void twoWindowsInOneFolderKeepBothRuns_data()
    {
        QTest::addColumn<bool>("firstClosesFirst");
        QTest::newRow("first closes first") << true;
        QTest::newRow("first closes last") << false;
    }
    void twoWindowsInOneFolderKeepBothRuns()
    {
        QFETCH(bool, firstClosesFirst);
        Scratch scratch;
        auto unit = unitOn(Com);
        writeFile(QStringLiteral("log.txt"), "history\r\n");
        Window first, second;
        QVERIFY(first.start());
        QVERIFY(first.send("scan"));
        QVERIFY(second.start());
        QVERIFY(second.send("scan"));
        QVERIFY(first.send("connect 3"));
        Window& a = firstClosesFirst ? first : second;
        Window& b = firstClosesFirst ? second : first;
        QVERIFY(a.send("close"));
        QCOMPARE(a.finished(), 0);
        QVERIFY(b.send("close"));
        QCOMPARE(b.finished(), 0);
        const QStringList l = logfile();
        QCOMPARE(l.at(0), QStringLiteral("history"));
        QCOMPARE(l.count(Entered), 2);
        QCOMPARE(l.count(Connected), 1);
        QCOMPARE(l.count(Ports), 4); // each window's start-up scan and its "Сканировать"
        QCOMPARE(l.count(Leaving), 2);
        QCOMPARE(l.count(Ok), 1);    // the connected window's goodbye
        QCOMPARE(l.count(Separator), 2);
        QCOMPARE(l.last(), Separator);
        QCOMPARE(l.filter(Failed).size(), 0);
    }
};

QTEST_MAIN(TestWindowEndings)
#include "test_window_endings.moc"
