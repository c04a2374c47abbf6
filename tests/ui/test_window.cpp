// The window and the life of "log.txt" across runs: created, restored, extended and saved in
// the encoding it was found in, and never destroyed when it cannot be read or written.
#include "link/channel.h"
#include "tests/support/fixture.h"
#include "ui/applicationform.h"
#include "ui/timefmt.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTest>

#include <stdexcept>

using namespace fixture;

namespace {
// The separator is logged with its own line feed, so in the file it is followed by CR LF and reads
// "-----------------------\n\r\n"; a later run that splits that file at line breaks sees the
// dashes, then one empty line.
const QString Separator = QStringLiteral("-----------------------\n");
// Expected texts of logged lines after untimed(), each keeping the space that followed its time
// stamp.
const QString Entered = QString::fromUtf8(" Выполнен Вход");
const QString Leaving = QString::fromUtf8(" Выход...");
const QString Ports = QString::fromUtf8(" Доступные порты:");
const QString NoPorts = QString::fromUtf8("\t Доступных COM-портов нет");

// Encodes in windows-1251, the encoding expected both for a new log and for a found log that
// starts with no byte-order mark.
QByteArray cp1251(const QString& s)
{
    QStringEncoder e("windows-1251");
    return e.encode(s);
}

// One whole run of the tool in the current folder: start, then close.
QStringList run()
{
    TForm1 form;
    form.show();
    // close() returns false when the exit sequence could not save the log and the window stays
    // open; the run still returns its lines so the caller can compare them.
    if (!form.close())
        qWarning("the close was abandoned");
    return lines(form);
}
} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // Closes every link channel so that no test starts with a port left open by the one before it.
    void init() { link::closeall(); }

    void firstRunCreatesTheLog()
    {
        // The scratch folder is current for the test, so "log.txt" below is the test's own and
        // scratch.file() gives its full path.
        Scratch scratch;
        Modals modals;
        QStringList shown;
        {
            TForm1 form;
            // Read before show(): the constructor alone has already logged the date line, the
            // entry, the port heading and the no-ports line, which is four lines.
            shown = lines(form);
            // Created empty, then each line added to it as it was logged.
            QCOMPARE(readFile(QStringLiteral("log.txt")), cp1251(shown.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
            QCOMPARE(shown.size(), 4);
            QCOMPARE(shown[0], dateline(QDate::currentDate()));
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$")).match(shown[0]).hasMatch());
            QCOMPARE(untimed(shown.mid(1)), (QStringList{Entered, Ports, NoPorts}));
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d ")).match(shown[1]).hasMatch());
            // Closing appends " Выход..." and the separator; shown is re-read so that mid(4) gives
            // just those two exit lines.
            form.show();
            QVERIFY(form.close());
            shown = lines(form);
        }
        QCOMPARE(untimed(shown.mid(4)), (QStringList{Leaving, Separator}));
        // In the 8-bit code page, every line ended by CR LF, the separator's own LF before it.
        QCOMPARE(readFile(QStringLiteral("log.txt")), cp1251(shown.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        // A clean first run raises no message box at all.
        QVERIFY(modals.boxes.isEmpty());
    }

    void secondRunFollowsTheFirst()
    {
        Scratch scratch;
        Modals modals;
        // Each run() is one whole start and close, so the second run loads the log the first run
        // saved.
        const QStringList first = run();
        const QStringList second = run();
        // The separator's line feed becomes a line of its own: one empty line, then the date.
        QStringList expected = first;
        // First run: date, entry, ports, no ports, leaving, separator, which is 6 lines. Reloaded,
        // the last one becomes the bare dashes plus an empty line, giving 7, so the second run's
        // date is at index 7 and its entry at 8.
        expected.last() = QStringLiteral("-----------------------");
        expected << QString();
        QCOMPARE(second.mid(0, expected.size()), expected);
        QCOMPARE(second.at(expected.size()), dateline(QDate::currentDate()));
        QCOMPARE(untimed(second.mid(expected.size() + 1, 1)), QStringList{Entered});
    }

    void encodingIsKept_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QString>("codec");
        // The well-known byte-order marks of UTF-8, UTF-16LE and UTF-16BE; the row with no mark
        // expects windows-1251.
        QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF") << "UTF-8";
        QTest::newRow("utf-16le") << QByteArray("\xFF\xFE") << "UTF-16LE";
        QTest::newRow("utf-16be") << QByteArray("\xFE\xFF") << "UTF-16BE";
        QTest::newRow("no mark") << QByteArray() << "windows-1251";
    }
    void encodingIsKept()
    {
        QFETCH(QByteArray, mark);
        QFETCH(QString, codec);
        Scratch scratch;
        Modals modals;
        const QString old = QString::fromUtf8("старая запись\r\nвторая");
        // The encoder is built without the WriteBom flag and so writes no mark, which is why the
        // mark is prepended by hand.
        QStringEncoder enc(codec.toLatin1().constData());
        writeFile(QStringLiteral("log.txt"), mark + QByteArray(enc.encode(old)));
        const QStringList shown = run();
        QCOMPARE(shown.mid(0, 2), (QStringList{QString::fromUtf8("старая запись"), QString::fromUtf8("вторая")}));
        QStringEncoder enc2(codec.toLatin1().constData());
        // The saved file must keep the same mark and encoding, with every shown line ended by CR
        // LF, the old ones included.
        QCOMPARE(readFile(QStringLiteral("log.txt")),
                 mark + QByteArray(enc2.encode(shown.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))));
    }

    void bareLineFeedsComeBackAsCrLf()
    {
        Scratch scratch;
        Modals modals;
        // A lone LF and a lone CR each count as a line break on reading, and both come back as CR
        // LF on saving.
        writeFile(QStringLiteral("log.txt"), "one\ntwo\rthree\n");
        const QStringList shown = run();
        QCOMPARE(shown.mid(0, 3), (QStringList{"one", "two", "three"}));
        QVERIFY(readFile(QStringLiteral("log.txt")).startsWith("one\r\ntwo\r\nthree\r\n"));
    }

    void unreadableLogIsNotReplaced()
    {
        Scratch scratch;
        Modals modals;
        // A folder where the file should be: no one, root included, can read it as a file.
        QVERIFY(QDir().mkdir(QStringLiteral("log.txt")));
        // A file inside the folder, so the end of the test can show the folder survived with its
        // contents.
        writeFile(QStringLiteral("log.txt/keep"), "history");
        {
            TForm1 form;
            // The failure is reported once, as a critical box titled with apptitle(), while the
            // form is still being constructed.
            QCOMPARE(modals.boxes.size(), 1);
            QCOMPARE(modals.boxes[0].title, QStringLiteral("Test_window"));
            QCOMPARE(modals.boxes[0].icon, int(QMessageBox::Critical));
            // The box names the file by its full native path.
            QVERIFY2(modals.boxes[0].text.startsWith(QStringLiteral("Cannot open file \"%1\".")
                                                      .arg(QDir::toNativeSeparators(scratch.file("log.txt")))),
                     qPrintable(modals.boxes[0].text));
            // The rest of the start-up did not run.
            QCOMPARE(form.Memo1->count(), 0);
            form.show();
            QVERIFY(form.close());
            // Closing adds a second box saying the log was left unchanged, and the close is not
            // refused.
            QCOMPARE(modals.boxes.size(), 2);
            QVERIFY(modals.boxes[1].text.contains(QString::fromUtf8("без изменений")));
        }
        QCOMPARE(readFile(QStringLiteral("log.txt/keep")), QByteArray("history"));
    }

    void unwritableFolder()
    {
        Scratch scratch;
        Modals modals;
        // A working folder that has gone: nothing can be created in it, not even by root.
        QVERIFY(QDir().mkdir(QStringLiteral("gone")));
        // Enters the folder and then removes it from its parent, so the current folder no longer
        // exists.
        QDir::setCurrent(scratch.file(QStringLiteral("gone")));
        QVERIFY(QDir(scratch.path()).rmdir(QStringLiteral("gone")));
        {
            TForm1 form;
            QCOMPARE(modals.boxes.size(), 1);
            QVERIFY2(modals.boxes[0].text.startsWith(QStringLiteral("Cannot create file")),
                     qPrintable(modals.boxes[0].text));
            QCOMPARE(form.Memo1->count(), 0);
            form.show();
            // The close is not held up for ever by a log that can never be written.
            QVERIFY(form.close());
        }
        // Makes the scratch folder current again before Scratch goes out of scope.
        QDir::setCurrent(scratch.path());
    }

    void failedSaveKeepsTheWindowAndTheHistory()
    {
        Scratch scratch;
        Modals modals;
        writeFile(QStringLiteral("log.txt"), "history\r\n");
        TForm1 form;
        form.show();
        // The file turns into something that cannot be replaced while the tool runs.
        QVERIFY(QFile::remove(QStringLiteral("log.txt")));
        QVERIFY(QDir().mkdir(QStringLiteral("log.txt")));
        writeFile(QStringLiteral("log.txt/inside"), "x");
        // The refused close keeps the window open and visible, and reports the failure in exactly
        // one box.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(modals.boxes.size(), 1);
        QVERIFY2(modals.boxes[0].text.startsWith(QStringLiteral("Cannot create file")), qPrintable(modals.boxes[0].text));
        QCOMPARE(readFile(QStringLiteral("log.txt/inside")), QByteArray("x"));
        // Mended and closed again: the whole exit sequence runs again.
        QVERIFY(QDir(QStringLiteral("log.txt")).removeRecursively());
        QVERIFY(form.close());
        // Latin-1 is enough here because the history line is plain ASCII.
        const QString saved = QString::fromLatin1(readFile(QStringLiteral("log.txt")));
        QVERIFY(saved.startsWith(QStringLiteral("history\r\n")));
        // " Выход..." is logged once for each close attempt, the failed one and the successful
        // one.
        QCOMPARE(untimed(lines(form)).count(Leaving), 2);
        // No temporary file is left behind.
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{"log.txt"});
    }

    void windowAsDesigned()
    {
        Scratch scratch;
        Modals modals;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Вирелан 2 V2.0"));
        // A fixed size: equal minimum and maximum, together with no maximize button, mean the
        // window cannot be resized.
        QCOMPARE(form.size(), QSize(728, 483));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        // Holds only when the frame's top-left corner is at the screen origin.
        QCOMPARE(form.geometry().topLeft(), QPoint(0, 0) + (form.geometry().topLeft() - form.frameGeometry().topLeft()));
        QCOMPARE(apptitle(), QStringLiteral("Test_window"));

        struct Frame { QFrame* f; QRect r; QLabel* title; QString text; QPoint at; };
        // Each group frame, with its geometry, its title label, the title's text and the title's
        // position.
        const Frame frames[] = {
            {form.Bevel1, {8, 5, 136, 351}, form.Label1, "Выбор COM-порта", {26, 10}},
            {form.Bevel2, {152, 5, 424, 20}, form.Label5, "Параметры контроля", {307, 8}},
            {form.Bevel3, {152, 25, 144, 115}, form.Label17, "Табло", {152, 30}},
            {form.Bevel4, {296, 25, 136, 210}, form.Label8, "Оповещения", {293, 30}},
            {form.Bevel5, {432, 25, 144, 155}, form.Label16, "Входов управления", {435, 30}},
            {form.Bevel6, {584, 5, 136, 175}, form.Label15, "Сеть ВИРЕЛАН2", {584, 10}},
            {form.Bevel7, {152, 148, 136, 135}, form.Label20, "Установки Табло", {152, 153}},
            {form.Bevel8, {154, 289, 136, 65}, form.Label2, "Версия ПО Блока:", {152, 296}},
            {form.Bevel9, {296, 243, 136, 113}, form.Label18, "Разрешение контроля", {297, 249}},
            {form.Bevel10, {440, 186, 136, 170}, form.Label19, "Реле \"РАБОТА\"", {440, 196}},
            {form.Bevel11, {584, 186, 136, 170}, form.Label21, "Звуковые сообщения", {584, 191}},
        };
        for (const Frame& f : frames) {
            QCOMPARE(f.f->geometry(), f.r);
            QCOMPARE(f.title->text(), QString::fromUtf8(f.text.toUtf8()));
            QCOMPARE(f.title->pos(), f.at);
            // Every group title is bold but the port list's.
            QCOMPARE(f.title->font().bold(), f.title != form.Label1);
        }
        QCOMPARE(form.Memo1->geometry(), QRect(8, 356, 712, 119));
        QVERIFY(form.Memo1->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
        QVERIFY(form.Memo1->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff);
        // Saved the same way as the pictures test, into $V2_PNG_DIR or else the scratch folder.
        const QString pngs = qEnvironmentVariable("V2_PNG_DIR", scratch.path());
        QDir().mkpath(pngs);
        form.grab().save(pngs + QStringLiteral("/window-startup.png"));
    }

    void activationShowsTheLastLine()
    {
        Scratch scratch;
        Modals modals;
        QByteArray many;
        for (int i = 0; i < 500; ++i)
            many += "line " + QByteArray::number(i) + "\r\n";
        writeFile(QStringLiteral("log.txt"), many);
        // Zeroed so that the check at the end shows activation set it to 30000.
        hinthidepause = 0;
        TForm1 form;
        // Counted before show(), so the check after activation proves activation logged nothing.
        const qsizetype n = form.Memo1->count();
        const QByteArray file = readFile(QStringLiteral("log.txt"));
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.Memo1->count(), n); // the content is unchanged
        QCOMPARE(readFile(QStringLiteral("log.txt")), file); // and nothing reached the file
        QCOMPARE(form.Memo1->verticalScrollBar()->value(), form.Memo1->verticalScrollBar()->maximum());
        // With 500 lines loaded, the top visible line must be past 490 once the list is scrolled
        // to its end.
        QVERIFY(form.Memo1->topline() > 490);
        QCOMPARE(hinthidepause, 30000);
    }

    void errorInAHandlerIsShownAndTheLoopGoesOn()
    {
        Scratch scratch;
        Modals modals;
        TForm1 form;
        bool after = false;
        // A throw from a queued slot: Application must show its message in a box titled apptitle()
        // and keep the event loop running.
        QTimer::singleShot(0, &form, [] { throw std::runtime_error("'x' is not a valid integer value."); });
        // Fires only if the loop survived the exception, 30 ms later.
        QTimer::singleShot(30, &form, [&] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].text, QStringLiteral("'x' is not a valid integer value."));
        QCOMPARE(modals.boxes[0].title, apptitle());
    }
};

int main(int argc, char** argv)
{
    // Application, not a plain QApplication, because its handling of exceptions from handlers is
    // what errorInAHandlerIsShownAndTheLoopGoesOn checks.
    Application app(argc, argv);
    TestWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_window.moc"
