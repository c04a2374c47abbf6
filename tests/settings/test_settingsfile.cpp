// Settings files: what is written, what is read back, and what is refused with which words.
#include "settings/image.h"
#include "settings/settingsfile.h"
#include "settings/strtoint.h"
#include "tests/support/checked.h"
#include "tests/support/fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <array>
#include <optional>

using KeyValues = QList<std::pair<QString, int>>;
using Image = std::array<std::uint8_t, settings::ImageSize>;

namespace {

// The keys and where their fields lie in the image, as the commissioning engineers were given
// them: the file's order, and the bytes each key must end up in.
struct Place {
    // The key exactly as it is spelled in the file; index is the first byte of its field in the
    // image and width is 1 or 2 bytes.
    const char* key;
    int index, width;
};
// The order of this table is the order keyvalues must return and the order filetext writes,
// checked at two places below. Bytes between fields, such as 28 to 33, belong to no key, so
// changing any single key must leave them alone.
const Place Table[] = {
    {"address", 6, 1},
    {"zone", 7, 1},
    {"display_lit_in_standby", 8, 1},
    {"display_flashes_in_fire", 9, 1},
    {"display_current_drift", 10, 2},
    {"line_signal_drift", 12, 2},
    {"signal_leave_time", 14, 2},
    {"input_level_broken", 16, 2},
    {"input_level_short", 18, 2},
    {"input_trigger_level", 20, 2},
    {"relay_ppk1", 22, 1},
    {"relay_ppk2", 23, 1},
    {"relay_gochs", 24, 1},
    {"relay_line_input", 25, 1},
    {"relay_console", 26, 1},
    {"relay_siren", 27, 1},
    {"monitor_ppk1", 34, 1},
    {"monitor_ppk2", 35, 1},
    {"monitor_gochs", 36, 1},
    {"monitor_console", 37, 1},
    {"display_flash_speed", 38, 1},
    {"display_current_leave_time", 39, 1},
    {"line_short_circuit_level", 40, 2},
    {"monitor_frequency", 42, 1},
    {"volume", 43, 1},
};

// A set of values every field takes.
settings::Fields factory()
{
    // Every test starts from this base, so a test can name the keys it changes and expect every
    // other key to hold its factory value.
    return settings::factoryfields();
}

// Every number different from every other and from the factory's, flags mixed.
settings::Fields distinct()
{
    // Each text is set by hand. The 4000x values cannot fit one byte, so a two-byte value that
    // lands in a one-byte field, or a key read into the wrong field, shows up as a mismatch.
    settings::Fields f;
    f.address = "201";
    f.zone = "$CA"; // 202, typed in hexadecimal
    f.boardDrift = "40001";
    f.lineDrift = "40002";
    f.signalLeave = "40003";
    f.inputLevelBroken = "40004";
    f.inputLevelShort = "40005";
    f.levelTrigger = "40006";
    f.currentLeave = "203";
    f.lineShort = "40007";
    // Six relay flags and four monitor flags, one for each relay_ and monitor_ key in Table, in
    // the same order.
    const bool relay[] = {true, false, false, true, true, false};
    const bool monitor[] = {false, true, true, false};
    std::copy(std::begin(relay), std::end(relay), f.relay);
    std::copy(std::begin(monitor), std::end(monitor), f.monitor);
    f.boardLit = true;
    f.boardFlash = false;
    // Each bar value lies inside its range (5 to 20, 0 to 100, 2 to 16) and away from both ends,
    // so clamping at either end would change it.
    f.flashSpeed = 17;
    f.frequency = 93;
    f.volume = 3;
    return f;
}

// Returns a copy of kv with the value of every pair named key replaced. A key that is not in the
// list is not appended, so the expected lists keep the order of Table: with({{"zone",2}}, "zone",
// 5) gives {{"zone",5}}.
KeyValues with(KeyValues kv, const QString& key, int value)
{
    for (auto& [k, v] : kv)
        if (k == key)
            v = value;
    return kv;
}

// A file that cannot be opened reads as an empty array, the same as an empty file, so tests that
// need to tell the two apart check existence as well.
QByteArray readbytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Checks the file took every byte: called in CHECKED.
void writebytes(const QString& path, const QByteArray& bytes)
{
    // On failure QVERIFY and QCOMPARE only return from this void helper, which is why callers wrap
    // it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A short write returns fewer bytes than bytes.size() and fails here, before the test reads a
    // truncated file.
    QCOMPARE(f.write(bytes), bytes.size());
}

QString filemessage(const QString& path)
{
    // Every refusal about a file starts with this prefix. Native separators match the path as the
    // loader quotes it, with backslashes on Windows.
    return QStringLiteral("Файл \"%1\"").arg(QDir::toNativeSeparators(path));
}

// The refusal's message, or a null string when the file was taken.
QString loaderror(const QString& path, const settings::Fields& base, settings::Fields* out = nullptr)
{
    // out is assigned only after loadfile returns. On a refusal the caller's Fields stay as they
    // were, which badFiles relies on.
    return fixture::refusal([&] {
        const settings::Fields f = settings::loadfile(path, base);
        if (out)
            *out = f;
    });
}

// The Fields that setkey returns are dropped; only the refusal message, or a null string, is
// compared.
QString seterror(const settings::Fields& base, const QString& assignment)
{
    return fixture::refusal([&] { settings::setkey(base, assignment); });
}

std::optional<settings::UnitInfo> someunit()
{
    // A unit record with a fixed offset from UTC, so the written read_at text does not depend on
    // the zone of the machine running the tests.
    settings::UnitInfo u;
    u.firmware = "5.14";
    u.type = "Модуль входов";
    u.startups = "300";
    u.port = "COM3";
    // QTimeZone(3 * 3600) is an offset-from-UTC zone of 10800 seconds, which is written as +03:00.
    u.readAt = QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7), QTimeZone(3 * 3600));
    return u;
}

} // namespace

// One temporary directory serves the whole run and is removed when the test object is destroyed;
// serial keeps file names inside it from repeating across tests.
class SettingsFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // serial only grows, so the first fresh() gives f1.ini, the next f2.ini, and no test reads
    // another test's file.
    int serial = 0;
    // A fresh name for every file a test writes.
    QString fresh() { return dir.filePath(QStringLiteral("f%1.ini").arg(++serial)); }

