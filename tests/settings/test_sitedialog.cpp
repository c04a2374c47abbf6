// A building from the window: the background's menu opens a building's file in a dialog of its
// own, and its units are commissioned one by one through the port chosen in the window, each a
// fresh simulated unit plugged in on a pseudo-terminal.
#include "link/channel.h"
#include "link/commands.h"
#include "link/session.h"
#include "settings/settingsfile.h"
#include "settings/site.h"
#include "settings/siteform.h"
#include "tests/support/checked.h"
#include "tests/support/fixture.h"
#include "tests/support/menudesk.h"
#include "tests/support/wavfile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <functional>

namespace {

// Port number passed to MenuDesk and choosePort; the logs and records expect it as "COM3".
constexpr int Com = 3;
// Text of the background menu's entry that rightclick picks to open a building.
const QString SiteItem = QStringLiteral("Объект...");
// State-column texts for a done unit and one not done.
const QString Done = QStringLiteral("выполнен");
const QString NotDone = QStringLiteral("не выполнен");

const QByteArray Units = "1=5,1,Щитовая, 1 этаж\n"
                         "2=6,1,Коридор\n"
                         "3=7,2,Зал \"Б\", у сцены\n";

// A MenuDesk on port Com with a simulated unit built from config, plus the building files and the
// dialog driver these tests share.
struct Desk : fixture::MenuDesk {
    explicit Desk(const sim::Config& config = {}) : MenuDesk(Com, config) {}

    // Path of the building file; empty until writebuilding runs.
    QString building;

    // The building "Корпус Б": its base settings, two messages of `blocks` blocks each and
    // these units.
    void writebuilding(const QByteArray& units = Units, int blocks = 2)
    {
        // threeUnitsInTurn reads 1200 and 10 back from every record; the address and zone come
        // from each unit's line instead.
        fixture::writeFile(scratch.file(QStringLiteral("base.ini")),
                           "[settings]\nsignal_leave_time=1200\nvolume=10\nrelay_siren=0\n");
        // The first argument is blocks * 512; stopMidUpload writes 200 and checks the unit's
        // stored sound in multiples of 512.
        fixture::writeFile(scratch.file(QStringLiteral("ppk1.wav")), wavfile::canonical(wavfile::sound(blocks * 512, 1)));
        fixture::writeFile(scratch.file(QStringLiteral("ppk2.wav")), wavfile::canonical(wavfile::sound(blocks * 512, 2)));
        building = scratch.file(QStringLiteral("корпус.ini"));
        // Base and messages are named relative to the building file's folder, which is the scratch
        // folder.
        fixture::writeFile(building, "[site]\ntitle=Корпус Б\nbase=base.ini\nppk1=ppk1.wav\nppk2=ppk2.wav\n\n[units]\n" + units);
    }

    // The record path Site::unitfile gives for a building named "корпус".
    QString unitfile(int number) const
    {
        return scratch.file(QStringLiteral("корпус-units/unit-%1.ini").arg(number));
    }

    // The next unit plugged in: a fresh simulated unit on the same port.
    void plugfresh(const sim::Config& config = {}) { unit = fixture::unitOn(com, config); }

    // Opens the building's dialog from the menu, answering its file dialog with `path`, and
    // runs `script` on it in the dialog's own loop; then closes it with "Закрыть" if it is still
    // open.  False when no dialog opened.
    bool withdialog(const QString& path, const std::function<void(SiteForm&)>& script)
    {
        // The dialog is modal, so rightclick does not return until it closes; the timer fires
        // inside the dialog's own event loop, which is where script runs, and opened is set only
        // there.
        bool opened = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<SiteForm*>(QApplication::activeModalWidget());
            // A message box for a refused building is not a SiteForm, so the poll keeps skipping
            // until withdialog returns and the timer is destroyed.
            if (!dialog || !dialog->isVisible())
                return;
            look.stop();
            opened = true;
            script(*dialog);
            // The script may already have closed the dialog, or left it busy with Close disabled;
            // only then is Close left unclicked.
            auto* close = dialog->findChild<QPushButton*>(QStringLiteral("CloseSite"));
            if (dialog->isVisible() && close && close->isEnabled())
                click(close);
        });
        look.start();
        // Answers the file dialog the menu entry opens.
        modals.files = {path};
        // Returns once every modal has closed; opened tells whether a SiteForm was among them.
        rightclick(form->Label15, SiteItem);
        return opened;
    }
};

