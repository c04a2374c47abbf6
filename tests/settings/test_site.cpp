// A building's file as it is read: every refusal names the line and the reason before anything
// could be sent, `site new`'s file reads back, and each unit's state comes from its record
// against the plan.  No unit is needed.
#include "settings/site.h"
#include "sound/record.h"
#include "tests/support/wavfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes bytes to path and fails the running test on an open or short write; QVERIFY and QCOMPARE
// return only from put itself, so the caller keeps running after a failed write, with the failure
// already recorded.
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A folder with what a building names: base.ini (volume 5), two messages and a siren.
class Folder {
public:
    // Each file is written into a fresh temporary folder; a, b and s differ only in the second
    // argument to wavfile::sound, and noise.wav is 2000 bytes of 'x' with no sound container, for
    // the rows and checks that need a file that is not a sound.
    Folder()
    {
        put(file(QStringLiteral("base.ini")), "[settings]\nvolume=5\n");
        put(file(QStringLiteral("a.wav")), wavfile::canonical(wavfile::sound(1500, 1)));
        put(file(QStringLiteral("b.wav")), wavfile::canonical(wavfile::sound(1500, 2)));
        put(file(QStringLiteral("s.wav")), wavfile::canonical(wavfile::sound(1500, 3)));
        put(file(QStringLiteral("noise.wav")), QByteArray(2000, 'x'));
    }
    // Only joins the name onto the folder's path, so it also gives paths for files that do not
    // exist yet, such as the building file a test writes next.
    QString file(const QString& name) const { return dir.filePath(name); }

private:
    // QTemporaryDir removes the folder with everything written into it when the Folder is
    // destroyed, so each test function starts and ends without files from another.
    QTemporaryDir dir;
};

const QByteArray Head = "[site]\ntitle=Корпус Б\nbase=base.ini\nppk1=a.wav\nppk2=b.wav\n";

// A record of the unit as a read and an upload of these files would leave it.
QByteArray record(const settings::Fields& fields, const QString& firmware, const QStringList& wavs)
{
    // Every field of info is fixed, with readAt at a three-hour UTC offset, so states() can
    // compare the firmware and time read back exactly.
    settings::UnitInfo info;
    info.firmware = firmware;
    info.type = QStringLiteral("ВИРЕЛАН2");
    info.startups = QStringLiteral("3");
    info.port = QStringLiteral("COM1");
    info.readAt = QDateTime(QDate(2026, 12, 13), QTime(9, 30), Qt::OffsetFromUTC, 3 * 3600);
    QList<sound::Uploaded> sounds;
    // Paths are matched to slots by position: the first goes to Ppk1, the second to Ppk2, a third
    // to Siren, so wavs may hold at most three; passing {b, a} records b under Ppk1, which
    // states() expects to see as swapped messages.
    const sound::Which order[] = {sound::Which::Ppk1, sound::Which::Ppk2, sound::Which::Siren};
    for (int i = 0; i < wavs.size(); ++i) {
        sound::Uploaded u;
        u.which = order[i];
        sound::fingerprint(wavs[i], u);
        u.at = info.readAt;
        sounds.append(u);
    }
    // The record is the settings text for fields and info with the sounds' section added by
    // sound::withsounds.
    return sound::withsounds(settings::filetext(fields, info), sounds);
}

// Starts from factory fields and overrides three keys through setkey's KEY=VALUE text; planned(3,
// 1, 6) against a base with volume 5 yields a record whose only planned difference is volume.
settings::Fields planned(int address, int zone, int volume)
{
    settings::Fields f = settings::factoryfields();
    f = settings::setkey(f, QStringLiteral("address=%1").arg(address));
    f = settings::setkey(f, QStringLiteral("zone=%1").arg(zone));
    return settings::setkey(f, QStringLiteral("volume=%1").arg(volume));
}

} // namespace

// refused() runs once per refused_data() row; taken, created and states each build their own
// Folder.
class TestSite : public QObject {
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void taken();
    void created();
    void states();
};