private slots:
    void keysLieWhereTheImageHasThem();
    // QtTest runs each test slot once per row its matching _data slot adds, and fetches the row's
    // columns by name with QFETCH.
    void goodFiles_data();
    void goodFiles();
    void badFiles_data();
    void badFiles();
    void missingOrUnreadable();
    void rewrittenFileIsReadAnew();
    void roundTrip();
    void commentAboveEveryKey();
    void commentsNameTheWindowsFrameAndCaption();
    void writtenAsUtf8WithoutMark();
    void refusedFieldWritesNothing_data();
    void refusedFieldWritesNothing();
    void unitSection();
    void unitTextsSurvive_data();
    void unitTextsSurvive();
    void unwritableFolder();
    void setKey_data();
    void setKey();
    void barsAsTheWindowHoldsThem();
    void readingsSection();
    void keptSection_data();
    void keptSection();
    void saveKeepsTheSounds_data();
    void saveKeepsTheSounds();
    void fileKeys();
    void differences();
};

// Each key, changed alone, changes exactly its field's bytes in the image "Запись" sends.
void SettingsFileTest::keysLieWhereTheImageHasThem()
{
    const settings::Fields base = factory();
    // Only the key names matter here; the values are compared by position further down.
    KeyValues expected;
    for (const Place& p : Table)
        expected.append({QLatin1String(p.key), 0});
    // keyvalues turns the fields into key and value pairs; its order must match Table item by
    // item.
    const KeyValues got = settings::keyvalues(base);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i].first, expected[i].first);

    // The factory image is encoded once and used as the reference for every key's change.
    Image before{};
    settings::encode(base, before.data());
    for (const Place& p : Table) {
        const QString key = QLatin1String(p.key);
        int now = 0;
        for (const auto& [k, v] : got)
            if (k == key)
                now = v;
        // A value the factory does not hold, in the field's range.
        const int value = now == 0 ? 1 : now == 1 ? 0 : now - 1;
        // setkey takes one "key=value" text and returns new Fields; base is const and stays the
        // factory set for the next key.
        const settings::Fields f = settings::setkey(base, key + QLatin1Char('=') + QString::number(value));
        Image after{};
        settings::encode(f, after.data());
        for (int i = 0; i < settings::ImageSize; ++i) {
            // The byte at SumIndex is skipped, since any change of value is allowed to alter it.
            if (i == settings::SumIndex)
                continue;
            // The field covers index up to, but not including, index + width; every byte outside
            // it must match the factory image.
            const bool inside = i >= p.index && i < p.index + p.width;
            if (!inside)
                QVERIFY2(after[i] == before[i], qPrintable(key + " changed index " + QString::number(i)));
        }
        // Two-byte fields are stored high byte first: 299 is held as 1 at index and 43 at index +
        // 1, since 1 * 256 + 43 = 299.
        const int stored = p.width == 2 ? after[p.index] * 256 + after[p.index + 1] : after[p.index];
        QVERIFY2(stored == value, qPrintable(key));
        // The changed fields differ from the factory pairs only in this key's value.
        QCOMPARE(settings::keyvalues(f), with(got, key, value));
    }
}

void SettingsFileTest::goodFiles_data()
{
    // The raw bytes of the file, and the only keys whose values the file may change.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<KeyValues>("changes");

    // A file with no bytes at all is taken and changes nothing.
    QTest::newRow("empty") << QByteArray() << KeyValues{};
    QTest::newRow("comments and blank lines")
        << QByteArray("; nothing\n\n# nothing either\n[settings]\n\n; Адрес\n") << KeyValues{};
    QTest::newRow("partial") << QByteArray("[settings]\naddress=7\n") << KeyValues{{"address", 7}};
    // The prefixes $, 0x, 0X, x and X all mark hexadecimal, with digits in either case: x00000010
    // is 16 and XFFFF is 65535.
    QTest::newRow("hex forms")
        << QByteArray("[settings]\naddress=$1F\nzone=0x1f\ndisplay_current_drift=XFFFF\n"
                      "line_signal_drift=0X0a\nsignal_leave_time=x00000010\nrelay_ppk1=0x0\n")
        << KeyValues{{"address", 31},           {"zone", 31},
                     {"display_current_drift", 65535}, {"line_signal_drift", 10},
                     {"signal_leave_time", 16}, {"relay_ppk1", 0}};
    // A sign and leading zeros are allowed, and a leading zero does not mean octal: 016 is 16 and
    // -0 is 0.
    QTest::newRow("signs and zeros")
        << QByteArray("[settings]\naddress=+0255\nzone=-0\nvolume=016\n")
        << KeyValues{{"address", 255}, {"zone", 0}, {"volume", 16}};
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[settings]\nzone=9\n") << KeyValues{{"zone", 9}};
    QTest::newRow("windows line ends")
        << QByteArray("[settings]\r\n; c\r\naddress=2\r\nzone=3\r\n") << KeyValues{{"address", 2}, {"zone", 3}};
    // Spaces around an unquoted key and value are trimmed, and quotes around a value are removed.
    QTest::newRow("spaces and quotes")
        << QByteArray("[settings]\n  address = 5  \nzone=\"6\"\n")
        << KeyValues{{"address", 5}, {"zone", 6}};
    QTest::newRow("flags off and on")
        << QByteArray("[settings]\nrelay_siren=0\ndisplay_lit_in_standby=1\nmonitor_console=0\n")
        << KeyValues{{"relay_siren", 0}, {"display_lit_in_standby", 1}, {"monitor_console", 0}};
    QTest::newRow("bars at their ends")
        << QByteArray("[settings]\ndisplay_flash_speed=5\nmonitor_frequency=100\nvolume=2\n")
        << KeyValues{{"display_flash_speed", 5}, {"monitor_frequency", 100}, {"volume", 2}};
    QTest::newRow("other bar ends")
        << QByteArray("[settings]\ndisplay_flash_speed=20\nmonitor_frequency=0\nvolume=16\n")
        << KeyValues{{"display_flash_speed", 20}, {"monitor_frequency", 0}, {"volume", 16}};
    // The [unit] section is skipped without checks, so its unknown keys and its commas are not
    // refused.
    QTest::newRow("unit section is not read")
        << QByteArray("[unit]\nfirmware=anything, at all\nnot_a_key=1\n[settings]\nzone=4\n")
        << KeyValues{{"zone", 4}};
    // A backslash at the end of a line joins the next line to the value: "1" followed by "2" gives
    // 12.
    QTest::newRow("continued value") << QByteArray("[settings]\naddress=1\\\n2\n")
                                     << KeyValues{{"address", 12}};
    // The record sections are not checked for repeated keys, and a settings key inside [sounds]
    // does not change the settings: zone stays 4, not 99.
    QTest::newRow("records are not read")
        << QByteArray("[settings]\nzone=4\n[readings]\nppk1=512\npolled_at=x\n[sounds]\n"
                      "ppk1_file=a, b.wav\nppk1_file=again\nzone=99\n[unit]\nport=COM3\nport=COM4\n")
        << KeyValues{{"zone", 4}};
    // [settings] may appear twice; keys from both parts are taken.
    QTest::newRow("one key in each of two sections")
        << QByteArray("[settings]\naddress=3\n[unit]\nport=COM1\n[settings]\nzone=8\n")
        << KeyValues{{"address", 3}, {"zone", 8}};
}