QTableWidget* table(SiteForm& f)
{
    return f.findChild<QTableWidget*>(QStringLiteral("Units"));
}

QPushButton* button(SiteForm& f, const char* name)
{
    return f.findChild<QPushButton*>(QString::fromLatin1(name));
}

QString cell(SiteForm& f, int row, int column)
{
    // A cell with no item reads as an empty string, so empty DoneAt and Differences cells compare
    // with isEmpty.
    const QTableWidgetItem* item = table(f)->item(row, column);
    return item ? item->text() : QString();
}

QString state(SiteForm& f, int row)
{
    return cell(f, row, SiteForm::State);
}

QString statusline(SiteForm& f)
{
    return f.findChild<QLabel*>(QStringLiteral("SiteState"))->text();
}

// Clicks the unit's row, as the engineer picks it.  Checks: called in CHECKED.
void selectrow(SiteForm& f, int row)
{
    QTableWidget* t = table(f);
    const QRect r = t->visualItemRect(t->item(row, SiteForm::Place));
    // The click goes through the table's viewport, so the dialog reacts to the selection as it
    // would to a user's click.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(t->currentRow(), row);
}

// Runs `act` once, in the routine's own pauses, as soon as the unit has had this many blocks.
void duringupload(Desk& d, int blocks, const std::function<void()>& act)
{
    // Parented to the window so it is deleted with it if never triggered; it polls every
    // millisecond from whatever loop is running, including the routine's own pauses.
    auto* t = new QTimer(d.form.get());
    t->setInterval(1);
    QObject::connect(t, &QTimer::timeout, d.form.get(), [&d, t, blocks, act] {
        // Waits until an upload is running and the unit has taken at least blocks blocks.
        if (!d.form->upload.running || d.unit->blocksReceived() < blocks)
            return;
        // Stopped and deleted before act runs, so act runs once even if it spins the event loop.
        t->stop();
        t->deleteLater();
        act();
    });
    t->start();
}

QString pdftext(const QString& path)
{
    QProcess p;
    // The report's text is extracted by the external pdftotext, in layout mode, to standard
    // output; if it cannot run, the output is empty and the report check fails.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<std::uint8_t> bytes(const char* s)
{
    // The string's bytes without its terminator, for comparing with what the unit received.
    return std::vector<std::uint8_t>(s, s + qstrlen(s));
}

// What the log says of a unit commissioned from start to end on new firmware, untimed.
QStringList unitlog(const QString& name, int number)
{
    // The same pair of lines marks each of the three reads in a commissioning: before the check,
    // after writing settings, and for the final record.
    const QStringList read{QStringLiteral(" Ждите..."), QStringLiteral(" Прочитано")};
    return QStringList{QLatin1Char(' ') + name + QStringLiteral(": настройка через COM3"),
                       QStringLiteral(" Шаг: подключение"), QStringLiteral(" Соединение установлено"),
                       QStringLiteral(" Шаг: чтение настроек")}
        + read
        + QStringList{QStringLiteral(" Шаг: проверка, что блок не выполнен ранее"), QStringLiteral(" Шаг: запись настроек"),
                      QStringLiteral(" Запись настроек..."), QStringLiteral(" Записано."),
                      QStringLiteral(" Шаг: проверка записанного чтением")}
        + read
        + QStringList{QStringLiteral(" Шаг: запись звука"), QStringLiteral(" Соединение с устройством..."),
                      QStringLiteral(" Успешно"), QStringLiteral(" Запись PPK1"), QStringLiteral(" Записано"),
                      QStringLiteral(" Запись PPK2"), QStringLiteral(" Записано"),
                      QStringLiteral(" Шаг: чтение настроек и показаний в запись о блоке")}
        + read
        + QStringList{QStringLiteral(" Шаг: завершение связи"), QStringLiteral(" OK"),
                      QStringLiteral(" Блок %1: выполнен").arg(number)};
}

QString pngdir(const fixture::Scratch& s)
{
    // Screenshots go to V2_PNG_DIR when it is set, else to the scratch folder.
    return qEnvironmentVariable("V2_PNG_DIR", s.path());
}

} // namespace

