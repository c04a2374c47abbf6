// virelan2-cli run as the shell runs it, a child process, against simulated units on real
// pseudo-terminals linked as COMn in the scratch port folder: what it prints where, the exit
// status, and what the unit got on the line.
#include "settings/image.h"
#include "settings/settingsfile.h"
#include "tests/support/checked.h"
#include "tests/support/child.h"
#include "tests/support/factorybytes.h"
#include "tests/support/fixture.h"
#include "tests/support/unitimages.h"
#include "tests/support/wavfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QtTest>

#include <csignal>
#include <functional>
#include <numeric>
#include <memory>

#include <pty.h>
#include <unistd.h>

// Registers sim::Config with Qt's meta-type system, which QTest::addColumn<sim::Config> and QFETCH
// need before a data table can carry a unit's configuration as one of its columns.
Q_DECLARE_METATYPE(sim::Config)

namespace {

using fixture::Image;
using fixture::Run;
using fixture::bytes;
using fixture::unusual;
using fixture::withsum;
using fixture::writable;

// Runs the command line to its end.  `during` runs once the child has started (to send it
// Ctrl+C, or to watch the unit); `modifier` runs in the child before it starts.
Run cli(const QStringList& args, const std::function<void(QProcess&)>& during = {},
        const std::function<void()>& modifier = {}, const QString& program = QStringLiteral(CLI_PATH))
{
    // The two callbacks are handed on to the child options as they are. A default-constructed
    // std::function means there is nothing to run at that point.
    const fixture::ChildOptions o = fixture::foreground(during, modifier);
    // Generous: the longest command here waits through three 1000 ms pauses.
    return fixture::runchild(program, args, o);
}

// The unit's fields of an unusual image, and fields that differ from them in every key:
// written over that unit, each key changes.
settings::Fields unusualfields()
{
    // The decoded settings of the image that unusual() makes from a default one.
    // readBackComparesEveryKey_data uses them as the unit's side, so the values compared there are
    // the ones the test units are set to hold.
    return settings::decode(unusual(sim::defaultImage(52, 14, 1)).data()).fields;
}

// Builds fields that differ from `unit` in every key. It starts from the factory fields and walks
// both keyvalues lists by the same index, so it relies on keyvalues listing the keys in one fixed
// order for any Fields.
settings::Fields otherthan(const settings::Fields& unit)
{
    // Starting from the factory values, only the keys that match the unit's value need a change.
    // For example, a unit with volume 5 against a factory volume of 5 takes the loop below, while
    // a differing key is left alone.
    settings::Fields f = settings::factoryfields();
    const auto have = settings::keyvalues(unit);
    const auto now = settings::keyvalues(f);
    for (int i = 0; i < have.size(); ++i) {
        // A key that already differs from the unit's value is kept as the factory has it.
        if (now[i].second != have[i].second)
            continue;
        // The value one above is tried first, then the value one below. With the accepted volume
        // range of 2 to 16 that the command line states, a unit volume of 16 refuses 17 and takes
        // 15.
        for (int candidate : {have[i].second + 1, have[i].second - 1}) {
            // setkey throws v2::Error for a value it will not take, and the next candidate is then
            // tried. If both are refused the key stays equal to the unit's value.
            // readBackComparesEveryKey_data then fails that key with "the write would not change
            // it".
            try {
                // setkey parses the same KEY=VALUE text that the command line's --set takes, so
                // the range checks are the program's own.
                f = settings::setkey(f, QStringLiteral("%1=%2").arg(have[i].first).arg(candidate));
                break;
            } catch (const v2::Error&) {
            }
        }
    }
    // The factory fields, with every key that matched the unit moved by one step.
    return f;
}

// Every conversation in these tests opens with these two bytes on the line, as unit->received()
// shows them.
const QByteArray Connect = "ZU";
// The byte that closes a conversation. A stopped upload must not send it, so its absence is
// checked wherever blocks were cut off.
const QByteArray End = "Z";

// The requests to stop a command that a test sends it: Ctrl+C and the signals to end, with the
// exit status that tells each and the words the command names it by.
struct StopRequest {
    // The row name used in the data tables.
    const char* name;
    // The signal sent to the child with ::kill. SIGINT stands in for Ctrl+C typed at the terminal.
    int signo;
    // The exit status is 128 plus the signal number: SIGINT 2 gives 130, SIGHUP 1 gives 129 and
    // SIGTERM 15 gives 143. These match the codes that --help lists.
    int code;
    const char* stopped; // the line that ends a stopped command
    const char* upload;  // the line that ends a stopped upload
};

// The three stops shared by stopDuringWrite, stopEndsUploadAtABlock and watchEndsAtAStop, so each
// of them is run under every stop.
const StopRequest Stops[] = {
    {"Ctrl+C", SIGINT, 130, "Остановлено (Ctrl+C)", "Запись прервана оператором"},
    {"SIGTERM", SIGTERM, 143, "Остановлено: получен сигнал SIGTERM", "Запись прервана: получен сигнал SIGTERM"},
    {"SIGHUP", SIGHUP, 129, "Остановлено: получен сигнал SIGHUP", "Запись прервана: получен сигнал SIGHUP"},
};

} // namespace

// Each test function, and each row of a data-driven one, gets its own scratch folder from init().
// The units it opens live only in that function's locals, so their ports close when the row ends.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before every test function and before every data row, so no row sees another's
    // files.
    void init();
    // Runs after every row, even a failed one, and is the shared check that the command line never
    // writes "log.txt".
    void cleanup();

    void versionAndHelp_data();
    void versionAndHelp();
    void wrongUseSendsNothing_data();
    void wrongUseSendsNothing();
    void portsListsPresentPorts();
    void portsLongKeepsItsColumns();
    void read_data();
    void read();
    void busyPortIsNotASilentUnit();
    void write_data();
    void write();
    void readBackComparesEveryKey_data();
    void readBackComparesEveryKey();
    void fileOfOneUnitMakesAnotherTheSame();
    void factory();
    void stopDuringWrite_data();
    void stopDuringWrite();
    void upload_data();
    void upload();
    void siren_data();
    void siren();
    void stopEndsUploadAtABlock_data();
    void stopEndsUploadAtABlock();
    void ignoredHangupLetsUploadFinish();
    void ctrlCWithTheLastBlock_data();
    void ctrlCWithTheLastBlock();
    void progress_data();
    void progress();
    void watchCountsRows();
    void throughAnAdapter_data();
    void throughAnAdapter();
    void watchEndsAtAStop_data();
    void watchEndsAtAStop();
    void readings_data();
    void readings();
    void readKeepsTheSounds();
    void diffUnit_data();
    void diffUnit();
    void readThenDiffAgree();
    void diffFiles_data();
    void diffFiles();
    void diffOfAFailedRead();
    void fileErrorsInRussian_data();
    void fileErrorsInRussian();
    void info_data();
    void info();
    void factsBeforeUpload();
    void recordIntoNewFile_data();
    void recordIntoNewFile();
    void recordIntoExistingFile();
    void stoppedUploadRecordsNothing_data();
    void stoppedUploadRecordsNothing();
    void recordFileRefusedSendsNothing_data();
    void recordFileRefusedSendsNothing();
    void recordNotWrittenAfterGoodUpload();
    void ctrlCDuringTheLastBlockStillRecords();

private:
    // Held by pointer so that each row can make a fresh one and drop it. file() and put()
    // dereference it, so they are usable only between init() and cleanup().
    std::unique_ptr<fixture::Scratch> scratch;
    // The full path of `name` in the current scratch folder.
    QString file(const QString& name) const { return scratch->file(name); }
    // Writes `content` at the scratch path of `name`. The relative file names passed to the
    // command line elsewhere find these files, because recordIntoExistingFile uploads "one.wav" by
    // its bare name and succeeds.
    void put(const QString& name, const QByteArray& content) { fixture::writeFile(file(name), content); }
};

void TestCli::init()
{
    // make_unique replaces any folder still held, so a cleanup that stopped at its QVERIFY before
    // the reset still leaves the next row a new one.
    scratch = std::make_unique<fixture::Scratch>();
}

void TestCli::cleanup()
{
    // The window rewrites "log.txt" whole at exit; the command line must never touch it.
    QVERIFY(!QFile::exists(file(QStringLiteral("log.txt"))));
    // Dropping the Scratch ends the row's folder. It runs only when the log check above passed,
    // because a failed QVERIFY returns from cleanup.
    scratch.reset();
}

// Each row gives the arguments and a fragment that standard output must contain. Help and version
// always exit 0 with nothing on standard error.
void TestCli::versionAndHelp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shows");
    QTest::newRow("--version") << QStringList{"--version"} << QStringLiteral("virelan2-cli " V2_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << QStringLiteral("Коды завершения:");
    // Each subcommand's help must contain a closing bracket followed by a space and the
    // subcommand's name. For "read" the fragment is "] read".
    for (const char* c : {"ports", "read", "write", "factory", "upload", "siren", "watch", "diff", "info"})
        QTest::addRow("%s --help", c) << QStringList{c, "--help"} << QStringLiteral("] %1").arg(c);
    QTest::newRow("write --help names --set") << QStringList{"write", "--help"} << QStringLiteral("--set <КЛЮЧ=ЗНАЧЕНИЕ>");
    QTest::newRow("watch --help names --count") << QStringList{"watch", "-h"} << QStringLiteral("--count <N>");
    // The fragments carry their leading spaces and column widths, so a change to the exit-code
    // table's layout fails these rows.
    QTest::newRow("exit 3 in --help") << QStringList{"--help"} << QStringLiteral("  3    diff: блок и файл");
    QTest::newRow("exit 129 in --help") << QStringList{"--help"} << QStringLiteral("  129  остановлено сигналом SIGHUP");
    QTest::newRow("exit 143 in --help") << QStringList{"--help"} << QStringLiteral("  143  остановлено сигналом SIGTERM");
    QTest::newRow("ports --help names --long") << QStringList{"ports", "--help"} << QStringLiteral("--long");
    // The trailing newline pins "[--long]" as the last thing on the ports line of the general
    // help.
    QTest::newRow("ports --long in --help") << QStringList{"--help"} << QStringLiteral("  ports [--long]\n");
    QTest::newRow("read --help names --no-readings") << QStringList{"read", "--help"} << QStringLiteral("--no-readings");
    QTest::newRow("upload --help names --record") << QStringList{"upload", "-h"} << QStringLiteral("--record <ФАЙЛ>");
    QTest::newRow("siren --help names --record") << QStringList{"siren", "-h"} << QStringLiteral("--record <ФАЙЛ>");
}

// Help and version: exit 0, the fragment on standard output and an empty standard error. Anything
// printed on the wrong stream fails the row.
void TestCli::versionAndHelp()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shows);
    const Run r = cli(args);
    QCOMPARE(r.code, 0);
    // The output is turned into a QString from UTF-8 because most fragments are Cyrillic, and a
    // byte search on QString::toUtf8 would hide an encoding mistake in the failure message.
    QVERIFY2(QString::fromUtf8(r.out).contains(shows), r.out.constData());
    QCOMPARE(r.err, QByteArray());
}

