// virelan2-cli site, run as the shell runs it against a simulated unit on a real pseudo-terminal
// linked as COM1 that stands for the unit plugged in now: a building of three units
// commissioned, failed and tried again, stopped and resumed, asked about on a terminal (another
// pseudo-terminal, the engineer's keyboard), its state and its report from the units' records.
#include "tests/support/checked.h"
#include "tests/support/child.h"
#include "tests/support/fixture.h"
#include "tests/support/unitimages.h"
#include "tests/support/wavfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using fixture::Run;
using fixture::bytes;

// Runs the command line at CLI_PATH as a child through fixture::runchild, with options built by
// fixture::foreground from the two callbacks. Callers use `during` to act while the program runs:
// poll for files, run `site status`, press keys or send signals. They use `modifier`, such as
// Terminal::attach, to rewire the child's descriptors before it starts.
Run cli(const QStringList& args, const std::function<void(QProcess&)>& during = {},
        const std::function<void()>& modifier = {})
{
    fixture::ChildOptions o = fixture::foreground(during, modifier);
    o.timeout = 120000; // a unit takes a few seconds of the unit's own pauses
    return fixture::runchild(QStringLiteral(CLI_PATH), args, o);
}

// The engineer's terminal: the command line's standard input and standard error on a
// pseudo-terminal, what it shows read as it comes, the keys pressed on it.
class Terminal {
public:
    // If openpty fails, both ends stay -1, and every loop here and in the destructor skips them. A
    // later take then polls a negative descriptor, which poll ignores, so it times out and waitfor
    // returns false.
    Terminal()
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            master_ = slave_ = -1;
        // Without close-on-exec the program would inherit the master and a spare slave. A spare
        // slave copy would keep the master from ever reporting the end, so drain would sit out its
        // whole timeout. dup2 in attach clears the flag only on the program's stdin and stderr.
        for (int fd : {master_, slave_})
            if (fd >= 0)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC); // the copies made for the program stay open
    }
    // started has already set slave_ to -1, so normally only the master is closed here.
    ~Terminal()
    {
        for (int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }

    // For the child, before the program starts.
    std::function<void()> attach() const
    {
        // The descriptor is captured by value, so the function refers to no member when it runs in
        // the child. Standard output is left alone: Run.out still collects it, which lets tests
        // check that it stays empty while the terminal holds what was shown.
        const int slave = slave_;
        return [slave] {
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDERR_FILENO);
        };
    }

    // Once the program runs: the terminal is its alone, so that its end reads as the end.
    void started()
    {
        ::close(slave_);
        // Setting -1 keeps the destructor from closing it twice. After this, the program's stdin
        // and stderr are the only slave copies, so when it exits a read on the master fails, and
        // take returns false.
        slave_ = -1;
    }

    // Waits until the program shows text after what was waited for before; false when it
    // ended, or did not show it in time.
    bool waitfor(const QString& text, int ms = 60000)
    {
        // The search starts at seen_ and moves seen_ past the match, so a text must appear again
        // to satisfy a later wait. For example, with shown "abcXYZ", seen_ 0 and want "XYZ", the
        // match is at 3 and seen_ becomes 6.
        const QByteArray want = text.toUtf8();
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const qsizetype at = shown.indexOf(want, seen_);
            if (at >= 0) {
                seen_ = at + want.size();
                return true;
            }
            // Only the time left is passed to take, so the whole wait stays within ms. take reads
            // one chunk at a time, and the loop searches again after each chunk until the text
            // appears, time runs out or the program ends.
            if (clock.elapsed() > ms || !take(int(ms - clock.elapsed())))
                return false;
        }
    }

    // A key pressed once the program waits for keys: what is typed before that is dropped, as
    // an impatient key before the question is.
    void press(char key)
    {
        // Waits up to 60 s for the pseudo-terminal, read through its master end, to leave
        // canonical mode. A failed check returns from this function and fails the test, so an
        // unasked key is never written.
        QTRY_VERIFY_WITH_TIMEOUT(keymode(), 60000);
        QCOMPARE(::write(master_, &key, 1), ssize_t(1));
    }

    // Everything the program shows until it ends.
    void drain()
    {
        // Reads chunks until take returns false: either the program has ended, or nothing new came
        // within 120 s.
        while (take(120000)) {
        }
    }

    // Holds everything shown since construction, including text that waitfor has already moved
    // past, so tests can search the whole session after the run.
    QString text() const { return QString::fromUtf8(shown); }

    // Grows only: waitfor moves seen_ but never trims it.
    QByteArray shown;

private:
    // The program has left line mode: it reads single keys.
    bool keymode() const
    {
        termios t{};
        // A cleared ICANON bit means the program has switched the terminal to noncanonical input,
        // where each key is delivered without waiting for a line.
        return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0;
    }

    // What has come within ms; false at the end of the program.
    bool take(int ms)
    {
        // A poll that times out or fails returns false, the same as the program's end, so callers
        // cannot tell the two apart. A single read of up to 4096 bytes is appended each time.
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return false; // EIO: every copy of the program's end has closed
        shown.append(buf, n);
        return true;
    }

    // master_ is the test's side; slave_ is the program's side until started closes the test's
    // copy.
    int master_ = -1, slave_ = -1;
    // Offset into shown where the next waitfor begins its search.
    qsizetype seen_ = 0;
};

// These are the bytes a terminal sends for the keys. Enter is carriage return, because the program
// reads raw keys rather than lines, and 27 is the escape character.
const char Enter = '\r', Space = ' ', Esc = 27;

// The building's own part, its file's first lines; the units follow.
const QStringList SiteLines{"[site]", "title=Корпус Б", "base=base.ini", "ppk1=ppk1.wav", "ppk2=ppk2.wav",
                            "port=COM1", "[units]"};
// Each unit line is number=address,zone,place. Unit 2 has an empty place, and unit 3's place
// contains a comma, so the place is everything after the second comma. Addresses are 10 plus the
// unit number, which threeUnitsInOneRun relies on.
const QStringList ThreeUnits{"1=11,2,Щитовая", "2=12,2,", "3=13,2,Подвал, склад"};