class TestSiteDialog : public QObject {
    Q_OBJECT
private slots:
    // Each test starts with every link closed, so nothing from an earlier test holds the port.
    void init() { link::closeall(); }

    void threeUnitsInTurn();
    void noPortChosenSendsNothing();
    void sameUnitTwiceIsAsked_data();
    void sameUnitTwiceIsAsked();
    void unitFileAndReport();
    void badBuildingOpensNothing_data();
    void badBuildingOpensNothing();
    void escapeBetweenSteps();
    void stopMidUpload_data();
    void stopMidUpload();
};

void TestSiteDialog::threeUnitsInTurn()
{
    CHECKED(Desk d);
    d.writebuilding();
    fixture::choosePort(*d.form, Com);
    // Polls are running: the routine pauses them and they resume after it.
    QTest::mouseClick(d.form->Button11, Qt::LeftButton);
    QTest::mouseClick(d.form->Button9, Qt::LeftButton);
    QTest::mouseClick(d.form->Button10, Qt::LeftButton);
    QVERIFY(d.form->Timer1->isActive());
    // Counted before the dialog opens, so all lines from here include the building's load line.
    const int start = d.loglength();
    QList<QStringList> logs;
    bool midwayChecked = false;

    const bool opened = d.withdialog(d.building, [&](SiteForm& f) {
        QCOMPARE(f.findChild<QLabel*>(QStringLiteral("SiteTitle"))->text(), QStringLiteral("Корпус Б"));
        QCOMPARE(table(f)->rowCount(), 3);
        QCOMPARE(cell(f, 2, SiteForm::Place), QStringLiteral("Зал \"Б\", у сцены"));
        QCOMPARE(cell(f, 1, SiteForm::Address), QStringLiteral("6"));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(state(f, row), NotDone);
        QVERIFY(!button(f, "OpenUnitFile")->isEnabled()); // no record yet
        f.grab().save(pngdir(d.scratch) + QStringLiteral("/site-dialog-new.png"));

        for (int row = 0; row < 3; ++row) {
            // Row 0 uses the unit the Desk started with; each later row gets a fresh one, so the
            // same-unit question is never asked.
            if (row > 0)
                d.plugfresh();
            CHECKED(selectrow(f, row));
            if (row == 0) {
                // Only the first unit is checked midway, as soon as its upload has taken one
                // block.
                duringupload(d, 1, [&] {
                    // Nothing else uses the line meanwhile.
                    QVERIFY(!d.form->Timer1->isActive());
                    QVERIFY(!d.form->Button1->isEnabled());
                    QVERIFY(!d.form->Button4->isEnabled());
                    QVERIFY(!button(f, "Commission")->isEnabled());
                    QVERIFY(!button(f, "CloseSite")->isEnabled());
                    QCOMPARE(statusline(f), QStringLiteral("Блок 1: запись звука..."));
                    f.grab().save(pngdir(d.scratch) + QStringLiteral("/site-dialog-running.png"));
                    midwayChecked = true;
                });
            }
            const int before = d.loglength();
            d.click(button(f, "Commission"));
            // QTRY_COMPARE spins the event loop until the routine marks the row done or its
            // timeout passes.
            QTRY_COMPARE(state(f, row), Done);
            logs.append(fixture::linesFrom(*d.form, before));
            QCOMPARE(statusline(f), QStringLiteral("Блок %1: выполнен").arg(row + 1));
            QVERIFY(!link::connected());
            QVERIFY(!d.unit->received().empty());
            // The last byte the unit received is cmd::End, ending the conversation.
            QCOMPARE(d.unit->received().back(), cmd::End);
            QVERIFY(!cell(f, row, SiteForm::DoneAt).isEmpty());
            QVERIFY(cell(f, row, SiteForm::Differences).isEmpty());
            QVERIFY(button(f, "Commission")->isEnabled());
            // OpenUnitFile follows the selected row's record; after the last unit that row stays
            // selected and has one.
            QVERIFY(button(f, "OpenUnitFile")->isEnabled() == (row == 2)); // the next one is selected
        }
        QVERIFY(f.grab().save(pngdir(d.scratch) + QStringLiteral("/site-dialog.png")));
    });
    QVERIFY(opened);
    // A failed check inside the lambda returns only from the lambda, so the test stops here before
    // its own checks.
    if (QTest::currentTestFailed())
        return;
    // Proves the midway hook ran and did not just miss the upload.
    QVERIFY(midwayChecked);

    // Each unit's record, as the plan has it.
    const int addresses[] = {5, 6, 7}, zones[] = {1, 1, 2};
    for (int n = 1; n <= 3; ++n) {
        QSettings ini(d.unitfile(n), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("settings/address")).toInt(), addresses[n - 1]);
        QCOMPARE(ini.value(QStringLiteral("settings/zone")).toInt(), zones[n - 1]);
        QCOMPARE(ini.value(QStringLiteral("settings/signal_leave_time")).toInt(), 1200);
        QCOMPARE(ini.value(QStringLiteral("settings/volume")).toInt(), 10);
        QCOMPARE(ini.value(QStringLiteral("unit/port")).toString(), QStringLiteral("COM3"));
        // Sounds are recorded by file name, as the building file names them.
        QCOMPARE(ini.value(QStringLiteral("sounds/ppk1_file")).toString(), QStringLiteral("ppk1.wav"));
        QCOMPARE(ini.value(QStringLiteral("sounds/ppk2_file")).toString(), QStringLiteral("ppk2.wav"));
    }

    // The log: the building opened, then each unit's steps and its outcome, every line timed.
    const QStringList all = fixture::linesFrom(*d.form, start);
    // One or two digits of hours, then minutes and seconds and a space.
    static const QRegularExpression timed(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d "));
    for (const QString& line : all)
        QVERIFY2(timed.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(fixture::untimed(all).constFirst(),
             QStringLiteral(" Объект загружен из файла ") + QDir::toNativeSeparators(d.building));
    const QString names[] = {QStringLiteral("Блок 1 (адрес 5, зона 1, Щитовая, 1 этаж)"),
                             QStringLiteral("Блок 2 (адрес 6, зона 1, Коридор)"),
                             QStringLiteral("Блок 3 (адрес 7, зона 2, Зал \"Б\", у сцены)")};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(fixture::untimed(logs[i]), unitlog(names[i], i + 1));
    // Every line after the load line belongs to one of the three units, in order, with nothing
    // between them.
    QCOMPARE(fixture::untimed(all).mid(1), unitlog(names[0], 1) + unitlog(names[1], 2) + unitlog(names[2], 3));

    // The window shows the unit read last and is not connected; the polls are back.
    QCOMPARE(d.form->Edit5->text(), QStringLiteral("7"));
    QCOMPARE(d.form->Edit6->text(), QStringLiteral("2"));
    QCOMPARE(d.form->Edit9->text(), QStringLiteral("1200"));
    QVERIFY(!link::connected());
    QVERIFY(d.form->Button1->isEnabled());
    QVERIFY(d.form->Timer1->isActive());
    QVERIFY(!d.form->upload.running);
}

void TestSiteDialog::noPortChosenSendsNothing()
{
    CHECKED(Desk d);
    d.writebuilding();
    // Index -1 means no port is chosen in the window.
    QCOMPARE(d.form->ComboBox1->currentIndex(), -1);
    // Cleared so the check after the dialog covers only what this test sends.
    d.unit->clearReceived();
    const int from = d.loglength();
    const bool opened = d.withdialog(d.building, [&](SiteForm& f) {
        CHECKED(selectrow(f, 1));
        d.click(button(f, "Commission"));
        // One warning box and no commissioning: the row stays not done and the button stays
        // usable.
        QCOMPARE(d.modals.boxes.size(), 1);
        QCOMPARE(d.modals.boxes.first().text,
                 QStringLiteral("Не выбран COM-порт. Выберите в окне программы порт, к которому подключён блок, и "
                                "нажмите \"Настроить блок\" снова."));
        QCOMPARE(d.modals.boxes.first().icon, int(QMessageBox::Warning));
        QCOMPARE(state(f, 1), NotDone);
        QVERIFY(button(f, "Commission")->isEnabled());
    });
    QVERIFY(opened);
    QVERIFY(d.unit->received().empty());
    // Not even the units folder is created.
    QVERIFY(!QFileInfo::exists(d.scratch.file(QStringLiteral("корпус-units"))));
    QCOMPARE(d.logsince(from), QStringList{QStringLiteral(" Объект загружен из файла ") + QDir::toNativeSeparators(d.building)});
    QVERIFY(d.form->Button1->isEnabled());
    QVERIFY(!d.form->upload.running);
}

void TestSiteDialog::sameUnitTwiceIsAsked_data()
{
    QTest::addColumn<bool>("yes");
    // modals.yes is the answer given to the question box; "Нет" is also what Enter gives.
    QTest::newRow("Нет, as Enter answers") << false;
    QTest::newRow("Да") << true;
}

// Unit 1 is done, and the same unit stays on the line for unit 2: it holds unit 1's record
// exactly, so the engineer is asked before anything is written.
void TestSiteDialog::sameUnitTwiceIsAsked()
{
    QFETCH(bool, yes);
    CHECKED(Desk d);
    d.writebuilding();
    fixture::choosePort(*d.form, Com);
    QByteArray first;
    QStringList log;
    const bool opened = d.withdialog(d.building, [&](SiteForm& f) {
        CHECKED(selectrow(f, 0));
        d.click(button(f, "Commission"));
        QTRY_COMPARE(state(f, 0), Done);
        // Kept to show after the dialog that unit 1's record is byte for byte unchanged whatever
        // the answer.
        first = fixture::readFile(d.unitfile(1));

        CHECKED(selectrow(f, 1));
        // No plugfresh: the unit that became unit 1 stays on the line.
        d.unit->clearReceived();
        d.modals.yes = yes;
        const int before = d.loglength();
        d.click(button(f, "Commission"));
        // Commission is enabled again once the routine ends, whichever answer was given.
        QTRY_VERIFY(button(f, "Commission")->isEnabled());
        log = fixture::untimed(fixture::linesFrom(*d.form, before));
        QCOMPARE(d.modals.boxes.size(), 1);
        QCOMPARE(d.modals.boxes.first().icon, int(QMessageBox::Question));
        QCOMPARE(d.modals.boxes.first().text,
                 QStringLiteral("Блок на линии хранит настройки блока 1 (адрес 5, зона 1), который уже выполнен: "
                                "похоже, его подключили снова.\n\nНастроить этот блок как блок 2 (адрес 6, зона 1)?"));
        QCOMPARE(state(f, 1), yes ? Done : NotDone);
        QCOMPARE(state(f, 0), Done);
    });
    QVERIFY(opened);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(log.contains(QStringLiteral(" В блоке на линии настройки блока 1 (адрес 5, зона 1), уже выполненного")));
    QCOMPARE(fixture::readFile(d.unitfile(1)), first);
    QVERIFY(!link::connected());
    if (yes) {
        QCOMPARE(log.constLast(), QStringLiteral(" Блок 2: выполнен"));
        QSettings ini(d.unitfile(2), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("settings/address")).toInt(), 6);
        return;
    }
    QCOMPARE(log.constLast(), QStringLiteral(" Блок 2: не выполнен, шаг \"проверка, что блок не выполнен ранее\": на "
                                             "линии, похоже, блок 1, уже выполненный; ничего не записано"));
    QVERIFY(!QFileInfo::exists(d.unitfile(2)));
    // Connected, read, and told the conversation is over: nothing written to it.
    QCOMPARE(d.unit->received(), bytes("ZURZ"));
}