// Every row is a wrong call. Each must end with exit 2, print nothing on standard output, name
// each fragment on standard error, and leave the unit on COM1 without a single byte.
void TestCli::wrongUseSendsNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("says"); // fragments of the message

    // This file's relay_siren=2 is refused, so the rows that use it check that the message names
    // the file, the key and the value.
    const QString bad = QStringLiteral("bad.ini");
    QTest::newRow("no command") << QStringList{} << QStringList{"команда"};
    QTest::newRow("unknown command") << QStringList{"frobnicate", "COM1"} << QStringList{"frobnicate"};
    QTest::newRow("unknown option") << QStringList{"read", "COM1", "--bogus"} << QStringList{"bogus"};
    QTest::newRow("no port") << QStringList{"read"} << QStringList{"COMn"};
    // COM0, COM41 and COM01 are refused as port names before any port is opened. The unit on COM1
    // is the only one present, so a port actually tried would show up as bytes or as a different
    // exit code.
    QTest::newRow("COM0") << QStringList{"read", "COM0"} << QStringList{"COM0"};
    QTest::newRow("COM41") << QStringList{"read", "COM41"} << QStringList{"COM41"};
    QTest::newRow("COM01") << QStringList{"read", "COM01"} << QStringList{"COM01"};
    QTest::newRow("not a COM name") << QStringList{"factory", "/dev/ttyS0"} << QStringList{"/dev/ttyS0"};
    // The usage fragment "read COMn" is what the message names for a call with one argument too
    // many.
    QTest::newRow("too many") << QStringList{"read", "COM1", "a.ini", "b.ini"} << QStringList{"read COMn"};
    QTest::newRow("ports takes none") << QStringList{"ports", "COM1"} << QStringList{"ports"};
    QTest::newRow("write of nothing") << QStringList{"write", "COM1"} << QStringList{"--set"};
    QTest::newRow("--set unknown key") << QStringList{"write", "COM1", "--set", "adress=5"}
                                       << QStringList{"adress", "5"};
    // The message must give the key, the value 40 and both ends of the range, 2 and 16.
    QTest::newRow("--set out of range") << QStringList{"write", "COM1", "--set", "volume=40"}
                                        << QStringList{"volume", "40", "2", "16"};
    QTest::newRow("--set not a number") << QStringList{"write", "COM1", "--set", "zone=five"}
                                        << QStringList{"zone", "five"};
    QTest::newRow("--set without =") << QStringList{"write", "COM1", "--set", "address"}
                                     << QStringList{"address"};
    QTest::newRow("--set without value") << QStringList{"write", "COM1", "--set"} << QStringList{"--set"};
    QTest::newRow("missing file") << QStringList{"write", "COM1", "none.ini"} << QStringList{"none.ini"};
    // Only the refused key is reported, even though address=5 in the same file is acceptable.
    QTest::newRow("bad file") << QStringList{"write", "COM1", bad} << QStringList{bad, "relay_siren", "2"};
    // A good --set does not rescue a bad file: the file is checked whole before anything goes out.
    QTest::newRow("bad file, good --set") << QStringList{"write", "COM1", bad, "--set", "address=3"}
                                          << QStringList{bad, "relay_siren"};
    // good.ini is acceptable, but --set address=256 is not. The message must name the --set value
    // and the key.
    QTest::newRow("good file, bad --set") << QStringList{"write", "COM1", "good.ini", "--set", "address=256"}
                                          << QStringList{"address", "256"};
    QTest::newRow("read into a missing folder") << QStringList{"read", "COM1", "no/such/folder/x.ini"}
                                                << QStringList{"x.ini"};
    // Upload needs two files. With only one given, the message names the slot of the one missing,
    // PPK2.wav.
    QTest::newRow("upload: one file") << QStringList{"upload", "COM1", "ok.wav"} << QStringList{"PPK2.wav"};
    QTest::newRow("upload: missing PPK1") << QStringList{"upload", "COM1", "none.wav", "ok.wav"}
                                          << QStringList{"PPK1.WAV", "none.wav"};
    // text.wav holds plain text under a .wav name. The refusal must name the slot, the file and
    // the word WAV.
    QTest::newRow("upload: PPK2 not a WAV") << QStringList{"upload", "COM1", "ok.wav", "text.wav"}
                                            << QStringList{"PPK2.WAV", "text.wav", "WAV"};
    QTest::newRow("siren: short data") << QStringList{"siren", "COM1", "short.wav"}
                                       << QStringList{"SIREN.WAV", "short.wav"};
    QTest::newRow("watch: interval 0") << QStringList{"watch", "COM1", "--interval", "0"} << QStringList{"--interval"};
    QTest::newRow("watch: count x") << QStringList{"watch", "COM1", "--count", "x"} << QStringList{"--count"};
    QTest::newRow("diff: one argument") << QStringList{"diff", "COM1"} << QStringList{"diff COMn"};
    QTest::newRow("diff: missing file") << QStringList{"diff", "COM1", "none.ini"}
                                        << QStringList{"none.ini\" не найден."};
    QTest::newRow("diff: bad file") << QStringList{"diff", "COM1", bad} << QStringList{bad, "relay_siren", "2"};
    QTest::newRow("diff: no [settings] key") << QStringList{"diff", "COM1", "nokeys.ini"}
                                             << QStringList{"nokeys.ini", "нет ни одного ключа"};
    QTest::newRow("diff: a key twice") << QStringList{"diff", "COM1", "twice.ini"}
                                       << QStringList{"twice.ini", "\"zone\" задан дважды, в строках 2 и 4"};
    QTest::newRow("diff: two files, one with no key") << QStringList{"diff", "good.ini", "nokeys.ini"}
                                                      << QStringList{"nokeys.ini", "нет ни одного ключа"};
    QTest::newRow("write: a key twice") << QStringList{"write", "COM1", "twice.ini"}
                                        << QStringList{"twice.ini", "задан дважды"};
    QTest::newRow("info: no file") << QStringList{"info"} << QStringList{"info ФАЙЛ.wav..."};
    // --record belongs to upload and siren only. For read it is an unknown option and gives the
    // same exit 2.
    QTest::newRow("read takes no --record") << QStringList{"read", "COM1", "--record", "x.ini"} << QStringList{"record"};
    QTest::newRow("upload: --record without file") << QStringList{"upload", "COM1", "ok.wav", "ok.wav", "--record"}
                                                   << QStringList{"--record"};
    // An empty string passed as an argument is a missing file name, not the current folder.
    QTest::newRow("siren: --record of an empty name") << QStringList{"siren", "COM1", "ok.wav", "--record", ""}
                                                      << QStringList{"--record"};
}

void TestCli::wrongUseSendsNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, says);
    // relay_siren=2 is the value the bad-file rows expect to be refused.
    put(QStringLiteral("bad.ini"), "[settings]\naddress=5\nrelay_siren=2\n");
    put(QStringLiteral("good.ini"), "[settings]\naddress=5\n");
    // The only keys here are under [unit], so no [settings] key is named.
    put(QStringLiteral("nokeys.ini"), "[settings]\n; nothing named\n[unit]\nport=COM1\n");
    put(QStringLiteral("twice.ini"), "[settings]\nzone=5\naddress=1\nzone=6\n");
    // A well-formed sound of 1024 samples, enough for two 512-byte blocks.
    put(QStringLiteral("ok.wav"), wavfile::canonical(wavfile::sound(1024)));
    put(QStringLiteral("text.wav"), "not a sound at all");
    // The second argument overrides the data length written in the header, making it larger than
    // the data that follows.
    put(QStringLiteral("short.wav"), wavfile::canonical(wavfile::sound(1024), 4096));
    // A real unit on COM1, so that a command that got past the argument checks would reach it and
    // leave bytes in received().
    auto unit = fixture::unitOn(1);

    const Run r = cli(args);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    for (const QString& s : says)
        QVERIFY2(r.errtext().contains(s), qPrintable(s + QStringLiteral(" not in: ") + r.errtext()));
    // Argument errors are found before the port is opened: not even the connect bytes reach the
    // unit.
    QCOMPARE(bytes(unit->received()), QByteArray());
    // The refused read into a missing folder must not have made the folder on its way.
    QVERIFY(!QFile::exists(file(QStringLiteral("no/such/folder/x.ini"))));
}

// ports prints one line per linked port, COM number then a tab then the device path, in number
// order. When none is present it still exits 0, with empty standard output and a message on
// standard error.
void TestCli::portsListsPresentPorts()
{
    auto two = fixture::unitOn(2);
    auto five = fixture::unitOn(5);
    const Run r = cli({"ports"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("COM2\t%1\nCOM5\t%2\n")
                                           .arg(QString::fromStdString(two->slavePath()),
                                                QString::fromStdString(five->slavePath())));
    // Listing ports opens none of them, so the unit hears nothing.
    QCOMPARE(bytes(two->received()), QByteArray());

    // Dropping both units removes their links, which is what makes the second call find no port.
    two.reset();
    five.reset();
    const Run none = cli({"ports"});
    QCOMPARE(none.code, 0);
    QCOMPARE(none.out, QByteArray());
    QVERIFY(none.errtext().contains(QStringLiteral("Доступных COM-портов нет")));
}

// --long keeps seven tab-separated fields per line, so a script can split by column whether or not
// the extra fields are known.
void TestCli::portsLongKeepsItsColumns()
{
    auto two = fixture::unitOn(2);
    auto five = fixture::unitOn(5);
    const Run r = cli({"ports", "--long"});
    QCOMPARE(r.code, 0);
    // A pseudo-terminal is no adapter: the system knows nothing more of it, and every column
    // stays in its place, empty.
    QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("COM2\t%1\t\t\t\t\t\nCOM5\t%2\t\t\t\t\t\n")
                                           .arg(QString::fromStdString(two->slavePath()),
                                                QString::fromStdString(five->slavePath())));
    // split leaves an empty last element after the final newline, which is why empty lines are let
    // through here.
    for (const QByteArray& line : r.out.split('\n'))
        QVERIFY(line.isEmpty() || line.split('\t').size() == 7);
    QCOMPARE(bytes(two->received()), QByteArray());
}

// Every case runs twice, printing to standard output and writing to a file. `sent` is everything
// the unit must have received, from the connect bytes to the end.
void TestCli::read_data()
{
    QTest::addColumn<sim::Config>("config");
    QTest::addColumn<bool>("tofile");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("says");

    sim::Config ok;
    sim::Config silent;
    silent.silent = true;
    sim::Config refusing;
    refusing.answerToStart = 'A';
    sim::Config badsum;
    badsum.badChecksum = true;
    sim::Config oldbadsum = badsum;
    // The same unit that sends a wrong checksum, at firmware 40: the read succeeds, because the
    // checksum is not checked on that firmware.
    oldbadsum.firmware = 40; // old firmware has no checksum to check
    sim::Config shortimage;
    // A 300-byte image is shorter than the 512 the program waits for, so it ends with no answer
    // from the unit.
    shortimage.imageLength = 300;
    for (bool tofile : {false, true}) {
        const char* where = tofile ? "file" : "stdout";
        // "R" reads the image and "\x10" is the single poll of readings that follows it.
        // readings_data's --no-readings row shows the same conversation without the "\x10".
        QTest::addRow("%s: read", where) << ok << tofile << 0 << Connect + "R\x10" + End << QStringLiteral("Прочитано");
        // A silent unit or a refused start ends at once: only the connect bytes and the end go
        // out, and no read is asked for.
        QTest::addRow("%s: silent", where) << silent << tofile << 1 << Connect + End
                                          << QStringLiteral("Ошибка подключения: устройство не отвечает");
        // The refusal message gives the unit's answer as a decimal number: 'A' is 65.
        QTest::addRow("%s: refused", where) << refusing << tofile << 1 << Connect + End
                                           << QStringLiteral("Ошибка подключения: 65");
        // A failed read sends no poll of readings: the end follows the read request directly.
        QTest::addRow("%s: bad checksum", where) << badsum << tofile << 1 << Connect + "R" + End
                                                << QStringLiteral("Контрольная сумма не совпадает");
        QTest::addRow("%s: old firmware", where) << oldbadsum << tofile << 0 << Connect + "R\x10" + End
                                                << QStringLiteral("Прочитано");
        QTest::addRow("%s: short image", where) << shortimage << tofile << 1 << Connect + "R" + End
                                               << QStringLiteral("Нет ответа от блока");
    }
}

// A read reports on standard error in every case. On success the settings go to the file or to
// standard output. On failure nothing is written anywhere and the earlier file is left as it was.
void TestCli::read()
{
    QFETCH(sim::Config, config);
    QFETCH(bool, tofile);
    QFETCH(int, code);
    QFETCH(QByteArray, sent);
    QFETCH(QString, says);

    // unusual() sets values that differ from the defaults, so a file showing defaults would not
    // pass the comparison below.
    auto unit = fixture::unitOn(3, config);
    unit->setImage(unusual(unit->image()));
    const QString path = file(QStringLiteral("unit.ini"));
    const QByteArray earlier = "[settings]\n; an earlier read\naddress=99\n";
    // A file already at the target path, so a failed read can be seen to have left it alone and a
    // good one to have replaced it.
    put(QStringLiteral("unit.ini"), earlier);

    // Only the file form passes a path. The other prints the settings on standard output.
    const Run r = tofile ? cli({"read", "COM3", path}) : cli({"read", "COM3"});
    QCOMPARE(r.code, code);
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    // The last bytes are on the line when the process ends; the unit takes them a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(bytes(unit->received()), sent, 2000);
    // The text checked below is the file in the file rows and standard output in the others. It
    // has the same layout either way.
    const QByteArray text = tofile ? fixture::readFile(path) : r.out;
    if (tofile)
        QCOMPARE(r.out, QByteArray());
    if (code != 0) {
        // Nothing half-read anywhere: the earlier file is as it was.
        QCOMPARE(fixture::readFile(path), earlier);
        QCOMPARE(r.out, QByteArray());
        return;
    }
    // The file carries the unit's values, and a record of where and when they came from.
    put(QStringLiteral("got.ini"), text);
    // Loading over an empty Fields gives exactly the keys that the printed text names. They must
    // all equal the unit's decoded image, key for key.
    const settings::Fields got = settings::loadfile(file(QStringLiteral("got.ini")), settings::Fields{});
    QCOMPARE(settings::keyvalues(got), settings::keyvalues(settings::decode(unit->image().data()).fields));
    QVERIFY(text.startsWith("[settings]\n"));
    QVERIFY(text.contains("\n[unit]\n"));
    QVERIFY(text.contains("\nport=COM3\n"));
    // The firmware line depends on config.firmware alone. Units at 50 and above show one version
    // and the rest another, and these are the two that sim::Config yields here.
    QVERIFY(text.contains(config.firmware >= 50 ? "\nfirmware=5.14\n" : "\nfirmware=4.0\n"));
    // read_at is local time in ISO 8601 with an offset or Z and no fraction of a second. baseline
    // masks exactly this form.
    QVERIFY(QRegularExpression(QStringLiteral("\nread_at=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\n"))
                .match(QString::fromUtf8(text))
                .hasMatch());
    // And one poll of the readings after it.
    QVERIFY(text.indexOf("\n[readings]\n") > text.indexOf("\n[unit]\n"));
}

// A port held open by another program must be reported as busy, not as a unit that does not
// answer. A COM number that has no device behind it is reported as not found. Both exit 1.
void TestCli::busyPortIsNotASilentUnit()
{
    auto unit = fixture::unitOn(4);
    // The pseudo-terminal's slave is opened here first, so the command's own open is the one that
    // fails.
    QSerialPort holder(QString::fromStdString(unit->slavePath()));
    QVERIFY(holder.open(QIODevice::ReadWrite));
    const Run busy = cli({"read", "COM4"});
    QCOMPARE(busy.code, 1);
    QVERIFY2(busy.errtext().contains(QStringLiteral("COM4 занят")), qPrintable(busy.errtext()));
    QVERIFY(!busy.errtext().contains(QStringLiteral("не отвечает")));
    // Closed before the check of received bytes, so the port is free for the unit again when this
    // function's unit goes out of scope.
    holder.close();
    QCOMPARE(bytes(unit->received()), QByteArray());

    // A COM number with no device behind it.
    const Run none = cli({"read", "COM9"});
    QCOMPARE(none.code, 1);
    QVERIFY2(none.errtext().contains(QStringLiteral("COM9")) && none.errtext().contains(QStringLiteral("не найден")),
             qPrintable(none.errtext()));
}