// The messages: short, so that an upload takes little of the test's time.
const QByteArray One = wavfile::sound(3 * 512, 1);
// The lengths are 3 and 2 times 512, and the tests expect five blocks in all for an upload of the
// pair: the progress line reads "блоков 5 из 5".
const QByteArray Two = wavfile::sound(2 * 512, 2);
// The head of an upload of those two: the command and the block counts.
const QByteArray UploadHead("\x60\x00\x03\x00\x02", 5);
// Connect and End bound each conversation the simulated unit hears. A run that only reads a unit
// leaves exactly Connect, "R" and End, as sameUnitTwice checks.
const QByteArray Connect = "ZU";
const QByteArray End = "Z";

// The state column of `site status` by unit number, and the whole row.
QMap<int, QStringList> rows(const QByteArray& out)
{
    // Keyed by unit number, so iteration runs in ascending number order.
    QMap<int, QStringList> m;
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Any other header yields an empty map, so a changed column layout fails the comparisons
    // instead of being read wrongly.
    if (lines.isEmpty() || lines[0] != QStringLiteral("блок\tадрес\tзона\tместо\tсостояние\tпрочитан\tверсия ПО\tотличия"))
        return m;
    for (const QString& l : lines.mid(1)) {
        // The split keeps empty cells, so a row with an empty place and an unread unit still has 8
        // cells. For example, "2\t12\t2\t\tне выполнен\t\t\t" gives the cells 2, 12, 2, empty, the
        // state, and three empty cells. Rows with any other count are dropped.
        const QStringList cells = l.split(QLatin1Char('\t'));
        if (cells.size() == 8)
            m.insert(cells[0].toInt(), cells);
    }
    return m;
}

QStringList statecolumn(const QMap<int, QStringList>& table)
{
    // Takes column 4, the state, of each row in ascending unit order, because QMap iterates by
    // key.
    QStringList states;
    for (const QStringList& row : table)
        states.append(row[4]);
    return states;
}

} // namespace

// Each test gets a fresh scratch directory from init, and cleanup drops the simulated unit and
// then the directory. A test writes its building with building(), plugs in a simulated unit with
// plugin(), and runs the command line through cli. Each `_data` slot supplies the rows of the slot
// of the same name.
class TestSite : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void help_data();
    void help();
    void newWritesAFileToFillIn_data();
    void newWritesAFileToFillIn();
    void newRefused_data();
    void newRefused();
    void badBuildingRefusedBeforeAnythingIsSent_data();
    void badBuildingRefusedBeforeAnythingIsSent();
    void runWrongCall_data();
    void runWrongCall();
    void threeUnitsInOneRun();
    void failedUploadThenTriedAgain_data();
    void failedUploadThenTriedAgain();
    void sameUnitTwice_data();
    void sameUnitTwice();
    void unitDiffersFromPlan();
    void sirenOnOldFirmwareOnly_data();
    void sirenOnOldFirmwareOnly();
    void stoppedThenResumed_data();
    void stoppedThenResumed();
    void keysOnTheTerminal();
    void reportOfABuildingWithAUnitNotDone();

private:
    // Created by init for each test; unit stays empty until a test calls plugin.
    std::unique_ptr<fixture::Scratch> scratch;
    std::unique_ptr<sim::Unit> unit;

    QString file(const QString& name) const { return scratch->file(name); }
    // Records sit in the folder named after the building file without its extension plus "-units",
    // one file per unit number.
    QString record(int n) const { return file(QStringLiteral("b-units/unit-%1.ini").arg(n)); }
    // The building b.ini with these lines, beside its settings and messages.
    QString building(const QStringList& lines);
    // Another unit plugged in as COM1.
    void plugin(const sim::Config& config);
    // `site status` of the building: its exit status and table.
    int status(QMap<int, QStringList>* table = nullptr);
};

void TestSite::init()
{
    scratch = std::make_unique<fixture::Scratch>();
}

void TestSite::cleanup()
{
    // The unit is dropped before the directory that its records and the building's files live in.
    unit.reset();
    scratch.reset();
}

QString TestSite::building(const QStringList& lines)
{
    // Each call rewrites the settings, both messages and b.ini, so calling it again mid-test
    // replaces the plan. The volume of 10 here is what records and difference messages are
    // compared against.
    fixture::writeFile(file(QStringLiteral("base.ini")), "[settings]\nvolume=10\n");
    fixture::writeFile(file(QStringLiteral("ppk1.wav")), wavfile::canonical(One));
    fixture::writeFile(file(QStringLiteral("ppk2.wav")), wavfile::canonical(Two));
    // The lines are joined with a final newline, so an empty list leaves b.ini holding one line
    // break.
    fixture::writeFile(file(QStringLiteral("b.ini")), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file(QStringLiteral("b.ini"));
}

void TestSite::plugin(const sim::Config& config)
{
    // The old unit is destroyed before the new one is created, so two simulated units never exist
    // for port 1 at once.
    unit.reset();
    unit = fixture::unitOn(1, config);
}

int TestSite::status(QMap<int, QStringList>* table)
{
    // Exit codes the tests rely on: 0 when all units are done, 4 when some are not done, 3 when a
    // unit differs from plan, 2 when the building or a record is refused.
    const Run r = cli({"site", "status", file(QStringLiteral("b.ini"))});
    if (table)
        *table = rows(r.out);
    return r.code;
}

// For each row, the command must exit 0, and each listed string must occur in its standard output.
void TestSite::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("shows");
    QTest::newRow("general help") << QStringList{"--help"}
                                  << QStringList{"  site new|run|status|report ...\n",
                                                 "  4    site status: не все блоки объекта выполнены\n"};
    QTest::newRow("site") << QStringList{"site", "--help"}
                          << QStringList{"site КОМАНДА", "  [units]\n", "НОМЕР=АДРЕС,ЗОНА,МЕСТО", "  new ФАЙЛ --base",
                                         "  run ФАЙЛ [--port COMn] [--unit N]...\n", "  status ФАЙЛ\n",
                                         "  report ФАЙЛ -o ОТЧЁТ.pdf\n"};
    QTest::newRow("site new") << QStringList{"site", "new", "--help"}
                              << QStringList{"site new ФАЙЛ", "--base <НАСТРОЙКИ.ini>", "--ppk1 <PPK1.wav>",
                                             "--ppk2 <PPK2.wav>", "--units <N>", "--siren <SIREN.wav>",
                                             "--port <COMn>", "--title <ТЕКСТ>", "не перезаписывается"};
    QTest::newRow("site run") << QStringList{"site", "run", "-h"}
                              << QStringList{"site run ФАЙЛ", "--port <COMn>", "--unit <N>",
                                             "Enter - продолжить, Пробел - пропустить блок, Esc - остановить",
                                             "Без терминала нужен --unit"};
    QTest::newRow("site status") << QStringList{"site", "status", "--help"}
                                 << QStringList{"site status ФАЙЛ", "через табуляцию", "4 - не все блоки выполнены"};
    QTest::newRow("site report") << QStringList{"site", "report", "--help"}
                                 << QStringList{"site report ФАЙЛ", "-o, --output <ОТЧЁТ.pdf>", "не выполненные"};
}