// A record of unit 2 made on an earlier day, without its sounds: it differs from the plan.  It
// loads into the window's controls, sending nothing, and goes into the building's report.
void TestSiteDialog::unitFileAndReport()
{
    CHECKED(Desk d);
    d.writebuilding();
    // Every field matches unit 2's plan, including relay_siren off as in the base, so the only
    // differences left are the two missing sounds.
    settings::Fields fields = settings::factoryfields();
    fields.address = QStringLiteral("6");
    fields.zone = QStringLiteral("1");
    fields.signalLeave = QStringLiteral("1200");
    fields.volume = 10;
    fields.relay[5] = false; // relay_siren
    // Given in order as firmware, type, startups, port and readAt, whose time the DoneAt cell
    // shows as dd.MM.yyyy hh:mm.
    const settings::UnitInfo info{QStringLiteral("5.14"), QStringLiteral("ВИРЕЛАН2"), QStringLiteral("3"),
                                  QStringLiteral("COM3"), QDateTime(QDate(2026, 3, 2), QTime(10, 15))};
    // The units folder is created here, as no routine has run to create it.
    QVERIFY(QDir().mkpath(QFileInfo(d.unitfile(2)).absolutePath()));
    fixture::writeFile(d.unitfile(2), settings::filetext(fields, info));
    d.unit->clearReceived();
    const QString pdf = d.scratch.file(QStringLiteral("отчёт.pdf"));
    const int from = d.loglength();
    const bool opened = d.withdialog(d.building, [&](SiteForm& f) {
        CHECKED(selectrow(f, 0));
        QVERIFY(!button(f, "OpenUnitFile")->isEnabled()); // not done: no record
        CHECKED(selectrow(f, 1));
        QCOMPARE(state(f, 1), QStringLiteral("отличается от плана"));
        QCOMPARE(cell(f, 1, SiteForm::DoneAt), QStringLiteral("02.03.2026 10:15"));
        // Differences share one cell, joined with "; ".
        QCOMPARE(cell(f, 1, SiteForm::Differences), QStringLiteral("ppk1: не записан; ppk2: не записан"));
        QVERIFY(button(f, "OpenUnitFile")->isEnabled());
        // Loads the record into the window's controls only; the check after the dialog shows
        // nothing was sent.
        d.click(button(f, "OpenUnitFile"));
        QCOMPARE(d.form->Edit5->text(), QStringLiteral("6"));
        QCOMPARE(d.form->Edit9->text(), QStringLiteral("1200"));
        QCOMPARE(d.form->TrackBar3->value(), 10);

        d.modals.files = {pdf};
        d.click(button(f, "SaveSiteReport"));
        // Two file dialogs answered: the one that opened the building and the report's save
        // dialog.
        QCOMPARE(d.modals.dialogs, 2);
    });
    QVERIFY(opened);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(d.unit->received().empty());
    QVERIFY(fixture::readFile(pdf).startsWith("%PDF"));
    const QString text = pdftext(pdf);
    QVERIFY2(text.contains(QStringLiteral("Корпус Б")) && text.contains(QStringLiteral("Блоков: 1")), qPrintable(text));
    QCOMPARE(d.logsince(from), (QStringList{QStringLiteral(" Объект загружен из файла ") + QDir::toNativeSeparators(d.building),
                                            QStringLiteral(" Настройки загружены из файла ") + QDir::toNativeSeparators(d.unitfile(2)),
                                            QStringLiteral(" Отчёт сохранён в файл ") + QDir::toNativeSeparators(pdf)}));
}

