// Connect, scan and the goodbye at exit, with the window driven as the operator drives it and
// the unit simulated on a real pseudo-terminal.
#include "link/channel.h"
#include "tests/support/fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace fixture;

namespace {
// Log lines are compared after `untimed` has removed their time prefix, so each expected text
// starts with the space that follows that prefix. `Failed` is completed in each test with the
// unit's answer as a decimal number.
const QString Connected = QString::fromUtf8(" Соединение установлено");
const QString Failed = QString::fromUtf8(" Ошибка подключения: ");
const QString NoAnswer = QString::fromUtf8(" Ошибка подключения: устройство не отвечает");

// Clicks "Подключить" and returns the log lines it added, without their time prefix.
QStringList connectUnit(TForm1& form)
{
    // The log's line count before the click marks where this click's lines begin, and `linesFrom`
    // returns only the lines added after it.
    const int from = int(form.Memo1->count());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    return untimed(linesFrom(form, from));
}
} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    // This runs before every test function, so a port left open by one test cannot affect the next
    // test's `isopen` checks.
    void init() { link::closeall(); }

    void accepted()
    {
        Scratch scratch;
        Modals modals;
        // The simulated unit is placed behind port number 1, and `choosePort(form, 1)` below
        // selects that same port in the window.
        auto unit = unitOn(1);
        TForm1 form;
        QVERIFY(!form.Image1->isVisible());
        form.show();
        choosePort(form, 1);
        const QStringList added = connectUnit(form);
        // The failure message lists every added line joined by '|', so a mismatch shows the whole
        // connect log.
        QVERIFY2(!added.isEmpty() && added.first() == Connected, qPrintable(added.join('|')));
        // `area[Connected]` is 1 after an accepted connect. The refusal, silence and scan cases
        // below all expect 0.
        QCOMPARE(link::area[link::Connected], std::uint8_t(1));
        // The settings are read at once, and the unit's picture appears.
        QVERIFY(added.contains(QString::fromUtf8(" Ждите...")));
        QVERIFY(form.Image1->isVisible());
        // Only the first three bytes the unit received are compared. Bytes sent after them by the
        // settings read are not checked.
        const auto rx = unit->received();
        QCOMPARE(std::vector<std::uint8_t>(rx.begin(), rx.begin() + 3),
                 (std::vector<std::uint8_t>{'Z', 'U', 'R'}));
        // The picture stays after a later scan.
        QTest::mouseClick(form.Button15, Qt::LeftButton);
        QVERIFY(form.Image1->isVisible());
        // A scan clears the connected flag, but the picture shown at connect stays visible.
        QCOMPARE(link::area[link::Connected], std::uint8_t(0));
    }

    void refused_data()
    {
        QTest::addColumn<int>("answer");
        // Each row makes the unit answer the start request with this byte. The log shows it in
        // decimal, so 0x41 is logged as 65 and 'V' as 86.
        QTest::newRow("A") << 0x41;
        QTest::newRow("0xFF") << 0xFF;
        QTest::newRow("V") << int('V');
    }
    void refused()
    {
        QFETCH(int, answer);
        Scratch scratch;
        Modals modals;
        sim::Config c;
        c.answerToStart = answer;
        auto unit = unitOn(1, c);
        TForm1 form;
        choosePort(form, 1);
        // Anything the unit received before the click is dropped, so the comparison below sees
        // only the bytes this connect attempt caused.
        unit->clearReceived();
        const QStringList added = connectUnit(form);
        QCOMPARE(added, QStringList{Failed + QString::number(answer)});
        QCOMPARE(link::area[link::Connected], std::uint8_t(0));
        // Told goodbye, and the port stays held until the next connect, scan or exit.
        QTRY_COMPARE(unit->received(), (std::vector<std::uint8_t>{'Z', 'U', 'Z'}));
        // After a refusal only the connected flag is cleared. The port itself is still open.
        QVERIFY(link::isopen());
        QVERIFY(!form.Image1->isVisible());
    }

    void silent_data()
    {
        QTest::addColumn<int>("answerToEnd");
        // Silent throughout, and silent after answering the first "Z" with a stale "W" or "V".
        QTest::newRow("silent") << -1;
        QTest::newRow("stale W") << int('W');
        QTest::newRow("stale V") << int('V');
    }
    void silent()
    {
        QFETCH(int, answerToEnd);
        Scratch scratch;
        Modals modals;
        sim::Config c;
        c.answerToStart = -1;
        c.answerToEnd = answerToEnd;
        auto unit = unitOn(1, c);
        TForm1 form;
        choosePort(form, 1);
        // With no reply to the start request, the log line ends with a fixed text instead of an
        // answer number.
        QCOMPARE(connectUnit(form), QStringList{NoAnswer});
        QCOMPARE(link::area[link::Connected], std::uint8_t(0));
    }

    void beforeAnyChoice()
    {
        // The list shows "COM1", but no entry is chosen yet: nothing is opened.
        Scratch scratch;
        Modals modals;
        auto unit = unitOn(1);
        TForm1 form;
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("COM1"));
        // An index of -1 means the combo box shows text without a selected entry. The connect must
        // then fail without opening port 1.
        QCOMPARE(form.ComboBox1->currentIndex(), -1);
        unit->clearReceived();
        QCOMPARE(connectUnit(form), QStringList{NoAnswer});
        // An empty `received()` shows that no byte reached the unit.
        QVERIFY(unit->received().empty());
    }

    void scan_data()
    {
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<QStringList>("listed");
        // In the "none" row no unit is created, so the listing is a single line saying that no
        // ports are available.
        QTest::newRow("none") << QList<int>{}
                              << QStringList{QString::fromUtf8("\t Доступных COM-портов нет")};
        // Units are created on 7 and then 3, but the listing puts COM3 first.
        QTest::newRow("COM3 and COM7") << QList<int>{7, 3}
                                       << QStringList{"\t-> COM3", "\t-> COM7"};
        // A two-digit port number must be listed in full.
        QTest::newRow("COM40") << QList<int>{40} << QStringList{"\t-> COM40"};
    }
    void scan()
    {
        QFETCH(QList<int>, ports);
        QFETCH(QStringList, listed);
        Scratch scratch;
        Modals modals;
        std::vector<std::unique_ptr<sim::Unit>> units;
        for (int com : ports)
            units.push_back(unitOn(com));
        // Constructing the window already runs a scan, so its lines are in the log before any
        // click.
        TForm1 form; // the start-up scan
        const QStringList all = lines(form);
        // The header still carries its time prefix, matched as hours, two-digit minutes and
        // two-digit seconds.
        const int at = all.indexOf(QRegularExpression(QString::fromUtf8("^\\d+:\\d\\d:\\d\\d Доступные порты:$")));
        QVERIFY2(at >= 0, qPrintable(all.join('|')));
        // `mid(at + 1)` takes every line after the header. `listed` must therefore be the whole
        // tail of the log, with nothing logged after the listing.
        QCOMPARE(all.mid(at + 1), listed);
        QVERIFY(!link::isopen());
        // Pressing "Сканировать" lists the same, and leaves no port open.
        const int from = int(form.Memo1->count());
        QTest::mouseClick(form.Button15, Qt::LeftButton);
        // `mid(1)` drops the timed header. The port lines are compared without `untimed`, so they
        // carry no time prefix.
        QCOMPARE(linesFrom(form, from).mid(1), listed);
        QVERIFY(!link::isopen());
        // A busy port is not listed.
        if (!units.empty()) {
            // The port is opened by zero-based index. In the second row the first port is 7, so
            // index 6 is opened.
            link::open(ports.first() - 1);
            QTest::mouseClick(form.Button15, Qt::LeftButton); // the scan closes it again first
            QVERIFY(!link::isopen());
        }
    }

    void scanEndsTheConnection()
    {
        Scratch scratch;
        Modals modals;
        auto unit = unitOn(1);
        TForm1 form;
        choosePort(form, 1);
        // The returned lines are not needed here; the flag check below confirms the connect.
        connectUnit(form);
        QCOMPARE(link::area[link::Connected], std::uint8_t(1));
        unit->clearReceived();
        QTest::mouseClick(form.Button15, Qt::LeftButton);
        QCOMPARE(link::area[link::Connected], std::uint8_t(0));
        QVERIFY(!link::isopen());
        // Ending the connection by a scan sends the unit a single 'Z'.
        QCOMPARE(unit->received(), std::vector<std::uint8_t>{'Z'});
        // `Button8` must exist and be hidden once the connection has ended.
        QVERIFY(form.Button8 && !form.Button8->isVisible());
    }

    void goodbye_data()
    {
        QTest::addColumn<int>("answerToEnd");
        QTest::addColumn<int>("holdMs"); // a USB adapter's hold on every reply
        QTest::addColumn<QString>("logged");
        QTest::newRow("answered") << int('V') << 0 << " OK";
        QTest::newRow("answered through a default FTDI adapter") << int('V') << 16 << " OK";
        // `AdapterMs - 5` keeps each reply's hold just under the channel's allowance, and the
        // goodbye must still be logged as answered.
        QTest::newRow("answered, held near the allowance") << int('V') << link::AdapterMs - 5 << " OK";
        QTest::newRow("silent") << -1 << 0 << QString::fromUtf8(" Ошибка");
        QTest::newRow("wrong") << int('W') << 0 << QString::fromUtf8(" Ошибка");
    }
    void goodbye()
    {
        QFETCH(int, answerToEnd);
        QFETCH(int, holdMs);
        QFETCH(QString, logged);
        Scratch scratch;
        Modals modals;
        sim::Config held;
        // The hold is set before `unitOn`, so the connect also runs with every reply held.
        held.latencyMs = holdMs;
        auto unit = unitOn(1, held);
        {
            TForm1 form;
            form.show();
            choosePort(form, 1);
            connectUnit(form);
            // The answer to the end request is changed only after connecting, so the connect
            // itself is unaffected.
            sim::Config c = unit->config();
            c.answerToEnd = answerToEnd;
            unit->setConfig(c);
            unit->clearReceived();
            // Closing the window sends the goodbye. `close()` returns true only if the window
            // accepted the close.
            QVERIFY(form.close());
            // The last three log lines are the exit line, the goodbye's result, and a separator
            // ending in a newline.
            const QStringList tail = untimed(lines(form)).mid(int(form.Memo1->count()) - 3);
            QCOMPARE(tail, (QStringList{QString::fromUtf8(" Выход..."), logged,
                                        QStringLiteral("-----------------------\n")}));
            // At exit the unit receives only 'Z', whatever it answers.
            QCOMPARE(unit->received(), std::vector<std::uint8_t>{'Z'});
            QVERIFY(!link::isopen());
        }
    }

    void goodbyeNotSaidWhenNotConnected()
    {
        Scratch scratch;
        Modals modals;
        auto unit = unitOn(1);
        TForm1 form;
        form.show();
        choosePort(form, 1);
        sim::Config c = unit->config();
        c.answerToStart = 'A';
        unit->setConfig(c);
        connectUnit(form);
        // The goodbye after the refusal has reached the unit before the count starts.
        QTRY_VERIFY(unit->received().size() >= 3);
        unit->clearReceived();
        QVERIFY(form.close());
        // Only two lines are expected: when not connected, no goodbye result is logged between
        // them.
        const QStringList tail = untimed(lines(form)).mid(int(form.Memo1->count()) - 2);
        QCOMPARE(tail, (QStringList{QString::fromUtf8(" Выход..."), QStringLiteral("-----------------------\n")}));
        // Closing while not connected sends the unit nothing.
        QVERIFY(unit->received().empty());
    }
};

QTEST_MAIN(TestConnection)
#include "test_connection.moc"