// A file changes the keys it names and nothing else.
void SettingsFileTest::goodFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(KeyValues, changes);
    const QString path = fresh();
    CHECKED(writebytes(path, file));
    const settings::Fields base = factory();
    // Fields are default-constructed and filled only if the load succeeds, so a wrongly refused
    // file fails the first comparison.
    settings::Fields loaded;
    QCOMPARE(loaderror(path, base, &loaded), QString());
    // The factory pairs with each listed change applied; a key the file does not name must keep
    // its factory value.
    KeyValues expected = settings::keyvalues(base);
    for (const auto& [k, v] : changes)
        expected = with(expected, k, v);
    QCOMPARE(settings::keyvalues(loaded), expected);
}

void SettingsFileTest::badFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // after "Файл "<path>""

    QTest::newRow("unknown key") << QByteArray("[settings]\naddress=5\naddres=5\n")
                                 << ": неизвестный ключ \"addres\" (значение \"5\").";
    // A value longer than 40 characters is quoted as its first 40 characters followed by an
    // ellipsis.
    QTest::newRow("a long value")
        << QByteArray("[settings]\nzone=") + QByteArray(100, '7') + "\n"
        << ", ключ \"zone\": значение \"7777777777777777777777777777777777777777…\" не является "
           "целым числом.";
    QTest::newRow("not a number") << QByteArray("[settings]\nzone=five\n")
                                  << ", ключ \"zone\": значение \"five\" не является целым числом.";
    QTest::newRow("empty value") << QByteArray("[settings]\nzone=\n")
                                 << ", ключ \"zone\": значение \"\" не является целым числом.";
    // Quotes keep the space inside them, so "31 " is not a number, unlike the trimmed unquoted
    // spaces that goodFiles accepts.
    QTest::newRow("trailing space kept by quotes")
        << QByteArray("[settings]\nzone=\"31 \"\n")
        << ", ключ \"zone\": значение \"31 \" не является целым числом.";
    // A # after a value does not start a comment; it stays part of the value.
    QTest::newRow("comment after the value")
        << QByteArray("[settings]\nzone=5 # five\n")
        << ", ключ \"zone\": значение \"5 # five\" не является целым числом.";
    QTest::newRow("a list") << QByteArray("[settings]\nzone=1,2\n")
                            << ", ключ \"zone\": значение \"1,2\" не является целым числом.";
    QTest::newRow("fraction") << QByteArray("[settings]\nvolume=2.5\n")
                              << ", ключ \"volume\": значение \"2.5\" не является целым числом.";
    QTest::newRow("prefix without digits")
        << QByteArray("[settings]\naddress=0x\n")
        << ", ключ \"address\": значение \"0x\" не является целым числом.";
    // The range depends on the field's width: 0 to 255 for one byte and 0 to 65535 for two bytes.
    QTest::newRow("one byte over") << QByteArray("[settings]\naddress=256\n")
                                   << ", ключ \"address\": значение \"256\" вне диапазона от 0 до 255.";
    QTest::newRow("one byte negative")
        << QByteArray("[settings]\nzone=-1\n")
        << ", ключ \"zone\": значение \"-1\" вне диапазона от 0 до 255.";
    // $100 is 256, one more than a byte holds.
    QTest::newRow("one byte, Edit13")
        << QByteArray("[settings]\ndisplay_current_leave_time=$100\n")
        << ", ключ \"display_current_leave_time\": значение \"$100\" вне диапазона от 0 до 255.";
    QTest::newRow("two bytes over")
        << QByteArray("[settings]\nline_short_circuit_level=65536\n")
        << ", ключ \"line_short_circuit_level\": значение \"65536\" вне диапазона от 0 до 65535.";
    // $FFFFFFFF, which is 4294967295, is reported as out of range rather than wrapping into a
    // smaller value.
    QTest::newRow("two bytes, eight F digits")
        << QByteArray("[settings]\ninput_level_broken=$FFFFFFFF\n")
        << ", ключ \"input_level_broken\": значение \"$FFFFFFFF\" вне диапазона от 0 до 65535.";
    // A flag takes only 0 or 1; any other integer, negative ones included, gets its own message
    // rather than a range.
    QTest::newRow("flag 2") << QByteArray("[settings]\nrelay_ppk2=2\n")
                            << ", ключ \"relay_ppk2\": значение \"2\" недопустимо, флаг принимает 0 или 1.";
    QTest::newRow("flag -1")
        << QByteArray("[settings]\ndisplay_flashes_in_fire=-1\n")
        << ", ключ \"display_flashes_in_fire\": значение \"-1\" недопустимо, флаг принимает 0 или 1.";
    QTest::newRow("flash speed low")
        << QByteArray("[settings]\ndisplay_flash_speed=4\n")
        << ", ключ \"display_flash_speed\": значение \"4\" вне диапазона от 5 до 20.";
    QTest::newRow("flash speed high")
        << QByteArray("[settings]\ndisplay_flash_speed=21\n")
        << ", ключ \"display_flash_speed\": значение \"21\" вне диапазона от 5 до 20.";
    QTest::newRow("frequency high")
        << QByteArray("[settings]\nmonitor_frequency=101\n")
        << ", ключ \"monitor_frequency\": значение \"101\" вне диапазона от 0 до 100.";
    QTest::newRow("frequency negative")
        << QByteArray("[settings]\nmonitor_frequency=-1\n")
        << ", ключ \"monitor_frequency\": значение \"-1\" вне диапазона от 0 до 100.";
    QTest::newRow("volume low") << QByteArray("[settings]\nvolume=1\n")
                                << ", ключ \"volume\": значение \"1\" вне диапазона от 2 до 16.";
    QTest::newRow("volume high") << QByteArray("[settings]\nvolume=$11\n")
                                 << ", ключ \"volume\": значение \"$11\" вне диапазона от 2 до 16.";
    // A key before any header is refused. A key under another header is quoted with that section's
    // name and a slash, as QSettings names it.
    QTest::newRow("no section") << QByteArray("address=5\n")
                                << ": ключ \"address\" (значение \"5\") стоит вне раздела [settings].";
    // Section names are matched case-sensitively, so [Settings] is not [settings].
    QTest::newRow("section in capitals")
        << QByteArray("[Settings]\naddress=5\n")
        << ": ключ \"Settings/address\" (значение \"5\") стоит вне раздела [settings].";
    QTest::newRow("misspelt section")
        << QByteArray("[setings]\naddress=5\n")
        << ": ключ \"setings/address\" (значение \"5\") стоит вне раздела [settings].";
    QTest::newRow("key given twice")
        << QByteArray("[settings]\naddress=5\nzone=1\n; later\naddress=6\n")
        << ": ключ \"address\" задан дважды, в строках 2 и 5.";
    QTest::newRow("key twice, the same value")
        << QByteArray("[settings]\nvolume=8\nvolume=8\n")
        << ": ключ \"volume\" задан дважды, в строках 2 и 3.";
    QTest::newRow("key twice, spaces around")
        << QByteArray("[settings]\n  zone = 5\nzone=6\n")
        << ": ключ \"zone\" задан дважды, в строках 2 и 3.";
    // The check for repeated keys spans both [settings] sections, with the [unit] lines counted in
    // between.
    QTest::newRow("key twice, in two [settings] sections")
        << QByteArray("[settings]\nzone=5\n[unit]\nport=COM1\n[settings]\nzone=6\n")
        << ": ключ \"zone\" задан дважды, в строках 2 и 6.";
    // Key names are case-sensitive as well: Address is an unknown key, not a repeat of address.
    QTest::newRow("key in capitals")
        << QByteArray("[settings]\naddress=5\nAddress=6\n")
        << ": неизвестный ключ \"Address\" (значение \"6\").";
    QTest::newRow("record section in capitals")
        << QByteArray("[settings]\naddress=5\n[Sounds]\nppk1_file=a.wav\n")
        << ": ключ \"Sounds/ppk1_file\" (значение \"a.wav\") стоит вне раздела [settings].";
    QTest::newRow("line without =")
        << QByteArray("[settings]\nzone=5\naddress 5\n")
        << ", строка 3: \"address 5\" не является записью КЛЮЧ=ЗНАЧЕНИЕ.";
    // An unclosed header makes the whole file unreadable as INI, so the message has no line
    // number.
    QTest::newRow("unclosed section") << QByteArray("[settings\naddress=4\n")
                                      << " не читается как файл настроек INI.";
    // A file that is not text at all is refused at its first line, which is quoted in the message.
    QTest::newRow("a sound file")
        << QByteArray("RIFF\x24\x08\0\0WAVEfmt \x10\0\0\0\1\0\1\0", 24)
        << ", строка 1: \"RIFF$???WAVEfmt ????????\" не является записью КЛЮЧ=ЗНАЧЕНИЕ.";
    // Long lines are shortened to 40 characters and an ellipsis, the same way long values are.
    QTest::newRow("a long line")
        << QByteArray("[settings]\n") + QByteArray(100, 'x') + '\n'
        << ", строка 2: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\" не является записью "
           "КЛЮЧ=ЗНАЧЕНИЕ.";
}