void TestSiteDialog::badBuildingOpensNothing_data()
{
    QTest::addColumn<QByteArray>("units");
    QTest::addColumn<bool>("noPpk2");
    QTest::addColumn<QString>("why");
    QTest::newRow("a unit without its zone") << QByteArray("1=5,1,\n2=6\n") << false
                                             << QStringLiteral(", строка 9: блок 2: ожидается АДРЕС,ЗОНА,МЕСТО, дано \"6\".");
    QTest::newRow("two units alike") << QByteArray("1=5,1,\n2=5,1,Коридор\n") << false
                                     << QStringLiteral(", строка 9: блок 2 с адресом 5 и зоной 1 совпадает с блоком 1 (строка 8).");
    QTest::newRow("a message missing") << Units << true << QStringLiteral(", строка 5 (ppk2): ");
}

void TestSiteDialog::badBuildingOpensNothing()
{
    QFETCH(QByteArray, units);
    QFETCH(bool, noPpk2);
    QFETCH(QString, why);
    CHECKED(Desk d);
    d.writebuilding(units);
    if (noPpk2)
        QVERIFY(QFile::remove(d.scratch.file(QStringLiteral("ppk2.wav"))));
    fixture::choosePort(*d.form, Com);
    d.unit->clearReceived();
    const int from = d.loglength();
    // The refusal's critical box is not a SiteForm, so no script runs and withdialog returns
    // false.
    QVERIFY(!d.withdialog(d.building, [](SiteForm&) {}));
    QCOMPARE(d.modals.boxes.size(), 1);
    const QString text = d.modals.boxes.first().text;
    // The box names the building by file name and carries the loader's message after it.
    QVERIFY2(text.contains(QStringLiteral("корпус.ini")) && text.contains(why), qPrintable(text));
    QCOMPARE(d.modals.boxes.first().icon, int(QMessageBox::Critical));
    // A refused building neither logs nor sends anything.
    QVERIFY(d.logsince(from).isEmpty());
    QVERIFY(d.unit->received().empty());
}