void TestSite::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("says");
    // A minimal valid [units] section, appended after the [site] lines under test so that any
    // refusal in those rows comes from the [site] line itself.
    const QByteArray units = "[units]\n1=1,1,Щитовая\n";
    QTest::newRow("unit line without a zone") << Head + "[units]\n1=1,1,\n2=2\n" << "строка 8: блок 2: ожидается АДРЕС,ЗОНА,МЕСТО, дано \"2\"";
    QTest::newRow("address out of range") << Head + "[units]\n1=256,1,\n" << "строка 7: блок 1: адрес \"256\" не является целым числом от 1 до 255";
    QTest::newRow("zone not a number") << Head + "[units]\n1=2,x,\n" << "строка 7: блок 1: зона \"x\"";
    // "01" is refused as a unit number even though its value would be 1.
    QTest::newRow("number with a leading zero") << Head + "[units]\n01=1,1,\n" << "строка 7: номер блока \"01\"";
    QTest::newRow("same address and zone") << Head + "[units]\n1=3,2,А\n2=4,2,Б\n3=3,2,В\n"
                                           << "строка 9: блок 3 с адресом 3 и зоной 2 совпадает с блоком 1 (строка 7)";
    // This message carries no "строка N:" prefix; both lines are named inside it.
    QTest::newRow("same unit twice") << Head + "[units]\n1=1,1,\n1=2,1,\n" << "ключ \"1\" задан дважды, в строках 7 и 8";
    QTest::newRow("missing message file")
        << QByteArray("[site]\nbase=base.ini\nppk1=a.wav\nppk2=нет.wav\n") + units << "строка 4 (ppk2): Файл";
    QTest::newRow("message not a sound") << QByteArray("[site]\nbase=base.ini\nppk1=noise.wav\nppk2=b.wav\n") + units
                                         << "строка 3 (ppk1): Файл";
    QTest::newRow("base not a settings file") << QByteArray("[site]\nbase=a.wav\nppk1=a.wav\nppk2=b.wav\n") + units
                                              << "строка 2 (base): Файл";
    QTest::newRow("missing siren") << Head + "siren=s2.wav\n" + units << "строка 6 (siren): Файл";
    QTest::newRow("bad port") << Head + "port=COM41\n" + units << "строка 6 (port): порт \"COM41\"";
    QTest::newRow("unknown key") << Head + "sirena=s.wav\n" + units << "строка 6: неизвестный ключ \"sirena\" в разделе [site]";
    // Keys are matched with their case: "Base" is refused as unknown rather than taken as base.
    QTest::newRow("key spelt otherwise") << QByteArray("[site]\nBase=base.ini\n") + units << "строка 2: неизвестный ключ \"Base\"";
    // Section names are matched with their case too: "[Units]" is unknown.
    QTest::newRow("unknown section") << Head + "[Units]\n1=1,1,\n" << "строка 6: неизвестный раздел \"[Units]\"";
    QTest::newRow("stray line") << Head + units + "2 2,1,\n" << "строка 8: \"2 2,1,\" не является записью КЛЮЧ=ЗНАЧЕНИЕ";
    // A required key that is absent is reported without a line number.
    QTest::newRow("no ppk2") << QByteArray("[site]\nbase=base.ini\nppk1=a.wav\n") + units << "в разделе [site] нет ключа \"ppk2\"";
    QTest::newRow("no units") << Head + "[units]\n" << "в разделе [units] нет ни одного блока";
    QTest::newRow("key before any section") << "title=x\n" + Head + units << "строка 1: ключ \"title\" стоит вне разделов";
}

// Each row's text is written as корпус.ini beside Folder's files; load must throw an Input error
// whose message starts with the quoted native path and contains the row's text, so a row names
// only the part it checks.
void TestSite::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, says);
    Folder folder;
    const QString path = folder.file(QStringLiteral("корпус.ini"));
    put(path, text);
    try {
        site::load(path);
        // Reached only if load returns instead of throwing.
        QFAIL("taken");
    } catch (const v2::Error& e) {
        QCOMPARE(e.kind(), v2::Kind::Input);
        QVERIFY2(e.message().startsWith(QStringLiteral("Файл \"") + QDir::toNativeSeparators(path) + QLatin1Char('"')),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
    }
}