// A bad file is refused with its name, the key and the value, and nothing of it is taken: a
// good key before the bad one is not applied either.
void SettingsFileTest::badFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const QString path = fresh();
    CHECKED(writebytes(path, file));
    settings::Fields out = factory();
    // "untouched" is not a number. It can survive only if loadfile never returned, since a taken
    // file would overwrite it.
    out.address = "untouched";
    QCOMPARE(loaderror(path, factory(), &out), filemessage(path) + message);
    QCOMPARE(out.address, QStringLiteral("untouched"));
}

void SettingsFileTest::missingOrUnreadable()
{
    // The file name in the folder was never created, so this is the message for a missing file.
    const QString missing = dir.filePath(QStringLiteral("nothing-here.ini"));
    QCOMPARE(loaderror(missing, factory()), filemessage(missing) + " не найден.");

    const QString folder = dir.filePath(QStringLiteral("a-folder.ini"));
    // The folder's name ends in .ini, so only its type can tell it apart from a file; loading and
    // saving must give the same message.
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(loaderror(folder, factory()), filemessage(folder) + " является папкой, а не файлом.");
    // savefile reports a refusal by throwing v2::Error, so QFAIL is reached only if it wrote over
    // the folder without one.
    try {
        settings::savefile(folder, factory());
        QFAIL("saved over a folder");
    } catch (const v2::Error& e) {
        QCOMPARE(e.message(), filemessage(folder) + " является папкой, а не файлом.");
    }
}

// A file changed again at once, to as many bytes, is read as it now stands: the engineer who
// corrects one digit and loads again gets the corrected digit.
void SettingsFileTest::rewrittenFileIsReadAnew()
{
    const QString path = fresh();
    // The writes alternate between 10 and 11, so each file has the same length as the one before
    // and differs from it by one digit.
    for (int i = 0; i < 20; ++i) {
        CHECKED(writebytes(path, QByteArray("[settings]\naddress=") + QByteArray::number(10 + i % 2) + '\n'));
        settings::Fields loaded;
        QCOMPARE(loaderror(path, factory(), &loaded), QString());
        QCOMPARE(loaded.address, QString::number(10 + i % 2));
    }
}