// Each row runs the same write of a file plus two --set values. `stored` and `readback` say
// whether the image changed and whether an "R" followed the image on the line.
void TestCli::write_data()
{
    QTest::addColumn<sim::Config>("config");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("stored");  // the unit holds the new values afterwards
    QTest::addColumn<bool>("readback"); // the values were read back after the write
    QTest::addColumn<QStringList>("says");

    sim::Config ok;
    sim::Config old;
    old.firmware = 40;
    sim::Config refusing;
    refusing.refuseWrites = true;
    // writeVerdict -1 leaves the unit's answer to the write silent. The row shows that a missing
    // answer is not taken as a refusal, because the read-back that follows still confirms the
    // values.
    sim::Config silentverdict; // the stale byte of silence is no refusal
    silentverdict.writeVerdict = -1;
    sim::Config altering;
    // The unit stores a different value at image index 7, the zone. write() checks that it holds
    // 10 where 9 was written.
    altering.alterStored = 7; // zone
    sim::Config badsum;
    badsum.badChecksum = true;
    sim::Config silent;
    silent.silent = true;
    sim::Config refusedconnect;
    // An answer of 0xFF to the start is reported by its decimal value, 255.
    refusedconnect.answerToStart = 0xFF;
    sim::Config shortimage;
    // One byte short of the 512-byte image, so the read fails and no "S" is sent.
    shortimage.imageLength = 511;

    // The address goes from 17 to 7 because the second --set beats the file's 3, the zone from 3
    // to 9 by --set "$9", and the volume from 5 to 9 as the file has it.
    QTest::newRow("written and read back") << ok << 0 << true << true
                                           << QStringList{"address: 17 -> 7", "zone: 3 -> 9", "volume: 5 -> 9",
                                                          "подтверждено"};
    QTest::newRow("old firmware") << old << 0 << true << true << QStringList{"подтверждено"};
    QTest::newRow("no verdict") << silentverdict << 0 << true << true << QStringList{"подтверждено"};
    QTest::newRow("refused write") << refusing << 1 << false << false << QStringList{"Ошибка Записи"};
    // The values went out and were read back, but the zone came back as 10, so the command fails
    // and names both values.
    QTest::newRow("read-back differs") << altering << 1 << false << true
                                       << QStringList{"zone: записано 9, прочитано 10"};
    QTest::newRow("bad checksum: nothing written") << badsum << 1 << false << false
                                                   << QStringList{"Контрольная сумма не совпадает"};
    QTest::newRow("silent unit") << silent << 1 << false << false << QStringList{"не отвечает"};
    QTest::newRow("refused connect") << refusedconnect << 1 << false << false << QStringList{"255"};
    QTest::newRow("short image: nothing written") << shortimage << 1 << false << false
                                                  << QStringList{"Нет ответа от блока"};
}

// Writes change.ini and then two --set values over the unit's unusual image. It then checks the
// image the unit holds and the exact bytes it was sent for each way the row's configuration can
// fail.
void TestCli::write()
{
    QFETCH(sim::Config, config);
    QFETCH(int, code);
    QFETCH(bool, stored);
    QFETCH(bool, readback);
    QFETCH(QStringList, says);

    auto unit = fixture::unitOn(1, config);
    // unusual() gives address 17, zone 3 and volume 5, which are the "before" values named in the
    // row messages.
    const Image before = unusual(unit->image());
    unit->setImage(before);
    // The file names two keys; --set comes after it and wins.
    put(QStringLiteral("change.ini"), "[settings]\naddress=3\nvolume=9\n");

    const Run r = cli({"write", "COM1", file(QStringLiteral("change.ini")), "--set", "address=7", "--set",
                       "zone=$9"});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, QByteArray());
    for (const QString& s : says)
        QVERIFY2(r.errtext().contains(s), qPrintable(s + QStringLiteral(" not in: ") + r.errtext()));

    // Index 6 holds the address, index 7 the zone and index 43 the volume. These are the three
    // keys the file and --set change, with address 7 because --set is applied after the file.
    Image wanted = before;
    wanted[6] = 7;
    wanted[7] = 9;
    wanted[43] = 9;
    // withsum recomputes the checksum byte after the three changes, so the comparison covers the
    // whole 512 bytes, checksum included.
    wanted = withsum(wanted);
    const Image now = unit->image();
    if (stored) {
        QCOMPARE(bytes(now), bytes(wanted));
    } else if (config.alterStored >= 0) {
        // Only index 7 is checked: that is the byte the altering unit changes on storing.
        QCOMPARE(now[7], std::uint8_t(10));
    } else {
        // Every refused or failed row leaves the unit holding exactly what it held.
        QCOMPARE(bytes(now), bytes(before));
    }

    // What went on the line: a write only over a good read, the image whole, the end.
    const QByteArray sent = bytes(unit->received());
    // The ok row gets past this point, so 'W' is the start answer that sim::Config gives by
    // default. Any other answer, or none, ends the conversation before the read.
    if (config.silent || config.answerToStart != 'W') {
        QCOMPARE(sent, Connect + End);
        return;
    }
    // A read that failed on the checksum or on length is never followed by "S": nothing is written
    // over an image that was not read correctly.
    if (config.badChecksum || config.imageLength != 512) {
        QCOMPARE(sent, Connect + "R" + End);
        return;
    }
    QByteArray image = bytes(wanted);
    // For example, the ok row sends "ZU", "R", "S", the 512 bytes of `wanted`, "R" and "Z". A
    // refused write has no read-back "R" between the image and the end.
    QCOMPARE(sent, Connect + "R" + "S" + image + (readback ? "R" : "") + End);
}

// Makes one row per settings key, plus one in which every key is taken. Each row names the image
// bytes of its key, so the simulated unit can keep just those bytes and leave the rest as written.
void TestCli::readBackComparesEveryKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index"); // the key's first byte in the image, -1 for none kept
    QTest::addColumn<int>("width");

    // Where each key lies, found by changing that key alone: every key of the file's table
    // gets a row, whatever its width or type.
    const settings::Fields unit = unusualfields();
    // Every key of `written` differs from the unit's, so the unit keeping any one key's old bytes
    // is visible.
    const settings::Fields written = otherthan(unit);
    const auto values = settings::keyvalues(unit);
    // The encoding of the written fields over an all-zero image, the reference against which each
    // key's bytes are found.
    Image base{};
    settings::encode(written, base.data());
    // index -1 means the unit keeps none of its old bytes.
    QTest::newRow("every field taken") << QString() << -1 << 0;
    for (const auto& [key, value] : values) {
        Image changed{};
        // Sets one key back to the unit's value and encodes that. The bytes that change against
        // `base` are where that key lies. If bytes 20 and 21 alone differed, the row would be
        // index 20 with width 2.
        settings::encode(settings::setkey(written, QStringLiteral("%1=%2").arg(key).arg(value)), changed.data());
        int first = -1, last = -1;
        // The scan stops before SumIndex, so the checksum byte, which changes with any key, is
        // never taken for a key's place.
        for (int i = 0; i < settings::SumIndex; ++i)
            if (changed[std::size_t(i)] != base[std::size_t(i)]) {
                if (first < 0)
                    first = i;
                last = i;
            }
        // Fails when otherthan could not move this key off the unit's value, because then keeping
        // it could not be told from taking it.
        QVERIFY2(first >= 0, qPrintable(key + QStringLiteral(": the write would not change it")));
        QTest::addRow("%s kept", qPrintable(key)) << key << first << last - first + 1;
    }
}