void TestSite::help()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, shows);
    const Run r = cli(args);
    QCOMPARE(r.code, 0);
    for (const QString& s : shows)
        QVERIFY2(QString::fromUtf8(r.out).contains(s), qPrintable(s + QStringLiteral("\n---\n") + QString::fromUtf8(r.out)));
}

// The folder name drops only the last extension: "корпус.б.ini" gives "корпус.б-units", and a name
// with no extension is kept whole.
void TestSite::newWritesAFileToFillIn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("units"); // the folder of the units' records
    QTest::newRow("new.ini") << QStringLiteral("new.ini") << QStringLiteral("new-units");
    QTest::newRow("two dots") << QStringLiteral("корпус.б.ini") << QStringLiteral("корпус.б-units");
    QTest::newRow("no extension") << QStringLiteral("объект") << QStringLiteral("объект-units");
}

void TestSite::newWritesAFileToFillIn()
{
    QFETCH(QString, name);
    QFETCH(QString, units);
    // Writes the settings and message files that `site new` is given. The b.ini this also writes
    // is not used here.
    building({});
    const QString made = file(name);
    const QStringList args{"site", "new", made, "--base", "base.ini", "--ppk1", "ppk1.wav", "--ppk2", "ppk2.wav",
                           "--units", "4", "--port", "com2", "--title", "Корпус В"};
    const Run r = cli(args);
    QCOMPARE(r.code, 0);
    QVERIFY2(r.errtext().contains(QStringLiteral("блоков: 4")), qPrintable(r.errtext()));
    const QByteArray text = fixture::readFile(made);
    QVERIFY2(text.contains("в папке " + units.toUtf8() + ".\n"), text.constData());
    // New units are numbered 1 to N, with the address equal to the number, zone 1 and an empty
    // place.
    for (const char* line : {"\ntitle=Корпус В\n", "\nbase=base.ini\n", "\nppk1=ppk1.wav\n", "\nppk2=ppk2.wav\n",
                             "\nport=COM2\n", "\n[units]\n1=1,1,\n2=2,1,\n3=3,1,\n4=4,1,\n"})
        QVERIFY2(text.contains(line), text.constData());

    // What it writes is a building the other commands take.
    const Run st = cli({"site", "status", made});
    // None of the four units has been run yet, so status exits 4.
    QCOMPARE(st.code, 4);
    const QMap<int, QStringList> table = rows(st.out);
    QCOMPARE(table.keys(), (QList<int>{1, 2, 3, 4}));
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(table[n].mid(0, 5), (QStringList{QString::number(n), QString::number(n), "1", "", "не выполнен"}));

    // Never over a file that is there, filled in or not.
    const Run again = cli(args);
    // A second `site new` onto the same name exits 2, and the file stays byte-for-byte the same.
    QCOMPARE(again.code, 2);
    QVERIFY2(again.errtext().contains(QStringLiteral("уже существует")), qPrintable(again.errtext()));
    QCOMPARE(fixture::readFile(made), text);
}

void TestSite::newRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("says");
    const QStringList files{"--base", "base.ini", "--ppk1", "ppk1.wav", "--ppk2", "ppk2.wav"};
    // The unit count must lie in 1..255, so both 0 and 256 are refused with the same range
    // message.
    QTest::newRow("no units") << QStringList(files + QStringList{"--units", "0"}) << QStringLiteral("от 1 до 255");
    QTest::newRow("256 units") << QStringList(files + QStringList{"--units", "256"}) << QStringLiteral("от 1 до 255");
    QTest::newRow("units not a number") << QStringList(files + QStringList{"--units", "many"}) << QStringLiteral("many");
    QTest::newRow("--units left out") << files << QStringLiteral("--units");
    QTest::newRow("--ppk2 left out") << QStringList{"--base", "base.ini", "--ppk1", "ppk1.wav", "--units", "3"}
                                     << QStringLiteral("--ppk2");
    QTest::newRow("a missing message") << QStringList{"--base", "base.ini", "--ppk1", "ppk1.wav", "--ppk2", "none.wav",
                                                      "--units", "3"}
                                       << QStringLiteral("none.wav");
    QTest::newRow("base not a settings file") << QStringList{"--base", "ppk1.wav", "--ppk1", "ppk1.wav", "--ppk2",
                                                             "ppk2.wav", "--units", "3"}
                                              << QStringLiteral("ppk1.wav");
    QTest::newRow("not a port") << QStringList(files + QStringList{"--units", "3", "--port", "COM41"})
                                << QStringLiteral("COM41");
}