// What is written reads back as the same fields, whatever they held before.
void SettingsFileTest::roundTrip()
{
    const settings::Fields source = distinct();
    const QString path = fresh();
    // The saved file includes the unit record, which the load below must skip.
    settings::savefile(path, source, someunit());

    // Every numeric text in the base is "-- --", so a key missing from the file would leave text
    // that is not a number in the loaded fields, and the comparison below would fail.
    settings::Fields blank; // the texts the blanked window shows are no numbers at all
    for (QString* t : {&blank.address, &blank.zone, &blank.boardDrift, &blank.lineDrift,
                       &blank.signalLeave, &blank.inputLevelBroken, &blank.inputLevelShort,
                       &blank.levelTrigger, &blank.currentLeave, &blank.lineShort})
        *t = QStringLiteral("-- --");
    settings::Fields loaded;
    QCOMPARE(loaderror(path, blank, &loaded), QString());
    QCOMPARE(settings::keyvalues(loaded), settings::keyvalues(source));
    QCOMPARE(loaded.zone, QStringLiteral("202")); // the window shows it in decimal

    // And through the image "Запись" sends: the same bytes.
    Image a{}, b{};
    // Equal images show that the texts as loaded, such as "202" for "$CA", encode to the same
    // bytes.
    settings::encode(source, a.data());
    settings::encode(loaded, b.data());
    QVERIFY(a == b);

    // Written again, the file is the same to the byte.
    QCOMPARE(settings::filetext(loaded, someunit()), readbytes(path));
}

void SettingsFileTest::commentAboveEveryKey()
{
    // The text is split at line ends, so the piece after the final newline is an empty string.
    const QStringList lines = QString::fromUtf8(settings::filetext(factory())).split('\n');
    QCOMPARE(lines.first(), QStringLiteral("[settings]"));
    int keys = 0;
    // The check relies on the line index: after the header at index 0, odd indexes hold comments
    // and even indexes hold keys. A blank line between pairs would break that alternation, so
    // blank lines are expected only at the end.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        if (i % 2 == 1) {
            // Each comment is "; ", a frame title, " / " and a caption, each part starting with a
            // character that is not a space.
            QVERIFY2(QRegularExpression("^; \\S.* / \\S.*$").match(lines[i]).hasMatch(),
                     qPrintable(lines[i]));
        } else {
            QVERIFY2(lines[i].startsWith(QLatin1String(Table[keys].key) + '='), qPrintable(lines[i]));
            ++keys;
        }
    }
    // Every key of Table appears once, in the order of Table, each below its comment.
    QCOMPARE(keys, int(std::size(Table)));
    // The two "Пульт" are told apart by their frames.
    QVERIFY(lines.contains("; Реле \"РАБОТА\" / Пульт"));
    // The key must come right after its comment, so the right one of the two "Пульт" checkboxes is
    // named.
    QCOMPARE(lines[lines.indexOf("; Реле \"РАБОТА\" / Пульт") + 1], QStringLiteral("relay_console=1"));
    QCOMPARE(lines[lines.indexOf("; Разрешение контроля / Пульт") + 1],
             QStringLiteral("monitor_console=1"));
}

// Every comment names a frame title the window shows and a caption that stands inside that
// frame, so an engineer finds the control the key belongs to.
void SettingsFileTest::commentsNameTheWindowsFrameAndCaption()
{
    fixture::Scratch scratch;
    fixture::Modals modals;
    // The window is built so that the comment texts can be matched against its widgets and where
    // they stand.
    TForm1 form;
    const QList<QFrame*> frames = form.findChildren<QFrame*>();
    const QStringList lines = QString::fromUtf8(settings::filetext(factory())).split('\n');
    int checked = 0;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("; ")))
            continue;
        // A title or caption that itself contained " / " would split into more than two parts and
        // fail here.
        const QStringList parts = line.mid(2).split(QStringLiteral(" / "));
        QCOMPARE(parts.size(), 2);
        // The frame whose title label carries the text.
        QRect frame;
        // The frame is a Box-shaped QFrame whose area contains the centre of the title label. If
        // several frames match, the last one found is used.
        for (const QLabel* l : form.findChildren<QLabel*>())
            if (l->text() == parts[0])
                for (const QFrame* f : frames)
                    if (f->frameShape() == QFrame::Box && f->geometry().contains(l->geometry().center()))
                        frame = f->geometry();
        // A default-constructed QRect is invalid, so this fails when no frame title matches.
        QVERIFY2(frame.isValid(), qPrintable(line));
        bool found = false;
        // The caption may be the text of a QLabel or of a QCheckBox, but it must stand inside the
        // frame found above.
        for (const QWidget* w : form.findChildren<QWidget*>()) {
            const auto* l = qobject_cast<const QLabel*>(w);
            const auto* c = qobject_cast<const QCheckBox*>(w);
            const QString text = l ? l->text() : c ? c->text() : QString();
            if (text == parts[1] && frame.contains(w->geometry().center()))
                found = true;
        }
        QVERIFY2(found, qPrintable(line));
        ++checked;
    }
    // Each of the 25 keys has exactly one comment that the window bears out.
    QCOMPARE(checked, int(std::size(Table)));
}

void SettingsFileTest::writtenAsUtf8WithoutMark()
{
    const QString path = fresh();
    settings::savefile(path, factory(), someunit());
    const QByteArray bytes = readbytes(path);
    // savefile writes exactly the bytes filetext gives for the same fields and unit.
    QCOMPARE(bytes, settings::filetext(factory(), someunit()));
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    // A stateless UTF-8 decoder marks invalid sequences through hasError; the replacement
    // character check below also catches text that was already damaged before it was written.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    QVERIFY(!utf8.hasError());
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    // The window's Cyrillic as UTF-8 bytes: "Адрес в сети".
    QVERIFY(bytes.contains("\xD0\x90\xD0\xB4\xD1\x80\xD0\xB5\xD1\x81 \xD0\xB2 \xD1\x81\xD0\xB5\xD1\x82\xD0\xB8"));
    // The file ends with a line end and uses bare newlines throughout.
    QVERIFY(bytes.endsWith('\n'));
    QVERIFY(!bytes.contains('\r'));

    // QSettings, which reads these files, finds the same values.
    const QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    // Each value is written in decimal, so its string form is equal to QString::number.
    for (const auto& [key, value] : settings::keyvalues(factory()))
        QCOMPARE(ini.value("settings/" + key).toString(), QString::number(value));
    QCOMPARE(ini.value("unit/type").toString(), QStringLiteral("Модуль входов"));
}