// A unit that keeps its old value of one field has not taken the write: the read-back must say
// which field, with both values, and the command must fail.
void TestCli::readBackComparesEveryKey()
{
    // The row from the data table: a key, its first byte and its width. index is -1 for the row in
    // which nothing is kept.
    QFETCH(QString, key);
    QFETCH(int, index);
    QFETCH(int, width);
    // keepStored and keepWidth tell the simulated unit to ignore the write for that byte range and
    // keep its old values there.
    sim::Config c;
    c.keepStored = index;
    c.keepWidth = width;
    auto unit = fixture::unitOn(1, c);
    const Image before = unusual(unit->image());
    unit->setImage(before);
    // Every key differs from what the unit holds, so the read-back has exactly one key to find
    // different in each row.
    const settings::Fields wanted = otherthan(settings::decode(before.data()).fields);
    // filetext writes every key, so the file is a full settings file as read would produce it.
    put(QStringLiteral("all.ini"), settings::filetext(wanted));

    const Run r = cli({"write", "COM1", file(QStringLiteral("all.ini"))});
    const QString said = r.errtext();
    // Only the per-key difference lines contain ", прочитано ", so this picks them out of the rest
    // of standard error.
    const QStringList differ = said.split(QLatin1Char('\n')).filter(QStringLiteral(", прочитано "));
    // With nothing kept, the write must be confirmed and no key line may appear.
    if (index < 0) {
        QCOMPARE(r.code, 0);
        QVERIFY2(said.contains(QStringLiteral("Записанное подтверждено чтением")), qPrintable(said));
        QVERIFY2(differ.isEmpty(), qPrintable(said));
        return;
    }
    QCOMPARE(r.code, 1);
    QVERIFY2(!said.contains(QStringLiteral("подтверждено")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Прочитанное не совпадает с записанным:")), qPrintable(said));
    QMap<QString, int> written, kept;
    for (const auto& [k, v] : settings::keyvalues(wanted))
        written.insert(k, v);
    for (const auto& [k, v] : settings::keyvalues(settings::decode(before.data()).fields))
        kept.insert(k, v);
    // Exactly one line, indented two spaces, with the written and the kept values. A multi-byte
    // key is reported once, not once per byte.
    QCOMPARE(differ, QStringList{QStringLiteral("  %1: записано %2, прочитано %3").arg(key).arg(written[key]).arg(kept[key])});
    // The unit took the rest; the write went out whole and was read back.
    for (const auto& [k, v] : settings::keyvalues(settings::decode(unit->image().data()).fields))
        QVERIFY2(v == (k == key ? kept[k] : written[k]), qPrintable(k));
    // The write went out whole and the unit was asked for the image again before the end.
    QVERIFY(bytes(unit->received()).endsWith("R" + End));
}

// Reads unit A into a file and writes that file to unit B, whose firmware and type differ.
// Afterwards B must hold A's writable bytes, its own bytes everywhere else, and a checksum that
// fits the new image.
void TestCli::fileOfOneUnitMakesAnotherTheSame()
{
    sim::Config first;
    auto a = fixture::unitOn(1, first);
    a->setImage(unusual(a->image()));
    sim::Config second;
    second.firmware = 53;
    second.minor = 2;
    second.deviceType = 2;
    auto b = fixture::unitOn(2, second);
    const Image bbefore = b->image();

    // A path with a folder in it, created first on the next line, because read does not create
    // folders.
    const QString path = file(QStringLiteral("acceptance/unit-17.ini"));
    QDir().mkpath(file(QStringLiteral("acceptance")));
    const Run read = cli({"read", "COM1", path});
    QCOMPARE(read.code, 0);
    const Run write = cli({"write", "COM2", path});
    QCOMPARE(write.code, 0);

    const Image from = a->image();
    const Image to = b->image();
    // writable() names the bytes a write may change. The others, such as those carrying firmware
    // and type, must stay B's own.
    for (int i = 0; i < 512; ++i) {
        if (writable(i))
            QVERIFY2(to[i] == from[i], qPrintable(QStringLiteral("index %1").arg(i)));
        else if (i != settings::SumIndex)
            QVERIFY2(to[i] == bbefore[i], qPrintable(QStringLiteral("index %1 is not B's own").arg(i)));
    }
    // B's checksum is recomputed over the merged image, not copied from A.
    QCOMPARE(to[settings::SumIndex], settings::imagesum(to.data()));
}

// factory sets each byte listed in FactoryBytes and leaves every byte outside the writable set as
// it was. The unusual address of 17 is reported going to 1.
void TestCli::factory()
{
    auto unit = fixture::unitOn(6);
    const Image before = unusual(unit->image());
    unit->setImage(before);
    const Run r = cli({"factory", "COM6"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    const Image now = unit->image();
    // FactoryBytes pairs an image index with its factory value, and each pair is checked on its
    // own, so a failure names the index.
    for (const auto& [index, value] : FactoryBytes)
        QVERIFY2(now[index] == value, qPrintable(QStringLiteral("index %1: %2").arg(index).arg(now[index])));
    // The checksum byte is skipped: it changes with the new values.
    for (int i = 0; i < 512; ++i)
        if (!writable(i) && i != settings::SumIndex)
            QCOMPARE(now[i], before[i]);
    QVERIFY(r.errtext().contains(QStringLiteral("address: 17 -> 1")));
}

// Two moments per stop: after the read request, when nothing has been written yet, and after "S",
// when the image has started to go out and is sent whole.
void TestCli::stopDuringWrite_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<QByteArray>("after"); // the stop once the unit has received this
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");

    for (const StopRequest& s : Stops) {
        // Stopped once the unit has received "ZUR": the write is abandoned before any "S", so the
        // image stays the unit's own.
        QTest::addRow("%s during the read: nothing written", s.name)
            << s.signo << QByteArray("ZUR") << false << s.code << QString::fromUtf8(s.stopped);
        // Stopped once "ZURS" has arrived: the image is already going, so the command finishes
        // sending it, skips the read-back and ends.
        QTest::addRow("%s after S: the image goes whole", s.name)
            << s.signo << QByteArray("ZURS") << true << s.code << QString::fromUtf8(s.stopped);
    }
}

// Starts a write of address 42 and sends the row's signal once the unit has received the given
// prefix. Checks the exit status, the messages, and whether the image was stored whole or not at
// all.
void TestCli::stopDuringWrite()
{
    QFETCH(int, signo);
    QFETCH(QByteArray, after);
    QFETCH(bool, stored);
    QFETCH(int, code);
    QFETCH(QString, says);
    auto unit = fixture::unitOn(1);
    const Image before = unit->image();
    // CHECKED carries a failed QTRY inside the callback out to the test. The kill is sent only
    // after the prefix has arrived, so the stop falls at the moment the row names.
    CHECKED(const Run r = cli({"write", "COM1", "--set", "address=42"}, [&](QProcess& p) {
        QTRY_VERIFY_WITH_TIMEOUT(bytes(unit->received()).startsWith(after), 10000);
        ::kill(pid_t(p.processId()), signo);
    }));
    QCOMPARE(r.code, code);
    // The child ended through its own signal handling and exit, not by being killed by the signal.
    QVERIFY(!r.crashed);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    const QByteArray sent = bytes(unit->received());
    if (stored) {
        // A stop after "S" is reported as written but not confirmed by a read-back.
        QVERIFY2(r.errtext().contains(QStringLiteral("Записано, но не проверено чтением")), qPrintable(r.errtext()));
        QCOMPARE(unit->image()[6], std::uint8_t(42));
        // 4 + 512 + 1 bytes: "ZURS", the image and "Z". There is no read-back "R".
        QCOMPARE(sent.size(), 4 + 512 + 1); // no read-back: straight to the end
    } else {
        QCOMPARE(bytes(unit->image()), bytes(before));
        QCOMPARE(sent, Connect + "R" + End);
    }
    // Every case, stopped or not, ends the conversation with "Z".
    QVERIFY(sent.endsWith('Z'));
}

// blocks counts whole 512-byte blocks across both slots. heard counts the bytes the unit received
// after the five-byte head once the upload stopped, which is how the point where the sending ended
// is checked.
void TestCli::upload_data()
{
    QTest::addColumn<sim::Config>("config");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("blocks"); // blocks the unit has whole
    QTest::addColumn<int>("heard");  // bytes it heard after the counts, when stopped
    QTest::addColumn<QString>("says");

    sim::Config ok;
    sim::Config hangup;
    hangup.hangupAfterBlocks = 3;
    sim::Config stall;
    stall.stallAfterBlocks = 4;
    sim::Config silent;
    silent.silent = true;
    sim::Config nocounts;
    nocounts.fault = sim::Fault::Silent;
    nocounts.faultOn = sim::Reply::Counts;

    // PPK1 has 3*512+100 bytes and PPK2 has 2*512, so 3 + 2 = 5 whole blocks are stored.
    QTest::newRow("both messages") << ok << 0 << 5 << 0 << QStringLiteral("Записано");
    // The unit hangs up at the first byte of block 4, and takes block 5 whole before it stalls.
    QTest::newRow("hang-up mid-upload") << hangup << 1 << 3 << 3 * 512 + 1
                                        << QStringLiteral("Связь с устройством потеряна");
    QTest::newRow("stall mid-upload") << stall << 1 << 4 << 5 * 512 << QStringLiteral("Устройство не отвечает");
    // A silent unit stops the upload at the connect, so no block and no head go out.
    QTest::newRow("silent unit") << silent << 1 << 0 << 0 << QStringLiteral("не отвечает");
    // The unit stays silent after the block counts are sent, so the upload stops before any block.
    QTest::newRow("no T after the counts") << nocounts << 1 << 0 << 0 << QStringLiteral("Устройство не отвечает");
}

// Uploads PPK1 (3 blocks and 100 bytes over) and PPK2 (2 blocks, saved with an extra list chunk).
// It compares what the unit stored and heard with the row, and on failure checks that the last
// block heard was not followed by "Z".
void TestCli::upload()
{
    QFETCH(sim::Config, config);
    QFETCH(int, code);
    QFETCH(int, blocks);
    QFETCH(int, heard);
    QFETCH(QString, says);

    // The 100 bytes beyond three whole blocks are never sent: the expected line bytes take only
    // one.left(3 * 512).
    const QByteArray one = wavfile::sound(3 * 512 + 100, 1);
    const QByteArray two = wavfile::sound(2 * 512, 2);
    put(QStringLiteral("ppk1.wav"), wavfile::canonical(one));
    // withlist puts an extra chunk in the file, so the upload must find the sound data by its
    // chunk and not by a fixed offset.
    put(QStringLiteral("ppk2.wav"), wavfile::withlist(two));
    auto unit = fixture::unitOn(1, config);

    const Run r = cli({"upload", "COM1", file(QStringLiteral("ppk1.wav")), file(QStringLiteral("ppk2.wav"))});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));

    const QByteArray sound = bytes(unit->sound(0)) + bytes(unit->sound(1));
    QCOMPARE(sound.size(), blocks * 512);
    // For the hang-up row, blocks 3 gives the first 1536 bytes of PPK1 and nothing of PPK2.
    QCOMPARE(sound, (one.left(3 * 512) + two).left(blocks * 512));
    const QByteArray sent = bytes(unit->received());
    if (config.silent) {
        QCOMPARE(sent, Connect + End);
        return;
    }
    // The five bytes after the connect end with 0 3 and 0 2, the whole-block counts of PPK1 and
    // PPK2 as derived from their sizes.
    const QByteArray head = Connect + QByteArray("\x60\x00\x03\x00\x02", 5);
    QVERIFY(sent.startsWith(head));
    if (code == 0) {
        // A good upload sends the head, the three PPK1 blocks, the two PPK2 blocks and "Z", with
        // nothing between the blocks.
        QCOMPARE(sent, head + one.left(3 * 512) + two + End);
        return;
    }
    // Stopped: the reconnect line, and no "Z" after the last block the unit heard.
    QVERIFY(r.errtext().contains(QStringLiteral("переподключите блок")));
    // Gives bytes still in transit time to reach the unit before they are counted.
    QTest::qWait(100);
    QCOMPARE(bytes(unit->received()).size() - head.size(), heard);
}

// The siren upload is taken only by the old firmware. With firmware 52 it is refused after the
// read, with exit 1.
void TestCli::siren_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("old firmware takes it") << 40 << 0 << QStringLiteral("Успешно");
    QTest::newRow("new firmware has its own") << 52 << 1 << QStringLiteral("Запись сирены недоступна");
}

// Uploads a four-block siren sound and checks the conversation: the read, the siren head with its
// block count and the data, then "Z". When refused, the conversation ends right after the read.
void TestCli::siren()
{
    QFETCH(int, firmware);
    QFETCH(int, code);
    QFETCH(QString, says);
    const QByteArray data = wavfile::sound(4 * 512, 3);
    put(QStringLiteral("siren.wav"), wavfile::canonical(data));
    sim::Config c;
    c.firmware = std::uint8_t(firmware);
    auto unit = fixture::unitOn(2, c);

    const Run r = cli({"siren", "COM2", file(QStringLiteral("siren.wav"))});
    QCOMPARE(r.code, code);
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    if (code == 0) {
        QCOMPARE(bytes(unit->sound(2)), data);
        // "\x70\x00\x04" ends with the count of 4 blocks, which matches the 4 * 512 bytes of data.
        QCOMPARE(bytes(unit->received()), Connect + "R" + QByteArray("\x70\x00\x04", 3) + data + End);
    } else {
        // The refusal still closes the conversation with "Z" after the read.
        QCOMPARE(bytes(unit->received()), Connect + "R" + End);
    }
}

// One row per stop. The upload's own words are expected, which differ from the words of a stopped
// write.
void TestCli::stopEndsUploadAtABlock_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    for (const StopRequest& s : Stops)
        QTest::addRow("%s", s.name) << s.signo << s.code << QString::fromUtf8(s.upload);
}

// A 300-block PPK1 at 10 ms per block gives several seconds of upload, so the signal lands
// mid-file. The sending must stop at a block boundary, with no "Z".
void TestCli::stopEndsUploadAtABlock()
{
    QFETCH(int, signo);
    QFETCH(int, code);
    QFETCH(QString, says);
    // Long enough that the stop, sent after 5 blocks, comes well before the end. got < Blocks
    // checks that it did.
    constexpr int Blocks = 300;
    put(QStringLiteral("ppk1.wav"), wavfile::canonical(wavfile::sound(Blocks * 512)));
    put(QStringLiteral("ppk2.wav"), wavfile::canonical(wavfile::sound(512)));
    sim::Config slow;
    slow.blockWorkMs = 10;
    auto unit = fixture::unitOn(1, slow);

    CHECKED(const Run r = cli({"upload", "COM1", file(QStringLiteral("ppk1.wav")), file(QStringLiteral("ppk2.wav"))},
                              [&](QProcess& p) {
                                  QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= 5, 10000);
                                  ::kill(pid_t(p.processId()), signo);
                              }));
    QCOMPARE(r.code, code);
    QVERIFY(!r.crashed);
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    QVERIFY(r.errtext().contains(QStringLiteral("переподключите блок")));
    // The unit's count is read after the child has ended, so it covers every block that went out.
    const int got = unit->blocksReceived();
    QVERIFY(got >= 5 && got < Blocks);
    // Whole blocks only, and nothing after the last one: no "Z" to a unit still taking sound.
    QTest::qWait(100);
    // 7 = 2 connect bytes plus the 5-byte head. For example, got 8 gives 7 + 4096 bytes, and a "Z"
    // would make it one more.
    QCOMPARE(bytes(unit->received()).size(), 7 + got * 512);
}

// Runs with SIGHUP ignored and then sends SIGHUP mid-upload. The upload must finish with both
// sounds stored and the usual end.
void TestCli::ignoredHangupLetsUploadFinish()
{
    // Started with SIGHUP ignored (nohup, so that closing the terminal leaves it running): the
    // terminal closed does not stop it.
    constexpr int Blocks = 20;
    // 20 slow blocks, so the hang-up arrives while the upload is running.
    const QByteArray one = wavfile::sound(Blocks * 512, 1);
    const QByteArray two = wavfile::sound(512, 2);
    put(QStringLiteral("ppk1.wav"), wavfile::canonical(one));
    put(QStringLiteral("ppk2.wav"), wavfile::canonical(two));
    sim::Config slow;
    slow.blockWorkMs = 10;
    auto unit = fixture::unitOn(1, slow);

    CHECKED(const Run r = cli({"upload", "COM1", file(QStringLiteral("ppk1.wav")), file(QStringLiteral("ppk2.wav"))},
                              [&](QProcess& p) {
                                  QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= 3, 10000);
                                  ::kill(pid_t(p.processId()), SIGHUP);
                              },
                              [] { ::signal(SIGHUP, SIG_IGN); }));
    QCOMPARE(r.code, 0);
    // Nothing may report an interrupted upload, since the signal was never delivered to the
    // program.
    QVERIFY2(!r.errtext().contains(QStringLiteral("прерван")), qPrintable(r.errtext()));
    QCOMPARE(bytes(unit->sound(0)) + bytes(unit->sound(1)), one + two);
    QVERIFY(bytes(unit->received()).endsWith(End));
}

// Ctrl+C sent after a given number of blocks, while the unit is still working on the last of them.
// The question is whether what is left to send makes the stop take effect.
void TestCli::ctrlCWithTheLastBlock_data()
{
    QTest::addColumn<int>("after"); // Ctrl+C once the unit has this many blocks, before its answer
    QTest::addColumn<bool>("stored");
    // PPK2's blocks are still to come: the stop is worth its while.
    QTest::newRow("last block of PPK1: stopped") << 3 << false;
    // Once the unit answers the last block the sound is stored: nothing is left to stop.
    QTest::newRow("last block of PPK2: stored") << 5 << true;
}

// Uploads 3 + 2 blocks to a unit that takes 300 ms over each block. After the third block Ctrl+C
// stops the upload. After the fifth the upload completes, and the same Ctrl+C ends nothing early.
void TestCli::ctrlCWithTheLastBlock()
{
    QFETCH(int, after);
    QFETCH(bool, stored);
    const QByteArray one = wavfile::sound(3 * 512, 1);
    const QByteArray two = wavfile::sound(2 * 512, 2);
    put(QStringLiteral("ppk1.wav"), wavfile::canonical(one));
    put(QStringLiteral("ppk2.wav"), wavfile::canonical(two));
    sim::Config slow;
    // Without this delay the unit would answer before the signal arrives, and the row could not
    // put the stop between the block and its answer.
    slow.blockWorkMs = 300; // the block is in flight this long after the unit has it
    auto unit = fixture::unitOn(1, slow);

    CHECKED(const Run r = cli({"upload", "COM1", file(QStringLiteral("ppk1.wav")), file(QStringLiteral("ppk2.wav"))},
                              [&](QProcess& p) {
                                  QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= after, 10000);
                                  ::kill(pid_t(p.processId()), SIGINT);
                              }));
    QVERIFY(!r.crashed);
    QCOMPARE(r.out, QByteArray());
    const QString said = r.errtext();
    const QByteArray head = Connect + QByteArray("\x60\x00\x03\x00\x02", 5);
    if (stored) {
        QCOMPARE(r.code, 0);
        // Two lines that are exactly "Записано", one for each file.
        QVERIFY2(said.split(QLatin1Char('\n')).count(QStringLiteral("Записано")) == 2, qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("прерван")) && !said.contains(QStringLiteral("Остановлено")),
                 qPrintable(said));
        QCOMPARE(bytes(unit->sound(0)) + bytes(unit->sound(1)), one + two);
        // After the last block's answer comes "Z", just as in an upload that was never stopped.
        QCOMPARE(bytes(unit->received()), head + one + two + End); // the conversation ended as usual
    } else {
        // 130 is the SIGINT status that Stops lists for Ctrl+C.
        QCOMPARE(r.code, 130);
        QVERIFY2(said.contains(QStringLiteral("Запись прервана оператором")), qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("переподключите блок")));
        QCOMPARE(bytes(unit->sound(0)), one);
        QVERIFY(unit->sound(1).empty());
        QTest::qWait(100);
        // PPK1's three blocks went out whole, and nothing followed them: no PPK2 block and no "Z".
        QCOMPARE(bytes(unit->received()), head + one);
    }
}