void TestSite::newRefused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, says);
    building({});
    const Run r = cli(QStringList{"site", "new", "new.ini"} + options);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    // No refused call leaves a file behind.
    QVERIFY(!QFile::exists(file(QStringLiteral("new.ini"))));
}

void TestSite::badBuildingRefusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<int>("line"); // the building's line replaced (1-based), or one past the end
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("says");
    // The lines: 1 [site], 2 title, 3 base, 4 ppk1, 5 ppk2, 6 port, 7 [units], 8-10 the units.
    QTest::newRow("a unit without its zone") << 9 << QStringLiteral("2=12")
                                             << QStringList{"строка 9", "АДРЕС,ЗОНА,МЕСТО"};
    QTest::newRow("a unit with an empty zone") << 9 << QStringLiteral("2=12,,Лестница")
                                               << QStringList{"строка 9", "зона"};
    QTest::newRow("an address out of range") << 9 << QStringLiteral("2=256,2,") << QStringList{"строка 9", "256"};
    QTest::newRow("a missing message") << 5 << QStringLiteral("ppk2=none.wav")
                                       << QStringList{"строка 5", "none.wav", "не найден"};
    QTest::newRow("a base that is a sound") << 3 << QStringLiteral("base=ppk1.wav")
                                            << QStringList{"строка 3", "ppk1.wav"};
    QTest::newRow("a base with no settings") << 3 << QStringLiteral("base=b.ini") << QStringList{"строка 3", "(base)"};
    QTest::newRow("the same address and zone") << 10 << QStringLiteral("3=11,2,Другое место")
                                               << QStringList{"строка 10", "совпадает с блоком 1 (строка 8)"};
    QTest::newRow("the same number twice") << 10 << QStringLiteral("2=13,2,") << QStringList{"2", "строках 9 и 10"};
    QTest::newRow("an unknown key") << 6 << QStringLiteral("prot=COM1") << QStringList{"строка 6", "prot"};
    QTest::newRow("not a port") << 6 << QStringLiteral("port=COM41") << QStringList{"строка 6", "COM41"};
    QTest::newRow("a section of no building") << 11 << QStringLiteral("[unit]") << QStringList{"строка 11", "[unit]"};
}

void TestSite::badBuildingRefusedBeforeAnythingIsSent()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(QStringList, says);
    QStringList lines = SiteLines + ThreeUnits;
    // A line past the end is appended; any other replaces the line in place, with the 1-based
    // number turned into a 0-based index.
    if (line > lines.size())
        lines.append(text);
    else
        lines[line - 1] = text;
    const QString b = building(lines);
    plugin({});

    // All three commands check the building before acting. Each exits 2, quotes the file name, and
    // shows the row's messages. After all three, the unit has heard nothing and neither the record
    // folder nor the report exists.
    for (const QStringList& args : {QStringList{"site", "run", b, "--unit", "1"}, QStringList{"site", "status", b},
                                    QStringList{"site", "report", b, "-o", file(QStringLiteral("r.pdf"))}}) {
        const Run r = cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.errtext().contains(QStringLiteral("Файл \"") + b + QLatin1Char('"')), qPrintable(r.errtext()));
        for (const QString& s : says)
            QVERIFY2(r.errtext().contains(s), qPrintable(s + QStringLiteral("\n---\n") + r.errtext()));
    }
    QCOMPARE(bytes(unit->received()), QByteArray());
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("b-units"))));
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("r.pdf"))));
}

void TestSite::runWrongCall_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("port"); // the building names its port
    QTest::addColumn<QString>("says");
    // cli gets no terminal here, so the program's stdin is not one, and without a terminal it
    // requires --unit. "01" is refused as written rather than read as 1.
    QTest::newRow("no --unit without a terminal") << QStringList{} << true << QStringLiteral("--unit N");
    QTest::newRow("a unit the building has not") << QStringList{"--unit", "9"} << true << QStringLiteral("блока 9 нет");
    QTest::newRow("not a unit number") << QStringList{"--unit", "01"} << true << QStringLiteral("\"01\"");
    QTest::newRow("no port anywhere") << QStringList{"--unit", "1"} << false << QStringLiteral("--port COMn");
    QTest::newRow("not a port") << QStringList{"--unit", "1", "--port", "COM0"} << true << QStringLiteral("COM0");
}

void TestSite::runWrongCall()
{
    QFETCH(QStringList, options);
    QFETCH(bool, port);
    QFETCH(QString, says);
    QStringList lines = SiteLines + ThreeUnits;
    if (!port)
        lines.removeAll(QStringLiteral("port=COM1"));
    const QString b = building(lines);
    plugin({});
    const Run r = cli(QStringList{"site", "run", b} + options);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    // Every wrong call ends with the pointer to `site run --help`.
    QVERIFY(r.errtext().contains(QStringLiteral("Справка: virelan2-cli site run --help")));
    QCOMPARE(bytes(unit->received()), QByteArray());
}