void SettingsFileTest::refusedFieldWritesNothing_data()
{
    // field names the Fields member to spoil, and text is the value put into it.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("not a number") << "address" << "Не определён";
    QTest::newRow("trailing space") << "zone" << "31 ";
    QTest::newRow("one byte out of range") << "currentLeave" << "300";
    QTest::newRow("two bytes out of range") << "lineShort" << "-1";
}

// A field that is not a number is reported with the words and in the order of "Запись", and
// the earlier file stays as it was.
void SettingsFileTest::refusedFieldWritesNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    settings::Fields f = factory();
    // Any field name other than the first three selects lineShort.
    QString* target = field == "address" ? &f.address
                      : field == "zone"  ? &f.zone
                      : field == "currentLeave" ? &f.currentLeave
                                                : &f.lineShort;
    *target = text;

    Image image{};
    // The message that encode gives is the reference for each writer below.
    const QString written = fixture::refusal([&] { settings::encode(f, image.data()); });
    QVERIFY(!written.isEmpty());

    const QString path = fresh();
    // The earlier content must survive a refused save byte for byte.
    CHECKED(writebytes(path, "earlier"));
    QCOMPARE(fixture::refusal([&] { settings::savefile(path, f, someunit()); }), written);
    QCOMPARE(readbytes(path), QByteArray("earlier"));
    const QString other = fresh();
    // A refused save to a new path must not create the file.
    QCOMPARE(fixture::refusal([&] { settings::savefile(other, f); }), written);
    QVERIFY(!QFileInfo::exists(other));
    // keyvalues refuses with the same message, since it needs the same numbers.
    QCOMPARE(fixture::refusal([&] { settings::keyvalues(f); }), written);

    // Edit13 is converted after Edit20, as "Запись" converts them.
    f = factory();
    f.lineShort = QStringLiteral("x");
    f.currentLeave = QStringLiteral("y");
    // With both fields spoiled, the message quotes "x", the lineShort text, so lineShort is
    // converted and refused first.
    QCOMPARE(fixture::refusal([&] { settings::filetext(f); }), settings::notvalidtext("x"));
}

void SettingsFileTest::unitSection()
{
    // Without a unit record there is no [unit] section at all.
    const QByteArray without = settings::filetext(factory());
    QVERIFY(!without.contains("[unit]"));

    const QByteArray with = settings::filetext(factory(), someunit());
    // The unit record only adds to the end; the settings part is the same bytes either way.
    QVERIFY(with.startsWith(without));
    // Only key lines are compared from [unit] onward; comment lines are skipped.
    const QList<QByteArray> lines = with.mid(with.indexOf("[unit]")).split('\n');
    const QList<QByteArray> keys = {"firmware=5.14", "type=Модуль входов", "startups=300",
                                    "port=COM3", "read_at=2024-05-01T09:05:07+03:00"};
    int at = 0;
    for (const QByteArray& l : lines)
        if (!l.startsWith(';') && l.contains('='))
            QCOMPARE(l, keys.value(at++));
    QCOMPARE(at, keys.size());

    // A local time carries the offset the machine's zone gives it.
    settings::UnitInfo local = *someunit();
    // No zone is given, so this is local time, and its written offset depends on the machine.
    local.readAt = QDateTime(QDate(2024, 1, 15), QTime(12, 0));
    const QString path = fresh();
    settings::savefile(path, factory(), local);
    const QString at2 = QSettings(path, QSettings::IniFormat).value("unit/read_at").toString();
    // The offset appears as ±hh:mm, or as Z when the machine's zone is UTC.
    QVERIFY2(QRegularExpression("^2024-01-15T12:00:00([+-]\\d\\d:\\d\\d|Z)$").match(at2).hasMatch(),
             qPrintable(at2));
    // Parsing the written text back gives the same instant.
    QCOMPARE(QDateTime::fromString(at2, Qt::ISODate), local.readAt);
}

void SettingsFileTest::unitTextsSurvive_data()
{
    // Each row uses characters that have a meaning in QSettings INI values: commas make lists,
    // semicolons and hashes start comments, @ marks variants, and edge spaces, quotes, backslashes
    // and control characters are trimmed or escaped.
    QTest::addColumn<QString>("text");
    QTest::newRow("cyrillic") << QStringLiteral("ВИРЕЛАН2");
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("semicolon") << QStringLiteral("a; b");
    QTest::newRow("equals") << QStringLiteral("a=b");
    QTest::newRow("edge spaces") << QStringLiteral("  COM3 ");
    QTest::newRow("quotes and backslash") << QStringLiteral("\"\\\\.\\COM3\"");
    QTest::newRow("at") << QStringLiteral("@Variant(x)");
    QTest::newRow("hash") << QStringLiteral("#1");
    QTest::newRow("controls") << QStringLiteral("a\tb\nc\rd\x01" "F\x1f" "0");
    QTest::newRow("no-break spaces and beyond") << QStringLiteral("\u00A0Ё😀\u00A0");
    // A null QString must come back as an empty text.
    QTest::newRow("empty") << QString();
}