// The progress display, on a pipe and on a terminal, for one file (the siren) or two (PPK1 and
// PPK2). A pipe gets ten whole lines at every tenth of the way. A terminal gets one bar redrawn in
// place.
void TestCli::progress_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QList<int>>("blocks"); // one file: the siren; two: PPK1 and PPK2
    QTest::newRow("pipe: whole lines at tenths") << false << QList<int>{100};
    QTest::newRow("terminal: one line redrawn") << true << QList<int>{100};
    // Counted against both files together: the first file alone runs past a total of the
    // second's, and the time left would wrap around.
    QTest::newRow("pipe: PPK1 and PPK2 together") << false << QList<int>{150, 100};
    QTest::newRow("terminal: PPK1 and PPK2 together") << true << QList<int>{150, 100};
    QTest::newRow("pipe: a short PPK1, a long PPK2") << false << QList<int>{20, 130};
}

void TestCli::progress()
{
    QFETCH(bool, terminal);
    QFETCH(QList<int>, blocks);
    // One file means the siren command, which is why the unit below is given firmware 40.
    const bool siren = blocks.size() == 1;
    const int total = std::accumulate(blocks.begin(), blocks.end(), 0);
    QStringList args = {siren ? "siren" : "upload", "COM1"};
    for (int i = 0; i < blocks.size(); ++i) {
        const QString name = QStringLiteral("sound%1.wav").arg(i);
        put(name, wavfile::canonical(wavfile::sound(blocks[i] * 512, i + 1)));
        args << file(name);
    }
    sim::Config c;
    c.firmware = 40;
    // A short wait per block, so that reports fall between blocks without the run taking long.
    c.blockWorkMs = 3;
    auto unit = fixture::unitOn(1, c);

    int master = -1, slave = -1;
    if (terminal) {
        // The pair of descriptors is made here, in the test. The slave is handed to the child, so
        // its standard error is a terminal.
        QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    const Run r = cli(args, {},
                      terminal ? std::function<void()>([slave] { ::dup2(slave, 2); }) : std::function<void()>());
    QByteArray shown = r.err;
    if (terminal) {
        ::close(slave);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            shown.append(buf, n);
        ::close(master);
    }
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(unit->blocksReceived(), total);
    const QString text = QString::fromUtf8(shown);
    // Only the pipe form writes "Отправлено" lines. The terminal bar has its own layout.
    const int steps = int(text.count(QStringLiteral("Отправлено")));
    // For the rows with 150 and 100 blocks this is "250 из 250": the count covers both files
    // together.
    const QString last = QStringLiteral("%1 из %1").arg(total);
    if (terminal) {
        QCOMPARE(steps, 0);
        QVERIFY2(text.contains(QStringLiteral("[##############################] 100 %  блоков ") + last), qPrintable(text));
        // The bar is redrawn in place: no line of its own per draw (after the file's facts).
        const int lines = int(text.mid(text.indexOf(QStringLiteral("Соединение"))).count(QLatin1Char('\n')));
        // Fewer than twelve newlines after the connect message, however many times the bar was
        // drawn.
        QVERIFY2(lines < 12, qPrintable(text));
    } else {
        // Exactly ten lines, one per tenth, even for 20 + 130 blocks, where the first file ends
        // before the first tenth.
        QCOMPARE(steps, 10);
        QVERIFY(!text.contains(QLatin1Char('\r')));
        QVERIFY(text.contains(QStringLiteral("Отправлено 100 % (блоков ") + last + QStringLiteral("), осталось 0:00")));
    }
    // Every report counts over the whole upload: blocks only grow and stay within the total,
    // the percentage follows them, and the time left is a few seconds, never a wrapped count.
    const QRegularExpression report(QStringLiteral("(\\d+) %\\s+\\(?блоков (\\d+) из (\\d+)\\)?, осталось (\\d+):(\\d\\d)"));
    int reports = 0, before = 0;
    for (auto m = report.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        const QString what = one.captured(0);
        const int percent = one.captured(1).toInt(), done = one.captured(2).toInt();
        QVERIFY2(one.captured(3).toInt() == total, qPrintable(what));
        QVERIFY2(done >= before && done <= total && done > 0, qPrintable(what));
        // Integer division, as the program reports it. For example, 125 of 250 blocks gives 50,
        // and 37 of 250 gives 14.
        QVERIFY2(percent == done * 100 / total, qPrintable(what));
        // The minutes of the time left stay under 60 for runs this short. A negative remainder
        // counted unsigned would show up as a huge number.
        QVERIFY2(one.captured(4).toInt() < 60, qPrintable(what));
        before = done;
        ++reports;
    }
    QVERIFY2(reports >= (terminal ? 1 : 10), qPrintable(text));
    // The last report found counts the whole upload.
    QCOMPARE(before, total);
}

// The unit first answers the poll with 5 bytes of 12. That must go to standard error and not count
// as a row. Once it answers whole, --count 2 prints exactly two rows and ends.
void TestCli::watchCountsRows()
{
    sim::Config shortreplies;
    shortreplies.telemetryLength = 5;
    auto unit = fixture::unitOn(1, shortreplies);
    QByteArray err;
    CHECKED(const Run r = cli({"watch", "COM1", "--interval", "50", "--count", "2"}, [&](QProcess& p) {
        // Short replies are reported, not printed; then the unit answers whole.
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("5 байт из 12"), 10000);
        sim::Config c;
        c.readings = {{1, 2, 3, 65535, 40000, 0}};
        // The unit starts answering whole from the next poll, and with these readings, which every
        // row must then show.
        unit->setConfig(c);
    }));
    QCOMPARE(r.code, 0);
    const QStringList rows = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    // Four elements: the header, the two rows, and the empty string after the last newline.
    QCOMPARE(rows.size(), 4); // header, two rows, and the end of the last
    QCOMPARE(rows[0], QStringLiteral("time,ppk1,ppk2,gochs,adc,light,power"));
    const QRegularExpression row(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d),1,2,3,65535,40000,0$"));
    QVERIFY2(row.match(rows[1]).hasMatch(), qPrintable(rows[1]));
    QVERIFY2(row.match(rows[2]).hasMatch(), qPrintable(rows[2]));
    QCOMPARE(rows[3], QString());
    // The last poll is followed directly by "Z".
    QVERIFY(bytes(unit->received()).endsWith(QByteArray("\x10") + End));
}

// Through a USB adapter that holds every answer of the unit, every command that talks to it
// goes as it does on a motherboard's port; after an upload whose blocks' answers come clearly
// later than the line needs, standard error says so once, with what to do.
void TestCli::throughAnAdapter_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<bool>("advice");
    QTest::newRow("default FTDI timer, 16 ms") << 16 << false << false;
    QTest::newRow("held near the allowance") << 45 << false << false;
    QTest::newRow("default FTDI timer at wire speed") << 16 << true << true;
}

void TestCli::throughAnAdapter()
{
    QFETCH(int, holdMs);
    QFETCH(bool, paced);
    QFETCH(bool, advice);
    sim::Config c;
    c.latencyMs = holdMs;
    c.paced = paced;
    auto unit = fixture::unitOn(1, c);
    // Reports the exit status and standard error of whichever command failed. Each use is wrapped
    // in CHECKED so a failure stops the test there.
    auto ok = [](const Run& r, const char* what) {
        QVERIFY2(r.code == 0, qPrintable(QStringLiteral("%1: exit %2: %3").arg(what).arg(r.code).arg(r.errtext())));
    };

    Run r = cli({"read", "COM1", file(QStringLiteral("unit.ini"))});
    CHECKED(ok(r, "read"));
    QVERIFY(QFile::exists(file(QStringLiteral("unit.ini"))));

    r = cli({"write", "COM1", "--set", "address=7"});
    CHECKED(ok(r, "write"));
    // Index 6 is the address, as in write().
    QCOMPARE(int(unit->image()[6]), 7);

    r = cli({"factory", "COM1"});
    CHECKED(ok(r, "factory"));
    // factory sets the address to 1.
    QCOMPARE(int(unit->image()[6]), 1);

    // Eleven blocks per file, 22 in all, so that the answer times of the upload can be measured.
    const QByteArray one = wavfile::sound(11 * 512, 1), two = wavfile::sound(11 * 512, 2);
    put(QStringLiteral("a.wav"), wavfile::canonical(one));
    put(QStringLiteral("b.wav"), wavfile::canonical(two));
    // Drops the bytes of the earlier commands, so the end check below concerns the upload alone.
    unit->clearReceived();
    r = cli({"upload", "COM1", file(QStringLiteral("a.wav")), file(QStringLiteral("b.wav"))});
    CHECKED(ok(r, "upload"));
    QCOMPARE(bytes(unit->sound(0)) + bytes(unit->sound(1)), one + two);
    QVERIFY(bytes(unit->received()).endsWith(End));
    // The advice names the USB adapter exactly once per upload when it applies, and not at all
    // otherwise.
    const int said = int(r.errtext().count(QStringLiteral("USB-адаптер")));
    QVERIFY2(said == (advice ? 1 : 0), qPrintable(r.errtext()));
    if (advice)
        QVERIFY2(r.errtext().contains(QStringLiteral("low_latency")), qPrintable(r.errtext()));

    r = cli({"watch", "COM1", "--interval", "50", "--count", "2"});
    CHECKED(ok(r, "watch"));
    // Three newlines: the header and two rows.
    QCOMPARE(QString::fromUtf8(r.out).count(QLatin1Char('\n')), 3);

    // The old firmware's siren, as the window's second upload button sends it.
    c.firmware = 40;
    // A new unit at firmware 40 on COM1, with the same hold, because the siren is only taken by
    // the old firmware.
    unit = fixture::unitOn(1, c);
    put(QStringLiteral("s.wav"), wavfile::canonical(one));
    r = cli({"siren", "COM1", file(QStringLiteral("s.wav"))});
    CHECKED(ok(r, "siren"));
    QCOMPARE(bytes(unit->sound(2)), one);
}

// Ctrl+C ends a watch quietly. The other signals make it say which signal stopped it.
void TestCli::watchEndsAtAStop_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<QString>("says"); // empty: nothing said
    for (const StopRequest& s : Stops)
        QTest::addRow("%s", s.name) << s.signo
                                    << (s.signo == SIGINT ? QString()
                                                          : QStringLiteral("Опрос остановлен: получен сигнал ")
                                                                + QLatin1String(s.name));
}

// An endless watch stopped by the row's signal once a few rows are out. The watch's own end
// follows: exit 0, every row whole, "Z" to the unit, and one poll per printed row.
void TestCli::watchEndsAtAStop()
{
    QFETCH(int, signo);
    QFETCH(QString, says);
    auto unit = fixture::unitOn(1);
    QByteArray out;
    CHECKED(const Run r = cli({"watch", "COM1", "--interval", "20"}, [&](QProcess& p) {
        // Four newlines means the header and three rows. The output read here is added to r.out
        // below, since QProcess hands each byte out only once.
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') >= 4, 10000);
        ::kill(pid_t(p.processId()), signo);
    }));
    // The watch's own end: every row whole, "Z" to the unit, a finished watch's status.
    QCOMPARE(r.code, 0);
    QVERIFY(!r.crashed);
    if (says.isEmpty())
        QVERIFY2(!r.errtext().contains(QStringLiteral("остановлен")), qPrintable(r.errtext()));
    else
        QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    out += r.out;
    const QList<QByteArray> rows = out.split('\n');
    // Header, at least three rows, and the empty element after the last newline.
    QVERIFY(rows.size() >= 5);
    QCOMPARE(rows.first(), QByteArray("time,ppk1,ppk2,gochs,adc,light,power"));
    QCOMPARE(rows.last(), QByteArray()); // every row whole
    // Each row ends with the simulated unit's default readings.
    for (qsizetype i = 1; i + 1 < rows.size(); ++i)
        QVERIFY2(rows[i].endsWith(",512,600,700,800,500,2400"), rows[i].constData());
    const QByteArray sent = bytes(unit->received());
    QVERIFY(sent.startsWith(Connect + "\x10"));
    QVERIFY(sent.endsWith(End));
    // rows.size() - 2 leaves out the header and the empty last element. One "\x10" per row shows
    // that every poll answered was printed and no poll went out after the last row.
    QCOMPARE(sent.count('\x10'), rows.size() - 2);
}

