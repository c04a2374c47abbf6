// The USB serial adapter seam: the low-latency request every open makes, and what the tool says
// about an adapter that holds the unit's answers.
#include "link/adapter.h"
#include "link/channel.h"
#include "link/portnames.h"
#include "link/session.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QTest>

#include <cmath>
#include <limits>


namespace {

struct Notes : link::Listener {
    QStringList lines;
    void note(const QString& text) override { lines << text; }
};

// What the channel asked of the driver, and of which device.
QStringList asked;

link::adapter::LowLatency recorder(qintptr handle)
{
    // The device behind the descriptor, as the system names it.
    asked << QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(handle)).canonicalFilePath();
    return link::adapter::LowLatency::Taken;
}

} // namespace

class TestAdapter : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        link::closeall();
        asked.clear();
    }
    void cleanup() { link::adapter::setrequest(nullptr); }

    // Every open asks, on the open port itself: a connect, and a connect again later.  A scan
    // only looks at the ports and asks nothing.
    void everyOpenAsksForLowLatency()
    {
        fixture::Scratch scratch;
        auto unit = fixture::unitOn(2);
        link::adapter::setrequest(recorder);
        const QString device = QFileInfo(QString::fromStdString(unit->slavePath())).canonicalFilePath();
        Notes notes;
        QVERIFY(link::connectunit(1, notes).accepted());
        QCOMPARE(asked, QStringList{device});
        QCOMPARE(link::adapter::lastanswer(), link::adapter::LowLatency::Taken);
        link::scanports(notes);
        QCOMPARE(asked, QStringList{device});
        QVERIFY(link::connectunit(1, notes).accepted());
        QCOMPARE(asked, (QStringList{device, device}));
    }

    // A pseudo-terminal has no such setting: the driver refuses, the conversation goes on as
    // ever and nothing is said of it.
    void refusedRequestChangesNothing()
    {
        fixture::Scratch scratch;
        auto unit = fixture::unitOn(1);
        Notes notes;
        QVERIFY(link::connectunit(0, notes).accepted());
        QCOMPARE(link::adapter::lastanswer(), link::adapter::LowLatency::Refused);
        QCOMPARE(notes.lines, QStringList{QStringLiteral(" Соединение установлено")});
        QVERIFY(link::endunit(notes));
    }

    // On a real USB serial adapter the driver takes the request.  Only where this machine has
    // one the user may open.
    void realAdapterTakesTheRequest()
    {
        const QString wanted = qEnvironmentVariable("VIRELAN2_TEST_ADAPTER");
        QStringList candidates;
        if (!wanted.isEmpty())
            candidates << wanted;
        else
            for (const QString& n : QDir(QStringLiteral("/dev")).entryList({QStringLiteral("ttyUSB*")}, QDir::System))
                candidates << QStringLiteral("/dev/") + n;
        QSerialPort port;
        for (const QString& c : candidates) {
            port.setPortName(c);
            if (port.open(QIODevice::ReadWrite))
                break;
        }
        if (!port.isOpen())
            QSKIP("no USB serial adapter (/dev/ttyUSB*, or VIRELAN2_TEST_ADAPTER) can be opened here");
        QCOMPARE(link::adapter::requestlowlatency(qintptr(port.handle())), link::adapter::LowLatency::Taken);
    }

    // The advice after an upload: only when a block took clearly longer than the line needs.
    void uploadAdviceOnlyWhenClearlySlow_data()
    {
        QTest::addColumn<double>("msPerBlock");
        QTest::addColumn<bool>("said");
        const double wire = 512 * 10 * 1000.0 / 115200;
        QTest::newRow("instant line") << 0.2 << false;
        QTest::newRow("wire speed") << wire << false;
        QTest::newRow("just within a fifth over") << wire * link::adapter::SlowFactor - 0.01 << false;
        QTest::newRow("just past a fifth over") << wire * link::adapter::SlowFactor + 0.01 << true;
        QTest::newRow("a default FTDI timer's hold on top") << wire + 16 << true;
        QTest::newRow("not measured") << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void uploadAdviceOnlyWhenClearlySlow()
    {
        QFETCH(double, msPerBlock);
        QFETCH(bool, said);
        const double wire = 512 * 10 * 1000.0 / 115200;
        const QStringList lines = link::adapter::uploadadvice(msPerBlock, wire);
        QCOMPARE(!lines.isEmpty(), said);
        if (said) {
            QVERIFY2(lines.first().contains(
                         QStringLiteral(" %1 мс при 44 мс на линии").arg(std::lround(msPerBlock))),
                     qPrintable(lines.first()));
            // Log texts must survive the log's 8-bit code page.
            for (const QString& l : lines)
                for (QChar ch : l)
                    QVERIFY2(ch.unicode() < 0x2000, qPrintable(l));
        }
    }
};

QTEST_GUILESS_MAIN(TestAdapter)
#include "test_adapter.moc"