void TestSite::taken()
{
    Folder folder;
    QDir().mkpath(folder.file(QStringLiteral("sounds")));
    QFile::copy(folder.file(QStringLiteral("s.wav")), folder.file(QStringLiteral("sounds/сирена.wav")));
    const QString path = folder.file(QStringLiteral("корпус.б.ini"));
    put(path, "\xEF\xBB\xBF; a comment\r\n" + Head + "siren=sounds/сирена.wav\r\nport=COM3\r\n\r\n[units]\r\n"
                   "7=12,3,Щитовая, 1 этаж \"Б\"\r\n2=2,1,\r\n");
    const site::Site s = site::load(path);
    QCOMPARE(s.title, QStringLiteral("Корпус Б"));
    // base and siren come back joined onto the building file's folder, including the subfolder in
    // "sounds/сирена.wav".
    QCOMPARE(s.base, folder.file(QStringLiteral("base.ini")));
    QCOMPARE(s.siren, folder.file(QStringLiteral("sounds/сирена.wav")));
    QCOMPARE(s.port, QStringLiteral("COM3"));
    // Only the final ".ini" is dropped: the inner dot of "корпус.б" stays in the name.
    QCOMPARE(s.name(), QStringLiteral("корпус.б"));
    QCOMPARE(s.units.size(), 2);
    QCOMPARE(s.units[0].number, 7);
    QCOMPARE(s.units[0].address, 12);
    QCOMPARE(s.units[0].zone, 3);
    QCOMPARE(s.units[0].place, QStringLiteral("Щитовая, 1 этаж \"Б\""));
    QCOMPARE(s.units[0].line, 11);
    QCOMPARE(s.units[1].place, QString());
    // Records go in "<name>-units/unit-<number>.ini", keyed by the unit's number 7 and not its
    // address 12.
    QCOMPARE(s.unitfile(7), folder.file(QStringLiteral("корпус.б-units/unit-7.ini")));
    // unit() looks up by number: unit 2 exists, number 3 is not in the file.
    QVERIFY(s.unit(2) && !s.unit(3));
}

void TestSite::created()
{
    Folder folder;
    QDir().mkpath(folder.file(QStringLiteral("объект")));
    const QString path = folder.file(QStringLiteral("объект/корпус.ini"));
    site::Draft d;
    d.base = folder.file(QStringLiteral("base.ini"));
    d.ppk1 = folder.file(QStringLiteral("a.wav"));
    d.ppk2 = folder.file(QStringLiteral("b.wav"));
    // Thirty units, which create numbers 1 to 30 with address equal to the number and zone 1, as
    // checked after load.
    d.units = 30;
    site::create(path, d);
    const QByteArray written = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Paths from the building's folder, so the folder can move as a whole.
    QVERIFY2(written.contains("\nbase=../base.ini\n"), written.constData());
    const site::Site s = site::load(path);
    QCOMPARE(s.units.size(), 30);
    for (int n = 1; n <= 30; ++n) {
        QCOMPARE(s.units[n - 1].number, n);
        QCOMPARE(s.units[n - 1].address, n);
        QCOMPARE(s.units[n - 1].zone, 1);
    }
    // With no title given, the title is the file name without ".ini", and siren and port are left
    // empty.
    QCOMPARE(s.title, QStringLiteral("корпус"));
    QVERIFY(s.siren.isEmpty() && s.port.isEmpty());

    // Never over an existing file, and never a file that load() would refuse.
    d.units = 5;
    // A different draft over the same path still throws, and the bytes read next show the file was
    // not touched.
    QVERIFY_THROWS_EXCEPTION(v2::Error, site::create(path, d));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), written);
    // 0 units is refused, and 256 would need address 256, which load refuses as out of range.
    for (int count : {0, 256}) {
        d.units = count;
        QVERIFY_THROWS_EXCEPTION(v2::Error, site::create(folder.file(QStringLiteral("другой.ini")), d));
    }
    d.units = 3;
    d.ppk2 = folder.file(QStringLiteral("noise.wav"));
    // A ppk2 that is not a sound is refused as load would refuse it, and the check after shows no
    // file was left at that path.
    QVERIFY_THROWS_EXCEPTION(v2::Error, site::create(folder.file(QStringLiteral("другой.ini")), d));
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("другой.ini"))));
}