// One read per row, each into a file. `sent` is the expected conversation, and `section` is the
// expected start of the readings section, ending just before the polled_at value.
void TestCli::readings_data()
{
    QTest::addColumn<sim::Config>("config");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("section"); // "" when there must be none
    QTest::addColumn<QString>("says");

    sim::Config ok;
    ok.readings = {{1, 2, 3, 65535, 40000, 0}};
    sim::Config shortreply;
    shortreply.telemetryLength = 5;
    sim::Config silent;
    silent.telemetryLength = 0;
    // The six values in the order of the watch's header, then polled_at, whose value is checked on
    // its own.
    const QByteArray six = "[readings]\nppk1=1\nppk2=2\ngochs=3\nadc=65535\nlight=40000\npower=0\npolled_at=";
    QTest::newRow("one poll") << ok << QStringList{} << Connect + "R\x10" + End << six << QString();
    // --no-readings drops the poll from the conversation and the section from the file.
    QTest::newRow("--no-readings") << ok << QStringList{"--no-readings"} << Connect + "R" + End << QByteArray()
                                   << QString();
    QTest::newRow("short reply") << shortreply << QStringList{} << Connect + "R\x10" + End << QByteArray()
                                 << QStringLiteral("Показания не сняты: ответ на опрос 5 байт из 12");
    // telemetryLength 0: the poll gets no answer at all, and 0 bytes of 12 are reported.
    QTest::newRow("no reply") << silent << QStringList{} << Connect + "R\x10" + End << QByteArray()
                              << QStringLiteral("Показания не сняты: ответ на опрос 0 байт из 12");
}

// The readings at hand-over go with the settings; a unit whose poll fails still gets its file.
void TestCli::readings()
{
    QFETCH(sim::Config, config);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, section);
    QFETCH(QString, says);
    auto unit = fixture::unitOn(3, config);
    const QString path = file(QStringLiteral("unit.ini"));
    // Exit 0 even when the poll fails: the settings were read, and the file is written without
    // readings.
    const Run r = cli(QStringList{"read", "COM3", path} + options);
    QCOMPARE(r.code, 0);
    QTRY_COMPARE_WITH_TIMEOUT(bytes(unit->received()), sent, 2000);
    if (!says.isEmpty())
        QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    const QByteArray text = fixture::readFile(path);
    QVERIFY(text.contains("\n[unit]\n"));
    if (section.isEmpty()) {
        QVERIFY(!text.contains("[readings]"));
        QVERIFY(!text.contains("polled_at"));
    } else {
        const qsizetype at = text.indexOf(section);
        // The readings section comes after the [unit] section.
        QVERIFY2(at > text.indexOf("\n[unit]\n"), text.constData());
        const QString stamp = QString::fromUtf8(text.mid(at + section.size()));
        // polled_at has milliseconds and an offset. The "\n$" makes it the file's last line.
        QVERIFY2(QRegularExpression(QStringLiteral(
                                        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)\n$"))
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
    }
    // Information only: the file is taken as it was before there were readings.
    settings::Fields got;
    // Loading ignores [unit] and [readings], so the keys read back are exactly the unit's
    // settings.
    got = settings::loadfile(path, got);
    QCOMPARE(settings::keyvalues(got), settings::keyvalues(settings::decode(unit->image().data()).fields));
}

// Sound is never read back: a read into the unit's file keeps what the file says went in.
void TestCli::readKeepsTheSounds()
{
    auto unit = fixture::unitOn(3);
    unit->setImage(unusual(unit->image()));
    // The tail has a CRLF line end, spaces around "=", comments and no final newline, so only a
    // verbatim copy passes the endsWith check.
    const QByteArray sounds = "; Звуки, записанные в блок\n[sounds]\nppk1_file=Эвакуация, этаж 2.wav\r\n"
                              "ppk1_size = 88244\nppk1_sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
                              "\n; вручную\nsiren_file=s.wav";
    // Each earlier value differs from what the unit will give (address 99, COM9, ppk1 1), so a
    // section left in place would show.
    put(QStringLiteral("unit.ini"), "[settings]\naddress=99\n[unit]\nport=COM9\n[readings]\nppk1=1\n\n" + sounds);
    const Run r = cli({"read", "COM3", file(QStringLiteral("unit.ini"))});
    QCOMPARE(r.code, 0);
    const QByteArray text = fixture::readFile(file(QStringLiteral("unit.ini")));
    QVERIFY2(text.endsWith("\n\n" + sounds), text.constData());
    // The old [readings] and [unit] sections are replaced, not added to.
    QCOMPARE(text.count("[readings]"), 1);
    QCOMPARE(text.count("[unit]"), 1);
    // 17 is unusual()'s address, COM3 the port read from, and 512 the simulated unit's default
    // PPK1 reading.
    QVERIFY(text.contains("\naddress=17\n"));
    QVERIFY(text.contains("\nport=COM3\n"));
    QVERIFY(text.contains("\nppk1=512\n"));
    // The same again over the new file: nothing grows, nothing is lost.
    QCOMPARE(cli({"read", "COM3", file(QStringLiteral("unit.ini"))}).code, 0);
    // After the second read, the tail is still the file's last part, and there is still only one
    // [sounds].
    QVERIFY(fixture::readFile(file(QStringLiteral("unit.ini"))).endsWith("\n\n" + sounds));
    QCOMPARE(fixture::readFile(file(QStringLiteral("unit.ini"))).count("[sounds]"), 1);
}

// The unit holds unusual(). out is standard output: one line per differing key with the key, the
// file's value and the unit's value, tab-separated, and exit 3 when any line is printed.
void TestCli::diffUnit_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");

    // The unit holds unusual(): address 17, zone 3, relay_ppk1 0, relay_ppk2 1, volume 5...
    QTest::newRow("agree") << QByteArray("[settings]\naddress=17\nzone=3\nrelay_ppk1=0\nvolume=5\n") << 0
                           << QByteArray();
    // "$11" is hexadecimal 17 and "0x3" is 3. The [unit] section is not compared. These spellings
    // all agree with the unit.
    QTest::newRow("agree in other forms")
        << QByteArray("; typed by hand\n[settings]\naddress=$11\nzone = 0x3\nline_signal_drift=X99\n[unit]\nport=COM1\n")
        << 0 << QByteArray();
    QTest::newRow("one key") << QByteArray("[settings]\naddress=17\nzone=4\n") << 3 << QByteArray("zone\t4\t3\n");
    // The file names volume first, but the output names it last: the lines follow an order of
    // their own, not the file's. "$FFFF" is reported as 65535.
    QTest::newRow("several keys")
        << QByteArray("[settings]\nvolume=16\naddress=1\nrelay_ppk1=1\nzone=3\nline_short_circuit_level=$FFFF\n")
        << 3 << QByteArray("address\t1\t17\nrelay_ppk1\t1\t0\nline_short_circuit_level\t65535\t2400\nvolume\t16\t5\n");
}

// A unit and its file: each key the file names against what the unit holds, nothing written.
void TestCli::diffUnit()
{
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    auto unit = fixture::unitOn(3);
    const Image before = unusual(unit->image());
    unit->setImage(before);
    put(QStringLiteral("base.ini"), file);
    const Run r = cli({"diff", "COM3", this->file(QStringLiteral("base.ini"))});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out);
    // The count in the message equals the number of lines on standard output. For "several keys"
    // that is 4.
    QVERIFY2(r.errtext().contains(code ? QStringLiteral("Различаются ключей: %1").arg(out.count('\n'))
                                       : QStringLiteral("Различий нет")),
             qPrintable(r.errtext()));
    // Read, never written: no "S" and the unit holds what it held.
    QTRY_COMPARE_WITH_TIMEOUT(bytes(unit->received()), Connect + "R" + End, 2000);
    QCOMPARE(bytes(unit->image()), bytes(before));
}

// What read writes, diff finds the same, even a bar byte the window would show at its end.
void TestCli::readThenDiffAgree()
{
    auto unit = fixture::unitOn(3);
    Image a = unusual(unit->image());
    a[43] = 40; // volume beyond its bar
    a[38] = 0;  // flash speed below its bar
    unit->setImage(withsum(a));
    const QString path = file(QStringLiteral("unit.ini"));
    QCOMPARE(cli({"read", "COM3", path}).code, 0);
    QVERIFY(fixture::readFile(path).contains("\nvolume=16\n"));
    const Run r = cli({"diff", "COM3", path});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    // 25 is the number of keys the file from read names, all of which are compared.
    QVERIFY2(r.errtext().contains(QStringLiteral("Различий нет, сравнено ключей: 25")), qPrintable(r.errtext()));
}

// Two files compared with each other. A key named by one file only leaves the other side's column
// empty.
void TestCli::diffFiles_data()
{
    QTest::addColumn<QByteArray>("one");
    QTest::addColumn<QByteArray>("two");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("same numbers, other forms")
        << QByteArray("[settings]\naddress=$1F\nvolume=016\n") << QByteArray("[settings]\nvolume=16\naddress=31\n[unit]\nport=COM2\n")
        << 0 << QByteArray();
    QTest::newRow("a key on one side only")
        << QByteArray("[settings]\naddress=31\nrelay_siren=0\n") << QByteArray("[settings]\naddress=31\nzone=2\n") << 3
        << QByteArray("zone\t\t2\nrelay_siren\t0\t\n");
    QTest::newRow("differ") << QByteArray("[settings]\naddress=1\nzone=1\n") << QByteArray("[settings]\naddress=2\nzone=1\n")
                            << 3 << QByteArray("address\t1\t2\n");
}

void TestCli::diffFiles()
{
    QFETCH(QByteArray, one);
    QFETCH(QByteArray, two);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    put(QStringLiteral("one.ini"), one);
    put(QStringLiteral("two.ini"), two);
    const Run r = cli({"diff", file(QStringLiteral("one.ini")), file(QStringLiteral("two.ini"))});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, out);
}

// A failed read of the unit is reported as a failure, exit 1, with no diff lines, not as a
// difference.
void TestCli::diffOfAFailedRead()
{
    sim::Config badsum;
    badsum.badChecksum = true;
    auto unit = fixture::unitOn(3, badsum);
    put(QStringLiteral("base.ini"), "[settings]\naddress=1\n");
    const Run r = cli({"diff", "COM3", file(QStringLiteral("base.ini"))});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    QVERIFY(r.errtext().contains(QStringLiteral("Контрольная сумма не совпадает")));
    QTRY_COMPARE_WITH_TIMEOUT(bytes(unit->received()), Connect + "R" + End, 2000);
}

// File errors as the system reports them, each expected in Russian with the file's name and a
// closing quote. The command runs from the scratch folder, so these names are relative to it.
void TestCli::fileErrorsInRussian_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    QTest::newRow("missing") << QStringList{"diff", "ok.ini", "none.ini"} << QStringLiteral("none.ini\" не найден.");
    QTest::newRow("a folder") << QStringList{"diff", "ok.ini", "folder"}
                              << QStringLiteral("folder\" является папкой, а не файлом.");
    QTest::newRow("not readable") << QStringList{"diff", "ok.ini", "secret.ini"}
                                  << QStringLiteral("secret.ini\" не удалось прочитать: нет прав на чтение.");
    QTest::newRow("write: not readable") << QStringList{"write", "COM3", "secret.ini"}
                                         << QStringLiteral("secret.ini\" не удалось прочитать: нет прав на чтение.");
    QTest::newRow("read into a folder") << QStringList{"read", "COM3", "folder"}
                                        << QStringLiteral("folder\" является папкой, а не файлом.");
    QTest::newRow("read into a missing folder")
        << QStringList{"read", "COM3", "none/unit.ini"} << QStringLiteral("не удалось записать: папка \"");
    QTest::newRow("read into a closed folder")
        << QStringList{"read", "COM3", "closed/unit.ini"}
        << QStringLiteral("не удалось записать: нет прав на запись в папку \"");
    QTest::newRow("read over a closed file")
        << QStringList{"read", "COM3", "locked.ini"} << QStringLiteral("не удалось записать: нет прав на запись в файл.");
}

// What the system says of a file, in the language of every other message.  The command runs
// as a user without special rights, so that permissions mean something also where the tests
// run as root.
void TestCli::fileErrorsInRussian()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    auto unit = fixture::unitOn(3);
    put(QStringLiteral("ok.ini"), "[settings]\naddress=1\n");
    put(QStringLiteral("secret.ini"), "[settings]\naddress=1\n");
    put(QStringLiteral("locked.ini"), "[settings]\naddress=1\n");
    QVERIFY(QDir().mkpath(file(QStringLiteral("folder"))));
    QVERIFY(QDir().mkpath(file(QStringLiteral("closed"))));
    // A root user would read through any permission, so then the command runs as another user, set
    // up below.
    const bool root = ::geteuid() == 0;
    // The lambda's QVERIFY returns only from the lambda, so each call is wrapped in CHECKED to
    // stop the test on a failure.
    const auto mode = [](const QString& path, QFile::Permissions p) { QVERIFY(QFile::setPermissions(path, p)); };
    using P = QFileDevice::Permission;
    // Write-only: no one without special rights can read it.
    CHECKED(mode(file(QStringLiteral("secret.ini")), P::WriteOwner));
    CHECKED(mode(file(QStringLiteral("locked.ini")), P::ReadOwner | P::ReadGroup | P::ReadOther));
    // Readable and enterable but not writable, so a file cannot be created inside it.
    CHECKED(mode(file(QStringLiteral("closed")), P::ReadOwner | P::ExeOwner | P::ReadOther | P::ExeOther));
    // Whoever runs it must reach the scratch folder and use the port.
    CHECKED(mode(scratch->path(), P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadOther | P::ExeOther));
    // The user may not reach the build's folder (a clone in /root, whose folder is 0700): it
    // runs a copy of the program in the scratch folder.
    QString program = QStringLiteral(CLI_PATH);
    if (root) {
        const QString pts = QString::fromStdString(unit->slavePath());
        // Others may read and write the unit's pseudo-terminal, so the switched user can open it
        // if the command gets that far.
        CHECKED(mode(pts, P::ReadOwner | P::WriteOwner | P::ReadOther | P::WriteOther));
        program = file(QStringLiteral("virelan2-cli"));
        if (!QFile::exists(program))
            QVERIFY(QFile::copy(QStringLiteral(CLI_PATH), program));
        CHECKED(mode(program, P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadOther | P::ExeOther));
    }
    // Runs in the child before exec. When the test runs as root, the child takes group and then
    // user 65534, the group first while it still may. If either call fails, exit 99 makes the
    // status check below fail.
    const Run r = cli(args, {}, [root] {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    }, program);
    // The scratch folder is closed to others again once the command has ended.
    CHECKED(mode(scratch->path(), P::ReadOwner | P::WriteOwner | P::ExeOwner));
    QCOMPARE(r.code, 2);
    QVERIFY2(r.errtext().contains(says), qPrintable(r.errtext()));
    // Fragments of English system messages that must not leak into the output, "ermission"
    // covering both capitalisations.
    for (const char* english : {"denied", "No such", "directory", "Is a", "ermission"})
        QVERIFY2(!r.errtext().contains(QLatin1String(english)), qPrintable(r.errtext()));
    QCOMPARE(bytes(unit->received()), QByteArray());
}