void TestSite::threeUnitsInOneRun()
{
    const QString b = building(SiteLines + ThreeUnits);
    sim::Config next;
    // With nextUnitAtEnd set, one simulated unit serves three units in one run without the check
    // for a unit already done refusing it. sameUnitTwice, which leaves it off, is refused.
    next.nextUnitAtEnd = true;
    plugin(next);

    QMap<int, QStringList> before;
    QCOMPARE(status(&before), 4);
    // Before any run, all three units are not done.
    QCOMPARE(statecolumn(before), QStringList(3, QStringLiteral("не выполнен")));

    int duringcode = -1;
    QMap<int, QStringList> during;
    // Named out of order: done in the order of [units].
    CHECKED(const Run r = cli({"site", "run", b, "--unit", "3", "--unit", "1", "--unit", "2"}, [&](QProcess&) {
        // Waits up to 60 s for unit 1's record, then runs `site status` while the run goes on, to
        // see a part-done state.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record(1)), 60000);
        duringcode = status(&during);
    }));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    const QString said = r.errtext();
    const qsizetype first = said.indexOf(QStringLiteral("Блок 1: выполнен\n"));
    const qsizetype second = said.indexOf(QStringLiteral("Блок 2: выполнен\n"));
    const qsizetype third = said.indexOf(QStringLiteral("Блок 3: выполнен\n"));
    // The three success lines must each be present and come in [units] order.
    QVERIFY2(first >= 0 && first < second && second < third, qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("Блок 3 (адрес 13, зона 2, Подвал, склад): настройка через COM1")));
    // The upload's progress as `upload` shows it into a pipe.
    QCOMPARE(int(said.count(QStringLiteral("Отправлено 100 % (блоков 5 из 5)"))), 3);

    // After one unit: that one done, the last one not yet.
    QCOMPARE(duringcode, 4);
    QCOMPARE(during.value(1).value(4), QStringLiteral("выполнен"));
    QCOMPARE(during.value(3).value(4), QStringLiteral("не выполнен"));

    QMap<int, QStringList> after;
    QCOMPARE(status(&after), 0);
    QCOMPARE(statecolumn(after), QStringList(3, QStringLiteral("выполнен")));
    const QByteArray sha = QCryptographicHash::hash(fixture::readFile(file(QStringLiteral("ppk1.wav"))),
                                                    QCryptographicHash::Sha256).toHex();
    for (int n = 1; n <= 3; ++n) {
        // Columns 1 to 4 are address (10+n, so unit 3 has 13), zone, the place as planned and the
        // state. Column 5 is when the unit was read, column 6 the firmware version and column 7
        // the differences, which are none here.
        QCOMPARE(after[n].mid(1, 4), (QStringList{QString::number(10 + n), "2", before[n][3], "выполнен"}));
        QVERIFY(QDateTime::fromString(after[n][5], Qt::ISODate).isValid());
        QCOMPARE(after[n][6], QStringLiteral("5.14"));
        QCOMPARE(after[n][7], QString());
        const QByteArray rec = fixture::readFile(record(n));
        // Each record holds the address, the zone, the volume from base.ini, and the SHA-256 of
        // the ppk1.wav file's bytes in hex.
        for (const QByteArray& line : {"\naddress=" + QByteArray::number(10 + n) + '\n', QByteArray("\nzone=2\n"),
                                       QByteArray("\nvolume=10\n"), "\nppk1_sha256=" + sha + '\n'})
            QVERIFY2(rec.contains(line), rec.constData());
    }
    // Each unit heard its settings and both messages, and was left with "Z".
    const QByteArray heard = bytes(unit->received());
    // The upload head, the first 3*512 bytes of One and all of Two must occur together three
    // times, one per unit.
    QCOMPARE(int(heard.count(UploadHead + One.left(3 * 512) + Two)), 3);
    QVERIFY(heard.endsWith(End));
    // The folder holds exactly the three records and no other file.
    QCOMPARE(QDir(file(QStringLiteral("b-units"))).entryList(QDir::Files),
             (QStringList{"unit-1.ini", "unit-2.ini", "unit-3.ini"}));
}

void TestSite::failedUploadThenTriedAgain_data()
{
    QTest::addColumn<bool>("hangup"); // the line hung up rather than the unit falling silent
    QTest::newRow("silent") << false;
    QTest::newRow("line hung up") << true;
}