// Whatever the unit or the caller named, QSettings reads back the same text.
void SettingsFileTest::unitTextsSurvive()
{
    QFETCH(QString, text);
    settings::UnitInfo u = *someunit();
    u.type = text;
    u.port = text;
    const QString path = fresh();
    settings::savefile(path, factory(), u);
    const QSettings ini(path, QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    QCOMPARE(ini.value("unit/type").toString(), text);
    QCOMPARE(ini.value("unit/port").toString(), text);
    QCOMPARE(ini.value("unit/firmware").toString(), QStringLiteral("5.14"));
    // And the file is still taken whole.
    settings::Fields loaded;
    // A default-constructed base expects factory values from the file, so every settings key must
    // still have been written and read despite the unusual unit texts.
    QCOMPARE(loaderror(path, settings::Fields(), &loaded), QString());
    QCOMPARE(settings::keyvalues(loaded), settings::keyvalues(factory()));
}

void SettingsFileTest::unwritableFolder()
{
    // The parent folder does not exist, so the file cannot be created.
    const QString path = dir.filePath(QStringLiteral("no-such-folder/x.ini"));
    try {
        settings::savefile(path, factory());
        QFAIL("written into a folder that does not exist");
    } catch (const v2::Error& e) {
        // The message names the missing folder, in native form, after the file.
        QCOMPARE(e.message(), filemessage(path) + " не удалось записать: папка \""
                                  + QDir::toNativeSeparators(dir.filePath("no-such-folder"))
                                  + "\" не найдена.");
    }
}

void SettingsFileTest::setKey_data()
{
    QTest::addColumn<QString>("assignment");
    // A null message means the assignment is taken; value is then the key's expected value.
    QTest::addColumn<QString>("message"); // null: taken
    QTest::addColumn<int>("value");       // the key's value after it

    QTest::newRow("decimal") << "address=42" << QString() << 42;
    QTest::newRow("hex") << "address=$2A" << QString() << 42;
    // Spaces after = are accepted, but a trailing space is refused two rows below.
    QTest::newRow("leading spaces") << "address=  42" << QString() << 42;
    QTest::newRow("flag") << "relay_siren=0" << QString() << 0;
    QTest::newRow("bar") << "volume=16" << QString() << 16;
    QTest::newRow("no =") << "address" << "Ожидается КЛЮЧ=ЗНАЧЕНИЕ, дано \"address\"." << 0;
    QTest::newRow("unknown key") << "adress=5" << "Неизвестный ключ \"adress\" (значение \"5\")." << 0;
    // setkey does not trim around =: the key becomes "address " with its space, which is unknown.
    QTest::newRow("spaces around =")
        << "address = 5" << "Неизвестный ключ \"address \" (значение \" 5\")." << 0;
    QTest::newRow("trailing space")
        << "address=5 " << "Ключ \"address\": значение \"5 \" не является целым числом." << 0;
    QTest::newRow("out of range")
        << "volume=17" << "Ключ \"volume\": значение \"17\" вне диапазона от 2 до 16." << 0;
    QTest::newRow("flag 2")
        << "relay_ppk1=2" << "Ключ \"relay_ppk1\": значение \"2\" недопустимо, флаг принимает 0 или 1."
        << 0;
}

void SettingsFileTest::setKey()
{
    QFETCH(QString, assignment);
    QFETCH(QString, message);
    QFETCH(int, value);
    QCOMPARE(seterror(factory(), assignment), message);
    // Only a taken assignment is applied again, to compare the resulting pairs.
    if (message.isNull()) {
        // The key is the text before the first =.
        const QString key = assignment.section('=', 0, 0);
        const settings::Fields f = settings::setkey(factory(), assignment);
        QCOMPARE(settings::keyvalues(f), with(settings::keyvalues(factory()), key, value));
    }
}

// A read brings the bar bytes as they came; the file holds them where the bars would stand,
// so that it can be read again.
void SettingsFileTest::barsAsTheWindowHoldsThem()
{
    // These bar values lie outside the bars' ranges.
    settings::Fields f = factory();
    f.flashSpeed = 0;
    f.frequency = 255;
    f.volume = 200;
    const KeyValues kv = settings::keyvalues(f);
    // keyvalues clamps a bar to the nearer end of its range: 0 becomes 5, 255 becomes 100, and 200
    // becomes 16.
    QCOMPARE(kv, with(with(with(settings::keyvalues(factory()), "display_flash_speed", 5),
                           "monitor_frequency", 100),
                      "volume", 16));
    const QString path = fresh();
    settings::savefile(path, f);
    settings::Fields loaded;
    // The clamped values are what is written, so the file loads without a range refusal.
    QCOMPARE(loaderror(path, settings::Fields(), &loaded), QString());
    QCOMPARE(settings::keyvalues(loaded), kv);
}

// One poll recorded after the unit's record, for the papers; a file with it loads as before.
void SettingsFileTest::readingsSection()
{
    settings::Readings r;
    // The six values are written in order as ppk1, ppk2, gochs, adc, light and power.
    r.values = {512, 0, 65535, 800, 1, 2400};
    // The milliseconds are kept in polled_at, written as .042.
    r.polledAt = QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 42), QTimeZone(3 * 3600));
    const QByteArray text = settings::filetext(distinct(), someunit(), r);
    // [readings] must follow [unit].
    const qsizetype unit = text.indexOf("\n[unit]\n");
    const qsizetype readings = text.indexOf("\n[readings]\n");
    QVERIFY(unit > 0 && readings > unit);
    QVERIFY(text.endsWith("[readings]\nppk1=512\nppk2=0\ngochs=65535\nadc=800\nlight=1\npower=2400\n"
                          "polled_at=2024-05-01T09:05:07.042+03:00\n"));
    // Without readings the text ends just before the last comment line that precedes [readings],
    // so the readings add only their comment and their section.
    QCOMPARE(settings::filetext(distinct(), someunit()), text.left(text.lastIndexOf("\n; ", readings)));

    const QString path = fresh();
    settings::savefile(path, distinct(), someunit(), r);
    // savefile writes the same bytes as filetext with readings.
    QCOMPARE(readbytes(path), text);
    settings::Fields loaded;
    QCOMPARE(loaderror(path, factory(), &loaded), QString());
    QCOMPARE(settings::keyvalues(loaded), settings::keyvalues(distinct()));
}

void SettingsFileTest::keptSection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("kept");

    // A [sounds] section with a comment line above it and a blank line after it.
    const QByteArray sounds = "; Звуки, записанные в блок\n[sounds]\nppk1_file=вход 1.wav\n"
                              "ppk1_sha256=00ff\n\n";
    QTest::newRow("none") << QByteArray("[settings]\naddress=1\n[unit]\nport=COM1\n") << QByteArray();
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    // The comment line just above the header, and the blank line after the section, belong to the
    // kept section.
    QTest::newRow("last, with its comment")
        << QByteArray("[settings]\naddress=1\n\n") + sounds << sounds;
    // The last line is kept as it is, without a line end added.
    QTest::newRow("last, no final line end")
        << QByteArray("[settings]\naddress=1\n[sounds]\nsiren_file=s.wav") << QByteArray("[sounds]\nsiren_file=s.wav");
    // The comment just before [unit] belongs to [unit] and is not kept.
    QTest::newRow("in the middle: the next comment is the next section's")
        << QByteArray("[settings]\naddress=1\n") + sounds + "; Что блок сообщил\n[unit]\nport=COM1\n"
        << sounds;
    // CRLF line ends are kept as they are in the kept bytes.
    QTest::newRow("windows line ends")
        << QByteArray("[settings]\r\naddress=1\r\n[sounds]\r\nppk2_size=10\r\n[unit]\r\nport=COM1\r\n")
        << QByteArray("[sounds]\r\nppk2_size=10\r\n");
    // Two [sounds] sections are both kept, in file order, with the [settings] between them left
    // out.
    QTest::newRow("two of them")
        << QByteArray("[sounds]\nppk1_size=1\n[settings]\nzone=1\n[sounds]\nppk2_size=2\n")
        << QByteArray("[sounds]\nppk1_size=1\n[sounds]\nppk2_size=2\n");
    // The backslash continues the value onto the next line, so the first "[unit]" is part of
    // ppk1_file, not a header; the section ends only at the second [unit].
    QTest::newRow("a value that only looks like a header")
        << QByteArray("[sounds]\nppk1_file=a\\\n[unit]\nppk1_size=3\n[unit]\nport=COM1\n")
        << QByteArray("[sounds]\nppk1_file=a\\\n[unit]\nppk1_size=3\n");
    // Only the exact name sounds matches; [Sounds] and [sounds2] are other sections.
    QTest::newRow("other spellings are other sections")
        << QByteArray("[Sounds]\na=1\n[sounds2]\nb=2\n") << QByteArray();
}