namespace {

// The hexadecimal SHA-256, in the form the record's _sha256 keys carry.
QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The facts of a file under the line that names it, as `info` prints them.
QByteArray block(const QString& name, const QStringList& lines)
{
    // A name line, then the fact lines, each ending in a newline. info puts an empty line between
    // the blocks of two files.
    return (name + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// The seven facts of an 8 kHz, 8-bit mono PCM sound, with decimal commas, as info prints them.
QStringList pcmfacts(const QString& duration, const QString& blocks, const QString& line)
{
    return {QStringLiteral("  формат: PCM"), QStringLiteral("  частота дискретизации: 8000 Гц"),
            QStringLiteral("  разрядность: 8 бит"), QStringLiteral("  каналов: 1"),
            QStringLiteral("  длительность: ") + duration, QStringLiteral("  блоков: ") + blocks,
            QStringLiteral("  время записи на линии 115200 бод: ") + line};
}

// The [sounds] keys of a settings file as QSettings reads them (from a fresh copy: QSettings
// trusts its cache of a file rewritten with the same size in the same millisecond).
QMap<QString, QString> soundkeys(const QString& path)
{
    // Counts up across calls, so two reads of the same file in one test use different copy names.
    static int copies = 0;
    const QString copy = path + QStringLiteral(".read%1").arg(++copies);
    // QSettings reads the fresh copy, not the rewritten file it may already have cached.
    QFile::copy(path, copy);
    QMap<QString, QString> keys;
    {
        // The scope closes the QSettings before the copy is removed.
        QSettings ini(copy, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("sounds"));
        for (const QString& k : ini.childKeys())
            keys.insert(k, ini.value(k).toString());
    }
    QFile::remove(copy);
    return keys;
}

// The keys a sound of 8 kHz, 8-bit mono PCM must have in the record.
QMap<QString, QString> pcmkeys(const QString& slot, const QString& name, const QByteArray& file, int blocks)
{
    // The sound's data length, assuming the 44-byte header that wavfile::canonical writes.
    const qint64 data = file.size() - 44;
    // The nine keys of a slot other than its upload time. For example, 3*512+100 bytes of data
    // give duration_ms (1636000 + 4000) / 8000 = 205, rounded to the nearest millisecond.
    return {{slot + "_file", name},
            {slot + "_size", QString::number(file.size())},
            {slot + "_sha256", QString::fromLatin1(sha256(file))},
            {slot + "_format", "PCM"},
            {slot + "_rate", "8000"},
            {slot + "_bits", "8"},
            {slot + "_channels", "1"},
            {slot + "_duration_ms", QString::number((data * 1000 + 4000) / 8000)},
            {slot + "_blocks", QString::number(blocks)}};
}

// The keys of one slot, its time left out (checked on its own).
QMap<QString, QString> slotkeys(const QMap<QString, QString>& all, const QString& slot)
{
    // A slot's keys without its upload time, so slots can be compared across commands whose times
    // differ.
    QMap<QString, QString> out;
    for (auto i = all.begin(); i != all.end(); ++i)
        if (i.key().startsWith(slot + QLatin1Char('_')) && !i.key().endsWith(QLatin1String("_uploaded_at")))
            out.insert(i.key(), i.value());
    return out;
}

// An upload time: ISO 8601 with its offset, within the run.
bool uploadedwithin(const QString& text, const QDateTime& from, const QDateTime& to)
{
    // Whole seconds with an offset or Z, and no fraction.
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"));
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    // One second of slack on either side, since the stamp has whole seconds while from and to have
    // milliseconds.
    return iso.match(text).hasMatch() && t.isValid() && t >= from.addSecs(-1) && t <= to.addSecs(1);
}

} // namespace

// files names f0.wav, f1.wav and so on. A null entry is passed as a name but never written, to
// make a missing file. out is the exact standard output and says holds fragments of standard
// error.
void TestCli::info_data()
{
    QTest::addColumn<QList<QByteArray>>("files"); // f0.wav, f1.wav, ...; a null one is not made
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<int>("code");

    using L = QList<QByteArray>;
    const QByteArray pcm = wavfile::canonical(wavfile::sound(1000000));
    // 1000000 samples at 8 kHz last 125 s. 1000000 / 512 is 1953 whole blocks.
    const QByteArray pcmout = block("f0.wav", pcmfacts("125,000 с (2:05)", "1953", "87,1 с (1:27)"));
    // Format code 3, two channels, 44100 Hz, 32 bits: 352800 bytes are exactly one second, and
    // 352800 / 512 is 689 whole blocks.
    const QByteArray flt = wavfile::riff(wavfile::format(3, 2, 44100, 32) + wavfile::chunk("data", wavfile::sound(352800)));
    const QStringList fltfacts{"  формат: код 3 (не PCM)", "  частота дискретизации: 44100 Гц", "  разрядность: 32 бит",
                               "  каналов: 2", "  длительность: 1,000 с", "  блоков: 689",
                               "  время записи на линии 115200 бод: 30,7 с"};
    // A data chunk with no fmt chunk: the format facts are unknown, but 1024 bytes still make 2
    // blocks.
    const QByteArray nofmt = wavfile::riff(wavfile::chunk("data", wavfile::sound(1024)));
    const QStringList nofmtfacts{"  формат: неизвестно", "  частота дискретизации: неизвестно",
                                 "  разрядность: неизвестно", "  каналов: неизвестно", "  длительность: неизвестно",
                                 "  блоков: 2", "  время записи на линии 115200 бод: 0,1 с"};
    // The header states 0xFFFFFFFF bytes of data, as a streamed file would, while only 5000
    // follow.
    const QByteArray streamed = wavfile::canonical(wavfile::sound(5000), 0xFFFFFFFFLL);
    const QByteArray unstated = wavfile::canonical(wavfile::sound(5000), 0);

    QTest::newRow("PCM") << L{pcm} << pcmout << QStringList{} << 0;
    QTest::newRow("not PCM") << L{flt} << block("f0.wav", fltfacts) << QStringList{} << 0;
    QTest::newRow("no fmt chunk") << L{nofmt} << block("f0.wav", nofmtfacts) << QStringList{} << 0;
    // 300 samples are 0,0375 s, printed as 0,038, and make no whole block, so info adds a warning
    // that they would not be sent.
    QTest::newRow("under one block")
        << L{wavfile::canonical(wavfile::sound(300))}
        << block("f0.wav", pcmfacts("0,038 с", "0 (звука меньше блока: в блок он не попадёт)", "0,0 с"))
        << QStringList{} << 0;
    QTest::newRow("two files: a block each")
        << L{flt, nofmt} << block("f0.wav", fltfacts) + "\n" + block("f1.wav", nofmtfacts) << QStringList{} << 0;
    QTest::newRow("streamed, length 0xFFFFFFFF: refused")
        << L{streamed} << QByteArray()
        << QStringList{"f0.wav", "не принят", "меньше, чем указано в заголовке", "4294967295", "5000"} << 2;
    QTest::newRow("streamed, length 0 with sound after: refused")
        << L{unstated} << QByteArray() << QStringList{"f0.wav", "не принят", "длина звука 0", "5000"} << 2;
    QTest::newRow("not a WAV: refused") << L{QByteArray("text")} << QByteArray()
                                        << QStringList{"f0.wav", "не принят", "не звуковой файл WAV"} << 2;
    // A refused file in the middle: the others are printed in order, f0 and f2, and the exit is
    // still 2.
    QTest::newRow("refused among good ones: the others printed")
        << L{flt, streamed, nofmt} << block("f0.wav", fltfacts) + "\n" + block("f2.wav", nofmtfacts)
        << QStringList{"f1.wav", "не принят"} << 2;
    QTest::newRow("missing file") << L{pcm, QByteArray()} << pcmout << QStringList{"f1.wav", "не найден"} << 2;
}

// Writes the row's files, runs info over their names and compares standard output exactly.
// Standard error must be empty when no fragment is expected.
void TestCli::info()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QStringList, says);
    QFETCH(int, code);
    QStringList args{"info"};
    for (int i = 0; i < files.size(); ++i) {
        const QString name = QStringLiteral("f%1.wav").arg(i);
        if (!files[i].isNull())
            put(name, files[i]);
        args.append(name);
    }
    const Run r = cli(args);
    QCOMPARE(r.code, code);
    // QTEST compares with the "out" column without a QFETCH.
    QTEST(r.out, "out");
    for (const QString& s : says)
        QVERIFY2(r.errtext().contains(s), qPrintable(s + QStringLiteral(" not in: ") + r.errtext()));
    if (says.isEmpty())
        QCOMPARE(r.err, QByteArray());
}

// Before an upload, the facts of both files go to standard error, headed by slot and path. A
// non-PCM PPK2 is described but still sent.
void TestCli::factsBeforeUpload()
{
    // Said before anything goes out, on standard error, and the upload goes on.
    put(QStringLiteral("one.wav"), wavfile::canonical(wavfile::sound(3 * 512 + 100)));
    put(QStringLiteral("two.wav"), wavfile::riff(wavfile::format(3, 2, 44100, 32)
                                                 + wavfile::chunk("data", wavfile::sound(2 * 512))));
    auto unit = fixture::unitOn(1);
    const QString one = file(QStringLiteral("one.wav"));
    const QString two = file(QStringLiteral("two.wav"));
    const Run r = cli({"upload", "COM1", one, two});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    // 1636 bytes of data are 0,205 s and 3 whole blocks. PPK2 holds 1024 bytes of 32-bit stereo at
    // 44100 Hz, which is 0,003 s and 2 blocks.
    const QString facts = QString::fromUtf8(block("PPK1.WAV: " + one, pcmfacts("0,205 с", "3", "0,1 с"))
                                            + block("PPK2.WAV: " + two,
                                                    {"  формат: код 3 (не PCM)", "  частота дискретизации: 44100 Гц",
                                                     "  разрядность: 32 бит", "  каналов: 2",
                                                     "  длительность: 0,003 с", "  блоков: 2",
                                                     "  время записи на линии 115200 бод: 0,1 с"}));
    QVERIFY2(r.errtext().startsWith(facts), qPrintable(r.errtext()));
    // Both PPK2 blocks reached the unit although its format is not PCM.
    QCOMPARE(unit->count(1), 2);
}

void TestCli::recordIntoNewFile_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("Russian locale") << QByteArray("ru_RU.UTF-8");
    QTest::newRow("C locale") << QByteArray("C");
}

// An upload with --record into a file that does not exist yet, under a Russian and under the C
// locale. The record must come out the same in both, with non-Latin file names intact.
void TestCli::recordIntoNewFile()
{
    QFETCH(QByteArray, locale);
    const QByteArray one = wavfile::canonical(wavfile::sound(3 * 512 + 100, 1));
    // 16000 samples make 31 whole blocks, as 16000 / 512 is 31.25.
    const QByteArray two = wavfile::canonical(wavfile::sound(8000 * 2, 2));
    QDir().mkpath(file(QStringLiteral("sounds")));
    put(QStringLiteral("sounds/Сообщение 1, эвакуация.wav"), one);
    put(QStringLiteral("sounds/two.wav"), two);
    auto unit = fixture::unitOn(1);
    const QString record = file(QStringLiteral("unit-1.ini"));

    const QByteArray was = qgetenv("LC_ALL");
    // The child inherits this environment. The earlier value is put back right after the command.
    qputenv("LC_ALL", locale);
    const QDateTime from = QDateTime::currentDateTime();
    const Run r = cli({"upload", "COM1", file(QStringLiteral("sounds/Сообщение 1, эвакуация.wav")),
                       file(QStringLiteral("sounds/two.wav")), "--record", record});
    const QDateTime to = QDateTime::currentDateTime();
    qputenv("LC_ALL", was);

    QCOMPARE(r.code, 0);
    QVERIFY2(r.errtext().contains(QStringLiteral("Запись о звуках внесена в файл")), qPrintable(r.errtext()));
    QCOMPARE(unit->count(1), 31);
    const QByteArray text = fixture::readFile(record);
    // A new file starts with the comment line and the [sounds] section. It has no [settings]
    // section.
    QVERIFY(text.startsWith("; Звуки, записанные в блок; из блока не читаются\n[sounds]\n; Сообщение ППК1\n"));
    const QMap<QString, QString> keys = soundkeys(record);
    QCOMPARE(slotkeys(keys, "ppk1"), pcmkeys("ppk1", "Сообщение 1, эвакуация.wav", one, 3));
    QCOMPARE(slotkeys(keys, "ppk2"), pcmkeys("ppk2", "two.wav", two, 31));
    QVERIFY2(uploadedwithin(keys.value("ppk1_uploaded_at"), from, to), qPrintable(keys.value("ppk1_uploaded_at")));
    // Both slots were uploaded in one command and share one time.
    QCOMPARE(keys.value("ppk2_uploaded_at"), keys.value("ppk1_uploaded_at"));
    // 20 keys: nine from pcmkeys plus the upload time, for each of the two slots.
    QCOMPARE(keys.size(), 20); // no siren keys: nothing was said of the siren
}