void TestSite::failedUploadThenTriedAgain()
{
    QFETCH(bool, hangup);
    const QString b = building(SiteLines + ThreeUnits);
    sim::Config good;
    good.nextUnitAtEnd = true;
    sim::Config failing = good;
    (hangup ? failing.hangupAfterBlocks : failing.stallAfterBlocks) = 2;

    plugin(good);
    // Unit 1 is done first, so later failures can be checked to leave its record unchanged.
    QCOMPARE(cli({"site", "run", b, "--unit", "1"}).code, 0);
    const QByteArray first = fixture::readFile(record(1));

    plugin(failing);
    Run r = cli({"site", "run", b, "--unit", "2"});
    // A failed unit exits 1 and names the failed step.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.errtext().contains(QStringLiteral("Блок 2: не выполнен, шаг \"запись звука\": ")), qPrintable(r.errtext()));
    QVERIFY(!QFile::exists(record(2)));
    QCOMPARE(fixture::readFile(record(1)), first);
    // Hidden files are listed too, so nothing from the failed attempt is left beside unit 1's
    // record.
    QCOMPARE(QDir(file(QStringLiteral("b-units"))).entryList(QDir::Files | QDir::Hidden), QStringList{"unit-1.ini"});

    // Plugged in again and tried again.
    plugin(good);
    r = cli({"site", "run", b, "--unit", "2"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.errtext().contains(QStringLiteral("Блок 2: выполнен")), qPrintable(r.errtext()));
    const QByteArray second = fixture::readFile(record(2));
    QVERIFY(second.contains("\naddress=12\n"));
    QCOMPARE(fixture::readFile(record(1)), first);

    // A retry of a unit done that fails leaves its record as it was.
    plugin(failing);
    // Retrying unit 2 after it is done, with a failing unit, exits 1 and leaves its earlier record
    // byte-for-byte the same.
    QCOMPARE(cli({"site", "run", b, "--unit", "2"}).code, 1);
    QCOMPARE(fixture::readFile(record(2)), second);

    QMap<int, QStringList> table;
    QCOMPARE(status(&table), 4);
    // Units 1 and 2 are done, and unit 3 was never run.
    QCOMPARE(statecolumn(table), (QStringList{"выполнен", "выполнен", "не выполнен"}));
}

void TestSite::sameUnitTwice_data()
{
    QTest::addColumn<char>("key"); // 0: no terminal to ask on
    QTest::addColumn<int>("code");
    QTest::newRow("no terminal: refused") << char(0) << 1;
    QTest::newRow("Esc: refused") << Esc << 1;
    QTest::newRow("Space: refused") << Space << 1;
    QTest::newRow("Enter: it is that unit all the same") << Enter << 0;
}

void TestSite::sameUnitTwice()
{
    QFETCH(char, key);
    QFETCH(int, code);
    const QString b = building(SiteLines + ThreeUnits);
    plugin({}); // one unit that keeps what it was given
    QCOMPARE(cli({"site", "run", b, "--unit", "1"}).code, 0);
    const QByteArray first = fixture::readFile(record(1));
    // Cleared so the check at the end sees only the second run's traffic.
    unit->clearReceived();

    // Unit 2 run against the unit that holds unit 1's settings.
    Terminal t;
    // Without a key, the program has no terminal and refuses at once. With a terminal, the test
    // presses Enter at the plug-in prompt, then answers whether this is unit 2 after all. Any
    // answer but Enter leads to the retry prompt, where Esc stops.
    CHECKED(const Run r = key == 0 ? cli({"site", "run", b, "--unit", "2"})
                                   : cli({"site", "run", b, "--unit", "2"},
                                         [&](QProcess&) {
                                             t.started();
                                             QVERIFY(t.waitfor(QStringLiteral("к COM1 и нажмите Enter")));
                                             t.press(Enter);
                                             QVERIFY(t.waitfor(QStringLiteral("Это всё же блок 2, а не блок 1?")));
                                             QVERIFY(t.waitfor(QStringLiteral("Enter - да")));
                                             t.press(key);
                                             if (key != Enter) {
                                                 // Offered again: stopped there.
                                                 QVERIFY(t.waitfor(QStringLiteral("Enter - попробовать снова")));
                                                 t.press(Esc);
                                             }
                                             t.drain();
                                         },
                                         t.attach()));
    // With a terminal, stderr is the pseudo-terminal, so the messages are in t.text rather than in
    // the captured error output.
    const QString said = key == 0 ? r.errtext() : t.text();
    QCOMPARE(r.code, code);
    QVERIFY2(said.contains(QStringLiteral("настройки блока 1 (адрес 11, зона 2), уже выполненного")), qPrintable(said));
    QCOMPARE(fixture::readFile(record(1)), first);
    // Enter accepts the unit as unit 2, and its record gets address 12. Unit 1's record is
    // unchanged in every case.
    if (code == 0) {
        QVERIFY(fixture::readFile(record(2)).contains("\naddress=12\n"));
        return;
    }
    QVERIFY2(said.contains(QStringLiteral("Блок 2: не выполнен, шаг \"проверка, что блок не выполнен ранее\"")),
             qPrintable(said));
    // Read, and nothing written to it.
    QCOMPARE(bytes(unit->received()), Connect + "R" + End);
    QVERIFY(!QFile::exists(record(2)));
}

void TestSite::unitDiffersFromPlan()
{
    const QString b = building(SiteLines + QStringList{"1=11,2,Щитовая"});
    sim::Config altering;
    altering.alterStored = 43; // volume: the unit stores one more than it is sent
    plugin(altering);
    const Run r = cli({"site", "run", b, "--unit", "1"});
    // Exit 3: the unit was done, but what it stored differs from the plan. The message names each
    // differing setting with its planned and stored values.
    QCOMPARE(r.code, 3);
    QVERIFY2(r.errtext().contains(QStringLiteral("Блок 1: выполнен, но отличается от плана: volume: по плану 10, в блоке 11")),
             qPrintable(r.errtext()));

    QMap<int, QStringList> table;
    QCOMPARE(status(&table), 3);
    // The state column says the unit differs, and column 7 repeats the difference.
    QCOMPARE(table[1].value(4), QStringLiteral("отличается от плана"));
    QCOMPARE(table[1].value(7), QStringLiteral("volume: по плану 10, в блоке 11"));

    // A unit not done besides: that tells more than the one that differs.
    building(SiteLines + QStringList{"1=11,2,Щитовая", "2=12,2,"});
    QCOMPARE(status(), 4);

    // Recomputed from the files: the plan changed to what the unit holds.
    building(SiteLines + QStringList{"1=11,2,Щитовая"});
    fixture::writeFile(file(QStringLiteral("base.ini")), "[settings]\nvolume=11\n");
    // The state is computed from the current files each time, so with base volume 11 the same
    // record now matches and status exits 0.
    QCOMPARE(status(&table), 0);
    QCOMPARE(table[1].value(4), QStringLiteral("выполнен"));
}

void TestSite::sirenOnOldFirmwareOnly_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("withSiren"); // the building names a siren
    QTest::addColumn<bool>("sent");      // the unit gets it
    // Firmware 21 and 52 lie either side of 50, the limit the log check below uses. Only old
    // firmware with a siren named gets sound 2.
    QTest::newRow("old firmware, siren named") << 21 << true << true;
    QTest::newRow("old firmware, no siren named") << 21 << false << false;
    QTest::newRow("new firmware, siren named") << 52 << true << false;
}

void TestSite::sirenOnOldFirmwareOnly()
{
    QFETCH(int, firmware);
    QFETCH(bool, withSiren);
    QFETCH(bool, sent);
    // The siren is 512+7 long. Only its first 512 reach the unit's sound 2, as checked below, so
    // the trailing part short of a block is not sent.
    const QByteArray siren = wavfile::sound(512 + 7, 3);
    fixture::writeFile(file(QStringLiteral("siren.wav")), wavfile::canonical(siren));
    QStringList head = SiteLines;
    if (withSiren)
        head.insert(head.indexOf(QStringLiteral("port=COM1")), QStringLiteral("siren=siren.wav"));
    const QString b = building(head + QStringList{"1=11,2,Щитовая"});
    sim::Config c;
    c.firmware = std::uint8_t(firmware);
    plugin(c);
    const Run r = cli({"site", "run", b, "--unit", "1"});
    QVERIFY2(r.code == 0, qPrintable(r.errtext()));
    // Sound 2 is empty exactly when nothing was sent.
    QCOMPARE(bytes(unit->sound(2)).isEmpty(), !sent);
    if (sent)
        QCOMPARE(bytes(unit->sound(2)), siren.left(512));
    // Old firmware without a siren in the building: the messages only, and the log says so.
    QCOMPARE(r.errtext().contains(QStringLiteral("Звук сирены не записан: в файле объекта он не указан")),
             firmware < 50 && !withSiren);
    const QByteArray rec = fixture::readFile(record(1));
    // The record names the siren's hash only when the siren was sent.
    QCOMPARE(rec.contains("siren_sha256="), sent);
    QMap<int, QStringList> table;
    QCOMPARE(status(&table), 0);
    QCOMPARE(table[1].value(4), QStringLiteral("выполнен"));
}