void TestSite::states()
{
    Folder folder;
    const QString path = folder.file(QStringLiteral("корпус.ini"));
    // Six units, each with address equal to its number and zone 1; the base gives volume 5.
    put(path, Head + "siren=s.wav\n[units]\n1=1,1,\n2=2,1,\n3=3,1,\n4=4,1,\n5=5,1,\n6=6,1,\n");
    const site::Site s = site::load(path);
    // Records are written straight into s.unitsfolder(), so the folder is created first.
    QDir().mkpath(s.unitsfolder());
    const QString a = folder.file(QStringLiteral("a.wav")), b = folder.file(QStringLiteral("b.wav")),
                  siren = folder.file(QStringLiteral("s.wav"));
    put(s.unitfile(2), record(planned(2, 1, 5), QStringLiteral("5.14"), {a, b}));        // done
    put(s.unitfile(3), record(planned(3, 1, 6), QStringLiteral("5.14"), {a, b}));        // volume differs
    put(s.unitfile(4), record(planned(4, 1, 5), QStringLiteral("5.14"), {b, a}));        // messages swapped
    put(s.unitfile(5), record(planned(5, 1, 5), QStringLiteral("2.1"), {a, b}));         // old firmware: no siren
    // Unit 6 has settings but no [unit] section, and reads as NotDone like unit 1, which has no
    // record at all.
    put(s.unitfile(6), settings::filetext(planned(6, 1, 5)));                           // never read: no [unit]

    // The plan is computed once from the building and its base; status compares each record
    // against it.
    const site::Plan plan = site::plan(s);
    const auto state = [&](int n) { return site::status(s, plan, *s.unit(n)); };
    QCOMPARE(state(1).state, site::State::NotDone);
    QCOMPARE(state(6).state, site::State::NotDone);
    const site::Status done = state(2);
    QCOMPARE(done.state, site::State::Done);
    QCOMPARE(done.firmware, QStringLiteral("5.14"));
    QCOMPARE(done.readAt, QDateTime(QDate(2026, 12, 13), QTime(9, 30), Qt::OffsetFromUTC, 3 * 3600));
    QCOMPARE(state(3).state, site::State::Differs);
    // Each difference names the key, the planned value, then the value in the unit.
    QCOMPARE(state(3).differences, QStringList{QStringLiteral("volume: по плану 5, в блоке 6")});
    QCOMPARE(state(4).differences, (QStringList{QStringLiteral("ppk1: записан другой файл (b.wav)"),
                                                QStringLiteral("ppk2: записан другой файл (a.wav)")}));
    // Both messages match; the record for the old firmware holds two sounds only, so the siren
    // alone is named.
    QCOMPARE(state(5).differences, QStringList{QStringLiteral("siren: не записан")});

    // The plan changed since: the same record now differs.
    put(folder.file(QStringLiteral("base.ini")), "[settings]\nvolume=6\n");
    // The plan has to be recomputed to see the new base: against volume 6, unit 2's record of 5
    // now differs and unit 3's record of 6 matches.
    const site::Plan changed = site::plan(s);
    QCOMPARE(site::status(s, changed, *s.unit(2)).state, site::State::Differs);
    QCOMPARE(site::status(s, changed, *s.unit(3)).state, site::State::Done);

    // A record that exists but cannot be taken is named, not taken for "not done".
    put(s.unitfile(1), "[settings]\nvolume=999\n[unit]\nfirmware=5.14\n");
    // Unit 1 now has a record holding volume 999, and status throws on it instead of returning
    // NotDone.
    QVERIFY_THROWS_EXCEPTION(v2::Error, site::status(s, plan, *s.unit(1)));
}

// No widgets are used here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSite)
#include "test_site.moc"