void TestSiteDialog::stopMidUpload_data()
{
    QTest::addColumn<bool>("close"); // the window's close, or Esc on the dialog
    QTest::newRow("Esc") << false;
    QTest::newRow("the window closed") << true;
}

// The request is heard between two blocks: the unit stops there, no "Z" follows (the unit may
// take it as sound), and nothing is recorded.  Esc leaves the dialog open; the window's close
// takes the dialog with it and then closes the window as any close does.
void TestSiteDialog::stopMidUpload()
{
    QFETCH(bool, close);
    sim::Config c;
    // With blockWorkMs at 2 and 200-block messages, the stop at 20 blocks must land while the
    // first message is still being sent, as the stored-size check below requires.
    c.blockWorkMs = 2;
    CHECKED(Desk d(c));
    d.writebuilding(Units, 200);
    fixture::choosePort(*d.form, Com);
    const int from = d.loglength();
    bool shown = false;
    QString status;
    const bool opened = d.withdialog(d.building, [&](SiteForm& f) {
        CHECKED(selectrow(f, 0));
        duringupload(d, 20, [&] {
            if (close)
                d.form->close();
            else
                QTest::keyClick(&f, Qt::Key_Escape);
        });
        d.click(button(f, "Commission"));
        // click returns when the routine has ended; when the window closed, the dialog went with
        // it, so nothing more is checked inside.
        shown = f.isVisible();
        status = statusline(f);
        if (!shown)
            return;
        QCOMPARE(state(f, 0), NotDone);
        QVERIFY(button(f, "Commission")->isEnabled());
        QVERIFY(button(f, "CloseSite")->isEnabled());
    });
    QVERIFY(opened);
    if (QTest::currentTestFailed())
        return;
    const QString outcome = QStringLiteral("Блок 1: остановлен на шаге \"запись звука\": запись звука прервана");
    QCOMPARE(shown, !close);
    QCOMPARE(status, outcome);
    if (close)
        QTRY_VERIFY(!d.form->isVisible());

    const QStringList log = fixture::untimed(fixture::linesFrom(*d.form, from));
    // The stop line differs with how it was asked for; everything after it must match exactly.
    const qsizetype stop = log.indexOf(close ? QStringLiteral(" Запись прервана: программа закрывается")
                                             : QStringLiteral(" Запись прервана оператором"));
    QVERIFY(stop >= 0);
    QStringList after{QStringLiteral(" Связь с устройством прервана, переподключите блок"), QLatin1Char(' ') + outcome};
    if (close)
        after << QStringLiteral(" Выход...") << QStringLiteral("-----------------------\n");
    QCOMPARE(log.mid(stop + 1), after);
    // Sound 0 is ppk1: at least the 20 blocks before the stop, fewer than all 200, and only whole
    // 512-byte blocks.
    const int stored = int(d.unit->sound(0).size());
    QVERIFY2(stored >= 20 * 512 && stored < 200 * 512, qPrintable(QString::number(stored)));
    QCOMPARE(stored % 512, 0);
    QVERIFY(!QFileInfo::exists(d.unitfile(1)));
    QVERIFY(!link::connected());
    QVERIFY(!d.form->upload.running);
    // The progress bar is reset after the stop.
    QCOMPARE(d.form->ProgressBar1->value(), 0);
    if (close) {
        // Closing the window also closes the link and ends log.txt with the separator.
        QVERIFY(!link::isopen());
        QVERIFY(fixture::readFile(d.scratch.file(QStringLiteral("log.txt"))).contains("-----------------------\n"));
    } else {
        QVERIFY(d.form->Button1->isEnabled());
    }
}