void TestSite::stoppedThenResumed_data()
{
    QTest::addColumn<bool>("terminal"); // asked on a terminal, stopped at the third unit's prompt
    QTest::addColumn<int>("signo");     // 0: Esc
    QTest::addColumn<int>("code");
    // Exit 130 and 143 are 128 plus SIGINT's 2 and SIGTERM's 15. Esc at a prompt stops with exit
    // 0.
    QTest::newRow("Ctrl+C during the third") << false << int(SIGINT) << 130;
    QTest::newRow("SIGTERM during the third") << false << int(SIGTERM) << 143;
    QTest::newRow("Esc at the third prompt") << true << 0 << 0;
    QTest::newRow("Ctrl+C at the third prompt") << true << int(SIGINT) << 130;
}

void TestSite::stoppedThenResumed()
{
    QFETCH(bool, terminal);
    QFETCH(int, signo);
    QFETCH(int, code);
    const QString b = building(SiteLines + ThreeUnits);
    sim::Config next;
    next.nextUnitAtEnd = true;
    sim::Config slow = next;
    slow.blockWorkMs = 300; // the third unit's upload lasts long enough to be stopped in
    // Stops at a prompt need no slowed upload, so the terminal rows use the normal unit.
    plugin(terminal ? next : slow);

    Terminal t;
    if (!terminal) {
        CHECKED(const Run r = cli({"site", "run", b, "--unit", "1", "--unit", "2", "--unit", "3"}, [&](QProcess& p) {
            // Unit 2's record existing means the run has moved on to unit 3. The signal is sent
            // only once the unit is in its block phase.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record(2)), 60000);
            // Slower still for the third unit, whose conversation has only begun: a stop comes
            // well inside its upload however late this looks.
            sim::Config slower = slow;
            slower.blockWorkMs = 1000;
            unit->setConfig(slower);
            QTRY_VERIFY_WITH_TIMEOUT(unit->phase() == sim::Phase::Blocks, 60000);
            ::kill(pid_t(p.processId()), signo);
        }));
        QCOMPARE(r.code, code);
        QVERIFY2(r.errtext().contains(QStringLiteral("Блок 3: остановлен на шаге \"запись звука\"")), qPrintable(r.errtext()));
        QVERIFY(r.errtext().contains(QStringLiteral("переподключите блок")));
        // The error output ends with the stop line, which names Ctrl+C for SIGINT and names
        // SIGTERM for SIGTERM.
        QVERIFY(r.errtext().endsWith(QStringLiteral("Остановлено") + (signo == SIGINT ? QStringLiteral(" (Ctrl+C)\n")
                                                                                      : QStringLiteral(": получен сигнал SIGTERM\n"))));
    } else {
        // No --unit is given, so the program asks for each unit in turn. Enter is pressed for
        // units 1 and 2, and at unit 3's prompt the row's signal is sent or Esc is pressed.
        CHECKED(const Run r = cli({"site", "run", b},
                                  [&](QProcess& p) {
                                      t.started();
                                      for (int n = 1; n <= 2; ++n) {
                                          QVERIFY(t.waitfor(QStringLiteral("Подключите блок %1 ").arg(n)));
                                          t.press(Enter);
                                      }
                                      QVERIFY(t.waitfor(QStringLiteral("Подключите блок 3 ")));
                                      QVERIFY(t.waitfor(QStringLiteral("Esc - остановить")));
                                      if (signo)
                                          ::kill(pid_t(p.processId()), signo);
                                      else
                                          t.press(Esc);
                                      t.drain();
                                  },
                                  t.attach()));
        QCOMPARE(r.code, code);
        QVERIFY2(t.text().contains(QStringLiteral("Блок 2: выполнен")), qPrintable(t.text()));
        // Trimmed so trailing whitespace after the last line does not matter.
        QVERIFY2(t.text().trimmed().endsWith(signo ? QStringLiteral("Остановлено (Ctrl+C)") : QStringLiteral("Остановлено")),
                 qPrintable(t.text()));
    }
    // In every row, units 1 and 2 have records and unit 3 has none.
    QVERIFY(QFile::exists(record(1)));
    QVERIFY(!QFile::exists(record(3)));
    const QByteArray first = fixture::readFile(record(1));
    const QByteArray second = fixture::readFile(record(2));

    // Resumed on a terminal, the third unit plugged in anew: it alone is left, and asked for.
    plugin(next);
    Terminal again;
    CHECKED(const Run r = cli({"site", "run", b},
                              [&](QProcess&) {
                                  again.started();
                                  QVERIFY(again.waitfor(QStringLiteral("Подключите блок 3 (адрес 13, зона 2, Подвал, склад) к COM1")));
                                  again.press(Enter);
                                  again.drain();
                              },
                              again.attach()));
    QCOMPARE(r.code, 0);
    QVERIFY2(again.text().contains(QStringLiteral("Блок 3: выполнен")), qPrintable(again.text()));
    // Units 1 and 2 already have records, so only one plug-in prompt appears.
    QCOMPARE(int(again.text().count(QStringLiteral("Подключите блок"))), 1);
    QCOMPARE(fixture::readFile(record(1)), first);
    QCOMPARE(fixture::readFile(record(2)), second);
    // All three units are now done.
    QCOMPARE(status(), 0);
}

