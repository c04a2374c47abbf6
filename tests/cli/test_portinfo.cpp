// What `ports --long` says of a port beyond its device: the system's entry for it found through
// the links that name it, and the columns it is given.  The command line itself prints these for
// a pseudo-terminal in test_cli.cpp; here the system's list is one of the test's own.
#include "link/portnames.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestPortInfo : public QObject {
    Q_OBJECT
private slots:
    void adapterFoundThroughLinks_data();
    void adapterFoundThroughLinks();
    void adapterColumns_data();
    void adapterColumns();
    void systemsOwnListFindsItself();
};

void TestPortInfo::adapterFoundThroughLinks_data()
{
    QTest::addColumn<QString>("device"); // the port's device, in the scratch folder
    QTest::addColumn<QString>("maker");  // of the entry it is matched to; empty: none

    QTest::newRow("the device itself") << QStringLiteral("dev/ttyUSB0") << QStringLiteral("FTDI");
    QTest::newRow("its by-id link") << QStringLiteral("by-id/usb-FTDI_FT232R_A1B2-if00-port0")
                                    << QStringLiteral("FTDI");
    QTest::newRow("a port-folder link to the by-id link") << QStringLiteral("ports/COM5")
                                                          << QStringLiteral("FTDI");
    QTest::newRow("the other adapter") << QStringLiteral("dev/ttyUSB1") << QStringLiteral("Silicon Labs");
    QTest::newRow("a device the system does not list") << QStringLiteral("dev/ttyS3") << QString();
    // Neither resolves to a file: two names of nothing are not one adapter.
    QTest::newRow("a device gone, beside an entry gone") << QStringLiteral("dev/ttyUSB9") << QString();
}

void TestPortInfo::adapterFoundThroughLinks()
{
    QFETCH(QString, device);
    QFETCH(QString, maker);
    const fixture::Scratch scratch;
    QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("dev"))));
    QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("by-id"))));
    QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("ports"))));
    for (const char* name : {"dev/ttyUSB0", "dev/ttyUSB1", "dev/ttyS3"})
        QVERIFY(QFile(scratch.file(QString::fromLatin1(name))).open(QIODevice::WriteOnly));
    // As udev and the engineer make them: a relative link, and a link to that link.
    const QString byid = scratch.file(QStringLiteral("by-id/usb-FTDI_FT232R_A1B2-if00-port0"));
    QVERIFY(QFile::link(QStringLiteral("../dev/ttyUSB0"), byid));
    QVERIFY(QFile::link(byid, scratch.file(QStringLiteral("ports/COM5"))));

    link::Adapter ftdi;
    ftdi.device = scratch.file(QStringLiteral("dev/ttyUSB0"));
    ftdi.maker = QStringLiteral("FTDI");
    link::Adapter cp210x;
    cp210x.device = scratch.file(QStringLiteral("dev/ttyUSB1"));
    cp210x.maker = QStringLiteral("Silicon Labs");
    link::Adapter gone;
    gone.device = scratch.file(QStringLiteral("dev/ttyUSB8"));
    gone.maker = QStringLiteral("gone");
    const link::Adapter found = link::adapterof(scratch.file(device), {gone, cp210x, ftdi});
    QCOMPARE(found.maker, maker);
    QCOMPARE(found.device.isEmpty(), maker.isEmpty());
}

void TestPortInfo::adapterColumns_data()
{
    QTest::addColumn<QStringList>("said"); // maker, description, serial number
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("an FTDI cable") << QStringList{"FTDI", "FT232R USB UART", "A1B2C3D4"} << 0x0403 << 0x6001
                                   << QStringList{"FTDI", "FT232R USB UART", "A1B2C3D4", "0403", "6001"};
    QTest::newRow("ids as lsusb shows them") << QStringList{"", "", ""} << 0x1A86 << 0x7523
                                             << QStringList{"", "", "", "1a86", "7523"};
    QTest::newRow("small ids keep four digits") << QStringList{"", "", ""} << 0x001a << 0
                                                << QStringList{"", "", "", "001a", "0000"};
    QTest::newRow("nothing known") << QStringList{"", "", ""} << -1 << -1 << QStringList{"", "", "", "", ""};
    QTest::newRow("a tab or a line break stays in its column")
        << QStringList{"Prolific\tTechnology", "USB-Serial\r\nController ", "\t"} << 0x067b << -1
        << QStringList{"Prolific Technology", "USB-Serial  Controller", "", "067b", ""};
}

void TestPortInfo::adapterColumns()
{
    QFETCH(QStringList, said);
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QStringList, columns);
    link::Adapter a;
    a.maker = said[0];
    a.description = said[1];
    a.serial = said[2];
    a.vendor = vendor;
    a.product = product;
    QCOMPARE(link::describe(a), columns);
}

void TestPortInfo::systemsOwnListFindsItself()
{
    // What this machine's system lists, each found under its own name.
    const QList<link::Adapter> all = link::adapters();
    int present = 0;
    for (const link::Adapter& a : all) {
        if (!QFileInfo::exists(a.device))
            continue;
        ++present;
        const link::Adapter found = link::adapterof(a.device, all);
        QCOMPARE(found.device, a.device);
        QCOMPARE(link::describe(found), link::describe(a));
    }
    if (present == 0)
        QSKIP("the system lists no serial device present on this machine");
}

QTEST_GUILESS_MAIN(TestPortInfo)
#include "test_portinfo.moc"