// Esc while the unit's settings are being read: the routine hears it before its next step and
// ends the conversation there with "Z", having written nothing.
void TestSiteDialog::escapeBetweenSteps()
{
    CHECKED(Desk d);
    d.writebuilding();
    fixture::choosePort(*d.form, Com);
    d.unit->clearReceived();
    QStringList log;
    const bool opened = d.withdialog(d.building, [&](SiteForm& f) {
        CHECKED(selectrow(f, 0));
        // Local to the script and fired from the routine's own event loop; Esc is sent once the
        // status shows the settings read.
        QTimer esc;
        esc.setInterval(1);
        QObject::connect(&esc, &QTimer::timeout, [&] {
            if (statusline(f) != QStringLiteral("Блок 1: чтение настроек..."))
                return;
            esc.stop();
            QTest::keyClick(&f, Qt::Key_Escape);
        });
        esc.start();
        const int before = d.loglength();
        d.click(button(f, "Commission"));
        log = fixture::untimed(fixture::linesFrom(*d.form, before));
        QVERIFY(f.isVisible());
        QCOMPARE(state(f, 0), NotDone);
    });
    QVERIFY(opened);
    if (QTest::currentTestFailed())
        return;
    // Esc heard during the read stops the routine at the next step, the check, after the read's
    // closing lines.
    QCOMPARE(log.mid(log.size() - 2),
             (QStringList{QStringLiteral(" OK"), QStringLiteral(" Блок 1: остановлен на шаге \"проверка, что блок не "
                                                                 "выполнен ранее\": остановлено оператором")}));
    // The same bytes as an unconfirmed same-unit case: the conversation is ended and nothing
    // written.
    QCOMPARE(d.unit->received(), bytes("ZURZ"));
    QVERIFY(!link::connected());
    QVERIFY(!QFileInfo::exists(d.unitfile(1)));
}

// The dialogs are widgets, so a full QApplication is needed.
QTEST_MAIN(TestSiteDialog)
#include "test_sitedialog.moc"