void TestSite::keysOnTheTerminal()
{
    const QString b = building(SiteLines + ThreeUnits);
    sim::Config next;
    next.nextUnitAtEnd = true;
    sim::Config failing = next;
    // failing is switched in only for unit 2's first try, while the program waits at its prompt.
    failing.stallAfterBlocks = 2;
    plugin(next);

    Terminal t;
    CHECKED(const Run r = cli({"site", "run", b},
                              [&](QProcess&) {
                                  t.started();
                                  QVERIFY(t.waitfor(QStringLiteral("Подключите блок 1 (адрес 11, зона 2, Щитовая) к COM1 и "
                                                                   "нажмите Enter")));
                                  QVERIFY(t.waitfor(QStringLiteral("Enter - продолжить, Пробел - пропустить блок, Esc - "
                                                                   "остановить")));
                                  // Space skips unit 1, so no record is written for it.
                                  t.press(Space);
                                  QVERIFY(t.waitfor(QStringLiteral("Блок 1 пропущен")));
                                  // No place: nothing after the zone.
                                  QVERIFY(t.waitfor(QStringLiteral("Подключите блок 2 (адрес 12, зона 2) к COM1 и нажмите "
                                                                   "Enter")));
                                  // Set before Enter, so the attempt that follows stalls after two
                                  // blocks and fails at the sound step.
                                  unit->setConfig(failing);
                                  t.press(Enter);
                                  QVERIFY(t.waitfor(QStringLiteral("Блок 2: не выполнен, шаг \"запись звука\"")));
                                  QVERIFY(t.waitfor(QStringLiteral("Enter - попробовать снова, Пробел - пропустить блок, "
                                                                   "Esc - остановить")));
                                  // Set back before the retry, which then succeeds.
                                  unit->setConfig(next);
                                  t.press(Enter);
                                  QVERIFY(t.waitfor(QStringLiteral("Блок 2: выполнен")));
                                  QVERIFY(t.waitfor(QStringLiteral("Подключите блок 3 ")));
                                  // Esc at unit 3 stops the run, and the exit is still 0.
                                  t.press(Esc);
                                  t.drain();
                              },
                              t.attach()));
    QCOMPARE(r.code, 0);
    // Standard output stays empty; everything went to the terminal.
    QCOMPARE(r.out, QByteArray());
    // The upload's progress as `upload` draws it on a terminal.
    QVERIFY2(t.text().contains(QStringLiteral("[##############################] 100 %  блоков 5 из 5")), qPrintable(t.text()));
    QVERIFY(!QFile::exists(record(1)));
    QVERIFY(fixture::readFile(record(2)).contains("\naddress=12\n"));
    QVERIFY(!QFile::exists(record(3)));
}

void TestSite::reportOfABuildingWithAUnitNotDone()
{
    const QString b = building(SiteLines + ThreeUnits);
    sim::Config next;
    next.nextUnitAtEnd = true;
    plugin(next);
    // Units 1 and 3 are done, and unit 2 is left.
    QCOMPARE(cli({"site", "run", b, "--unit", "1", "--unit", "3"}).code, 0);
    // A record without [unit] is no unit done.
    fixture::writeFile(record(2), "[settings]\nvolume=10\n");

    const QString pdf = file(QStringLiteral("b.pdf"));
    const Run r = cli({"site", "report", b, "-o", pdf});
    QCOMPARE(r.code, 0);
    // The report covers the 2 units done.
    QVERIFY2(r.errtext().contains(QStringLiteral("блоков: 2")), qPrintable(r.errtext()));
    // pdftotext with -layout writes to standard output ("-") and keeps the columns lined up, so
    // the row patterns below can match. Pages are split on form feeds.
    const Run text = fixture::runchild(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QCOMPARE(text.code, 0);
    const QStringList pages = QString::fromUtf8(text.out).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // The first page, and two of each unit done.
    QCOMPARE(pages.size(), 5);
    const QString front = pages[0];
    QVERIFY2(front.trimmed().startsWith(QStringLiteral("Корпус Б")), qPrintable(front));
    QVERIFY2(front.contains(QStringLiteral("Блоков в объекте: 3, из них не выполнено: 1")), qPrintable(front));
    // Each pattern matches one whole line, with MultilineOption anchoring ^ and $ per line. Unit
    // 2's row has no place and shows as not done.
    for (const char* row : {"^ *1 +11 +2 +Щитовая +выполнен *$", "^ *2 +12 +2 +не выполнен *$",
                            "^ *3 +13 +2 +Подвал, склад +выполнен *$"})
        QVERIFY2(QRegularExpression(QString::fromUtf8(row), QRegularExpression::MultilineOption).match(front).hasMatch(),
                 qPrintable(QString::fromUtf8(row) + QStringLiteral("\n---\n") + front));
    QVERIFY(pages[1].contains(QStringLiteral("unit-1.ini")));
    QVERIFY(pages[3].contains(QStringLiteral("unit-3.ini")));

    // A record that cannot be taken: no report at all.
    QByteArray broken = fixture::readFile(record(3));
    // Changing the stored volume to 99 makes the record unacceptable, so the whole report exits 2,
    // names that record and writes no file.
    broken.replace("\nvolume=10\n", "\nvolume=99\n");
    fixture::writeFile(record(3), broken);
    const QString other = file(QStringLiteral("other.pdf"));
    const Run refused = cli({"site", "report", b, "-o", other});
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.errtext().contains(QStringLiteral("unit-3.ini")), qPrintable(refused.errtext()));
    QVERIFY(!QFile::exists(other));
    // The state of the others is still told.
    QMap<int, QStringList> table;
    // Status exits 2 and still reports units 1 and 2, with unit 3 marked as a record not accepted.
    QCOMPARE(status(&table), 2);
    QCOMPARE(statecolumn(table), (QStringList{"выполнен", "не выполнен", "запись не принята"}));
}

// Runs the tests without a GUI application. The moc include is needed because TestSite is declared
// with Q_OBJECT in this .cpp file.
QTEST_GUILESS_MAIN(TestSite)
#include "test_site.moc"