void SettingsFileTest::keptSection()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, kept);
    // kept returns the bytes of every section with the given name, or an empty array when there is
    // none.
    QCOMPARE(ini::Text(file).kept("sounds"), kept);
}

void SettingsFileTest::saveKeepsTheSounds_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("sounds"); // what of it must come through

    // Written by hand, with what an editor leaves: odd spacing, a CRLF, a comma, a BOM-less
    // Cyrillic name, no line end at the very end.
    const QByteArray hand = "; Звуки, записанные в блок\n[sounds]\nppk1_file = Эвакуация, этаж 2.wav\r\n"
                            "ppk1_size=88244\nppk1_sha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
                            "ppk1_uploaded_at=2024-05-01T09:05:07.042+03:00\n\n; заметка\nsiren_file=s.wav";
    QTest::newRow("at the end") << QByteArray("[settings]\naddress=99\n\n") + hand << hand;
    // The line end after the hand-written text, before the [unit] comment, is kept along with it.
    QTest::newRow("before the unit record")
        << QByteArray("[settings]\naddress=99\n") + hand + "\n; старый\n[unit]\nport=COM9\n" << hand + "\n";
    QTest::newRow("no sounds") << QByteArray("[settings]\naddress=99\n") << QByteArray();
}

// A settings file written over an earlier one carries the earlier [sounds] byte for byte: the
// unit cannot say what it holds, so that record exists nowhere else.
void SettingsFileTest::saveKeepsTheSounds()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, sounds);
    const QString path = fresh();
    CHECKED(writebytes(path, earlier));
    // The earlier file is replaced by the new settings and unit record, with its [sounds] carried
    // over.
    settings::savefile(path, distinct(), someunit());
    const QByteArray fresh = settings::filetext(distinct(), someunit());
    const QByteArray now = readbytes(path);
    // When there are sounds, the new text is followed by one blank line and then the kept bytes.
    QCOMPARE(now, sounds.isEmpty() ? fresh : fresh + '\n' + sounds);
    // Saved again, it stays the same; and it loads as a settings file.
    settings::savefile(path, distinct(), someunit());
    // Saving again keeps the section once, so the file does not grow.
    QCOMPARE(readbytes(path), now);
    settings::Fields loaded;
    QCOMPARE(loaderror(path, factory(), &loaded), QString());
    QCOMPARE(settings::keyvalues(loaded), settings::keyvalues(distinct()));
    // The old [unit] record is replaced, not kept.
    QCOMPARE(now.count("[unit]"), 1);
}

void SettingsFileTest::fileKeys()
{
    const QString path = fresh();
    // [unit] keys are ignored, and $1F is read as 31.
    CHECKED(writebytes(path, "[settings]\nvolume=16\naddress=$1F\nrelay_siren=0\n[unit]\nport=COM1\n"));
    // The pairs come back in a fixed key order, not in the order the file lists them.
    QCOMPARE(settings::filekeys(path), (KeyValues{{"address", 31}, {"relay_siren", 0}, {"volume", 16}}));

    // Nothing to compare: refused, as is a bad file.
    const QByteArray none[] = {"", "; only a comment\n", "[settings]\n[unit]\nport=COM1\n"};
    for (const QByteArray& text : none) {
        CHECKED(writebytes(path, text));
        try {
            settings::filekeys(path);
            QFAIL(text.constData());
        } catch (const v2::Error& e) {
            QCOMPARE(e.message(), filemessage(path) + ": в разделе [settings] нет ни одного ключа.");
        }
    }
    // Values are checked as loadfile checks them: 17 is out of the volume range.
    CHECKED(writebytes(path, "[settings]\nvolume=17\n"));
    QVERIFY_THROWS_EXCEPTION(v2::Error, settings::filekeys(path));
}

void SettingsFileTest::differences()
{
    const KeyValues a{{"address", 31}, {"zone", 2}, {"relay_ppk1", 1}};
    const KeyValues b{{"address", 31}, {"zone", 3}, {"volume", 12}};
    // Keys present in both lists with equal values are left out. The differences follow a's order,
    // then the keys found only in b.
    const QList<settings::Difference> d = settings::differences(a, b);
    QCOMPARE(d.size(), 3);
    QCOMPARE(d[0].key, QStringLiteral("zone"));
    QCOMPARE(d[0].left, std::optional<int>(2));
    QCOMPARE(d[0].right, std::optional<int>(3));
    QCOMPARE(d[1].key, QStringLiteral("relay_ppk1"));
    QCOMPARE(d[1].left, std::optional<int>(1));
    // A key missing on one side has an empty optional there.
    QVERIFY(!d[1].right);
    QCOMPARE(d[2].key, QStringLiteral("volume"));
    QVERIFY(!d[2].left);
    QCOMPARE(d[2].right, std::optional<int>(12));
    QVERIFY(settings::differences(a, a).isEmpty());
    // keyplace gives the same frame and caption text that the file's comment carries for the key.
    QCOMPARE(settings::keyplace("relay_ppk1"), QStringLiteral("Реле \"РАБОТА\" / ППК1"));
}

QTEST_MAIN(SettingsFileTest)
#include "test_settingsfile.moc"