// A read, an upload, a siren and a second upload, all recording into one file. Each step must
// leave what came before it in place and replace only its own slot's keys. The file must still
// work as a settings file for write at the end.
void TestCli::recordIntoExistingFile()
{
    // One unit's file through a commissioning: read, the messages, the siren, new messages.
    sim::Config old;
    old.firmware = 40;
    auto unit = fixture::unitOn(1, old);
    const QString record = file(QStringLiteral("unit-1.ini"));
    QCOMPARE(cli({"read", "COM1", record}).code, 0);
    const QByteArray read = fixture::readFile(record);

    const QByteArray one = wavfile::canonical(wavfile::sound(2 * 512, 1));
    const QByteArray two = wavfile::canonical(wavfile::sound(3 * 512, 2));
    const QByteArray siren = wavfile::canonical(wavfile::sound(4 * 512, 3));
    const QByteArray newer = wavfile::canonical(wavfile::sound(5 * 512, 4));
    put(QStringLiteral("one.wav"), one);
    put(QStringLiteral("two.wav"), two);
    put(QStringLiteral("siren.wav"), siren);
    put(QStringLiteral("newer.wav"), newer);

    QCOMPARE(cli({"upload", "COM1", "one.wav", "two.wav", "--record", record}).code, 0);
    const QByteArray afterMessages = fixture::readFile(record);
    // The file as read stays unchanged at the start, and the record is added after an empty line.
    QVERIFY(afterMessages.startsWith(read + "\n; Звуки, записанные в блок; из блока не читаются\n[sounds]\n"));
    const QMap<QString, QString> first = soundkeys(record);
    QCOMPARE(slotkeys(first, "ppk1"), pcmkeys("ppk1", "one.wav", one, 2));
    QCOMPARE(slotkeys(first, "ppk2"), pcmkeys("ppk2", "two.wav", two, 3));

    // The siren replaces its own keys only: the messages' lines stay as they were.
    // A later upload time: once the clock has passed the second the messages were stamped with.
    const QDateTime stamped = QDateTime::fromString(first.value("ppk1_uploaded_at"), Qt::ISODate);
    QVERIFY(stamped.isValid());
    // Waits until the clock has passed the second of the messages' stamp, so the siren's stamp is
    // strictly later.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >= stamped.addSecs(1), 5000);
    QCOMPARE(cli({"siren", "COM1", "siren.wav", "--record", record}).code, 0);
    const QByteArray afterSiren = fixture::readFile(record);
    // The siren's keys are added after the messages' lines, which stay byte for byte.
    QVERIFY(afterSiren.startsWith(afterMessages));
    const QMap<QString, QString> second = soundkeys(record);
    QCOMPARE(slotkeys(second, "ppk1"), slotkeys(first, "ppk1"));
    QCOMPARE(second.value("ppk1_uploaded_at"), first.value("ppk1_uploaded_at"));
    QCOMPARE(slotkeys(second, "siren"), pcmkeys("siren", "siren.wav", siren, 4));
    // Both stamps share one form and one offset, so the string order is the time order.
    QVERIFY(second.value("siren_uploaded_at") > first.value("ppk1_uploaded_at"));

    // New messages replace theirs and keep the siren's.
    QCOMPARE(cli({"upload", "COM1", "newer.wav", "one.wav", "--record", record}).code, 0);
    const QMap<QString, QString> third = soundkeys(record);
    QCOMPARE(slotkeys(third, "ppk1"), pcmkeys("ppk1", "newer.wav", newer, 5));
    QCOMPARE(slotkeys(third, "ppk2"), pcmkeys("ppk2", "one.wav", one, 2));
    QCOMPARE(slotkeys(third, "siren"), slotkeys(second, "siren"));
    QCOMPARE(third.value("siren_uploaded_at"), second.value("siren_uploaded_at"));
    // Three slots of ten keys each.
    QCOMPARE(third.size(), 30);
    // The settings part written by the first read stays at the head through every upload.
    QVERIFY(fixture::readFile(record).startsWith(read));

    // The file still serves as a settings file: what the unit was set to goes back into it.
    const Image before = unit->image();
    // The [sounds] section does not stop the file from being read as settings. Writing back the
    // values the unit already holds leaves its image unchanged.
    QCOMPARE(cli({"write", "COM1", record}).code, 0);
    QCOMPARE(bytes(unit->image()), bytes(before));
}

// Every row stops the upload before it ends. signo 0 means the unit's own fault stops it. existing
// says whether a record file was there beforehand.
void TestCli::stoppedUploadRecordsNothing_data()
{
    QTest::addColumn<sim::Config>("config");
    QTest::addColumn<int>("signo");     // sent once blocks go; 0: none
    QTest::addColumn<bool>("existing"); // the record file is there before
    QTest::addColumn<int>("code");

    sim::Config stall;
    stall.stallAfterBlocks = 3;
    sim::Config hangup;
    hangup.hangupAfterBlocks = 3;
    sim::Config slow;
    slow.blockWorkMs = 10;
    QTest::newRow("stall, new file") << stall << 0 << false << 1;
    QTest::newRow("stall, existing file") << stall << 0 << true << 1;
    QTest::newRow("hang-up, existing file") << hangup << 0 << true << 1;
    QTest::newRow("Ctrl+C, existing file") << slow << int(SIGINT) << true << 130;
    QTest::newRow("SIGTERM, new file") << slow << int(SIGTERM) << false << 143;
}

// A 100-block PPK1 and a 1-block PPK2, stopped on the way by the unit or by a signal. The record
// file must be left exactly as it was, or not created at all.
void TestCli::stoppedUploadRecordsNothing()
{
    QFETCH(sim::Config, config);
    QFETCH(int, signo);
    QFETCH(bool, existing);
    QFETCH(int, code);
    put(QStringLiteral("one.wav"), wavfile::canonical(wavfile::sound(100 * 512)));
    put(QStringLiteral("two.wav"), wavfile::canonical(wavfile::sound(512)));
    const QByteArray earlier = "[settings]\naddress=5\n\n[sounds]\nppk1_file=earlier.wav\n";
    const QString record = file(QStringLiteral("unit.ini"));
    if (existing)
        put(QStringLiteral("unit.ini"), earlier);
    auto unit = fixture::unitOn(1, config);

    CHECKED(const Run r = cli({"upload", "COM1", "one.wav", "two.wav", "--record", record}, [&](QProcess& p) {
        // No signal in the unit-fault rows. The callback returns and the run goes on to its own
        // end.
        if (signo == 0)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= 5, 10000);
        ::kill(pid_t(p.processId()), signo);
    }));
    QCOMPARE(r.code, code);
    // 101 blocks in all: fewer means the upload did not complete.
    QVERIFY(unit->blocksReceived() < 101);
    QVERIFY(!r.errtext().contains(QStringLiteral("Запись о звуках внесена")));
    if (existing)
        QCOMPARE(fixture::readFile(record), earlier);
    else
        QVERIFY(!QFile::exists(record));
}

// A record file that cannot be used is refused before the port is opened. Nothing goes to the
// unit, and the file and the sound stay as they were.
void TestCli::recordFileRefusedSendsNothing_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("content"); // put there first unless null
    QTest::addColumn<bool>("siren");
    QTest::addColumn<QStringList>("says");

    QTest::newRow("missing folder") << QStringLiteral("no/such/unit.ini") << QByteArray() << false
                                    << QStringList{"unit.ini", "папка", "не найдена"};
    QTest::newRow("a folder") << QStringLiteral("folder") << QByteArray() << false
                              << QStringList{"folder", "это папка"};
    // The record path is the sound file being uploaded. It is refused, so the sound cannot be
    // overwritten.
    QTest::newRow("the sound file itself") << QStringLiteral("ok.wav") << QByteArray() << false
                                           << QStringList{"ok.wav"};
    QTest::newRow("not a settings file") << QStringLiteral("notes.ini") << QByteArray("Блок 5: проверен\n")
                                         << true << QStringList{"notes.ini", "КЛЮЧ=ЗНАЧЕНИЕ"};
    QTest::newRow("a settings value out of range") << QStringLiteral("unit.ini")
                                                   << QByteArray("[settings]\nvolume=40\n") << true
                                                   << QStringList{"unit.ini", "volume", "40"};
}

// Each row runs the siren or an upload with --record at a path that cannot be used, and expects
// exit 2, the reason, and the statement that nothing was sent to the unit.
void TestCli::recordFileRefusedSendsNothing()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, content);
    QFETCH(bool, siren);
    QFETCH(QStringList, says);
    const QByteArray ok = wavfile::canonical(wavfile::sound(1024));
    put(QStringLiteral("ok.wav"), ok);
    if (record == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(file(record)));
    if (!content.isNull())
        put(record, content);
    sim::Config old;
    old.firmware = 40;
    // Firmware 40, so that the siren rows are not refused for the firmware before the record file
    // is looked at.
    auto unit = fixture::unitOn(1, old);

    const Run r = siren ? cli({"siren", "COM1", "ok.wav", "--record", file(record)})
                        : cli({"upload", "COM1", "ok.wav", "ok.wav", "--record", file(record)});
    QCOMPARE(r.code, 2);
    for (const QString& s : says)
        QVERIFY2(r.errtext().contains(s), qPrintable(s + QStringLiteral(" not in: ") + r.errtext()));
    QVERIFY(r.errtext().contains(QStringLiteral("в блок ничего не отправлено")));
    // Leaves any byte still in transit time to arrive before checking that none came.
    QTest::qWait(50);
    QCOMPARE(bytes(unit->received()), QByteArray());
    // The file is as it was.
    if (!content.isNull())
        QCOMPARE(fixture::readFile(file(record)), content);
    QCOMPARE(fixture::readFile(file(QStringLiteral("ok.wav"))), ok);
}

// The record path is replaced by a folder while the sound goes out. The sound is stored, and the
// command ends with exit 2 and a message that says the sound is in the unit but the record was not
// written.
void TestCli::recordNotWrittenAfterGoodUpload()
{
    // The record's place became a folder while the sound went out: the sound is in the unit,
    // and the message says so, and that the file was not written.
    const QByteArray data = wavfile::sound(30 * 512, 5);
    put(QStringLiteral("siren.wav"), wavfile::canonical(data));
    sim::Config c;
    c.firmware = 40;
    c.blockWorkMs = 10;
    auto unit = fixture::unitOn(1, c);
    const QString record = file(QStringLiteral("unit.ini"));
    put(QStringLiteral("unit.ini"), "[settings]\naddress=5\n");

    CHECKED(const Run r = cli({"siren", "COM1", "siren.wav", "--record", record}, [&](QProcess&) {
        QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= 2, 10000);
        // The remove and mkpath run while the upload is under way, so the path turns into a folder
        // only after the start-up checks that refuse a folder.
        QVERIFY(QFile::remove(record));
        QVERIFY(QDir().mkpath(record));
    }));
    // Exit 2 even though the sound is stored, because the record was asked for and not made.
    QCOMPARE(r.code, 2);
    QCOMPARE(bytes(unit->sound(2)), data);
    QVERIFY2(r.errtext().contains(QStringLiteral("Звук записан в блок, но запись о нём в файл \"") + record
                                  + QStringLiteral("\" не внесена")),
             qPrintable(r.errtext()));
    QVERIFY(r.errtext().contains(QStringLiteral("это папка")));
    QVERIFY(QFileInfo(record).isDir());
    QVERIFY(bytes(unit->received()).endsWith(End)); // the conversation ended as usual
}

// Ctrl+C during the unit's 800 ms over the last of two siren blocks. The upload completes, the
// record is made, the exit is 0, and there is no reconnect advice.
void TestCli::ctrlCDuringTheLastBlockStillRecords()
{
    // Ctrl+C while the unit stores the last block: once it has acknowledged it the sound is
    // in the unit and the upload has succeeded: the record is made and the command ends as done.
    const QByteArray siren = wavfile::canonical(wavfile::sound(2 * 512, 6));
    put(QStringLiteral("siren.wav"), siren);
    sim::Config c;
    c.firmware = 40;
    c.blockWorkMs = 800;
    auto unit = fixture::unitOn(1, c);
    const QString record = file(QStringLiteral("unit.ini"));

    CHECKED(const Run r = cli({"siren", "COM1", "siren.wav", "--record", record}, [&](QProcess& p) {
        QTRY_VERIFY_WITH_TIMEOUT(unit->blocksReceived() >= 2, 10000);
        ::kill(pid_t(p.processId()), SIGINT);
    }));
    QCOMPARE(r.code, 0);
    // Both siren blocks were stored, the second after the signal had been sent.
    QCOMPARE(unit->count(2), 2);
    QCOMPARE(slotkeys(soundkeys(record), "siren"), pcmkeys("siren", "siren.wav", siren, 2));
    QVERIFY(!r.errtext().contains(QStringLiteral("переподключите")));
}

// Qt Test's main with no GUI application. QTRY, QProcess and QSerialPort still get an event loop
// through the core application.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
