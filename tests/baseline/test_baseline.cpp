// What the tool writes, kept byte for byte: the settings files, the report's text, pages and
// fonts, the activity log, and every text and exit status of the command line, for one fixed
// session with the window and one with the command line against simulated units.  The kept
// copies in tests/data/baseline were made by this test from a build whose output the field
// already knows; any change to them is a change an engineer would see.  Only what differs from
// run to run is masked: clock times, the scratch folder, the build folder and the
// pseudo-terminal's name.
//
// V2_BASELINE_WRITE=1 writes the copies instead of comparing (to review with git diff).
#include "tests/support/checked.h"
#include "tests/support/child.h"
#include "tests/support/fixture.h"
#include "tests/support/menudesk.h"
#include "tests/support/unitimages.h"
#include "tests/support/wavfile.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

using fixture::Run;

const QString SaveItem = QStringLiteral("Сохранить настройки в файл...");
const QString LoadItem = QStringLiteral("Загрузить настройки из файла...");
const QString CompareItem = QStringLiteral("Сравнить с файлом...");
const QString ReportItem = QStringLiteral("Сохранить отчёт...");

bool writing()
{
    return qEnvironmentVariableIntValue("V2_BASELINE_WRITE") == 1;
}

// The times, the scratch folder and the line's device, which differ from run to run.  The
// bytes are taken as Latin-1 so that a Windows-1251 log and UTF-8 files are masked alike.
QByteArray masked(const QByteArray& bytes, const QString& scratch)
{
    QString s = QString::fromLatin1(bytes);
    for (const QString& folder : {scratch, QDir::toNativeSeparators(scratch)})
        s.replace(QString::fromLatin1(folder.toUtf8()), QStringLiteral("<scratch>"));
    // The usage line names the program as it was started: where the build folder lies.
    s.replace(QString::fromLatin1(CLI_PATH), QStringLiteral("<cli>"));
    static const QRegularExpression iso(QStringLiteral(
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})?)"));
    static const QRegularExpression date(QStringLiteral(R"(\b\d{2}\.\d{2}\.\d{4}\b)"));
    static const QRegularExpression time(QStringLiteral(R"(\b\d{1,2}:\d{2}:\d{2}\b)"));
    static const QRegularExpression pts(QStringLiteral(R"(/dev/pts/\d+)"));
    s.replace(iso, QStringLiteral("<iso>"));
    s.replace(date, QStringLiteral("<date>"));
    s.replace(time, QStringLiteral("<time>"));
    s.replace(pts, QStringLiteral("<pts>"));
    return s.toLatin1();
}

// Compares with the kept copy, or writes it.  On a difference the new bytes are left beside
// the scratch folder's files for a look, and the first line that differs is named.
bool same(const QString& name, const QByteArray& now)
{
    const QString kept = QStringLiteral(V2_BASELINE_DIR "/") + name;
    if (writing()) {
        QFile f(kept);
        return f.open(QIODevice::WriteOnly) && f.write(now) == now.size();
    }
    const QByteArray before = fixture::readFile(kept);
    if (before == now)
        return true;
    QFile out(QDir::temp().filePath(QStringLiteral("baseline-") + name));
    if (out.open(QIODevice::WriteOnly))
        out.write(now);
    const QList<QByteArray> a = before.split('\n'), b = now.split('\n');
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray x = a.value(i), y = b.value(i);
        if (x != y) {
            qWarning("%s line %d: kept \"%s\", now \"%s\" (whole text in %s)", qPrintable(name), i + 1,
                     x.constData(), y.constData(), qPrintable(out.fileName()));
            break;
        }
    }
    return false;
}

Run program(const QString& path, const QStringList& args)
{
    return fixture::runchild(path, args);
}

// What a reader of the PDF is given: its text as pdftotext lays it out, its page count and the
// fonts it names (the subset's random tag cut off).
QByteArray pdfview(const QString& pdf)
{
    const Run text = program(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    const Run info = program(QStringLiteral("pdfinfo"), {pdf});
    const Run fonts = program(QStringLiteral("pdffonts"), {pdf});
    if (text.code != 0 || info.code != 0 || fonts.code != 0)
        return "poppler-utils could not read " + pdf.toUtf8();
    QByteArray v = "--- pages\n";
    for (const QByteArray& line : info.out.split('\n'))
        if (line.startsWith("Pages:") || line.startsWith("Page size:"))
            v += line.simplified() + '\n';
    v += "--- fonts\n";
    for (const QByteArray& line : fonts.out.split('\n').mid(2)) {
        QByteArray name = line.simplified();
        const int plus = name.indexOf('+');
        if (plus == 6)
            name = name.mid(plus + 1);
        // The name, its type, encoding, embedded and subset marks: not the object numbers.
        const QList<QByteArray> f = name.split(' ');
        if (f.size() >= 7)
            v += f.mid(0, f.size() - 2).join(' ') + '\n';
    }
    v += "--- text\n" + text.out;
    return v;
}

// A mono 8 kHz 8-bit sound of `n` samples, the same bytes every run.
QByteArray sound(int n, int seed)
{
    QByteArray data(n, '\0');
    for (int i = 0; i < n; ++i)
        data[i] = char((i * 7 + seed * 31) & 0xFF);
    return "RIFF" + wavfile::le32(quint32(4 + 8 + 16 + 8 + n + (n & 1))) + "WAVE" + wavfile::fmt()
           + wavfile::chunk("data", data);
}

} // namespace

class TestBaseline : public QObject {
    Q_OBJECT
private slots:
    void commandLine();
    void window();
};

// One engineer's work on the command line: two units read, written, given their sounds and a
// report, with the wrong calls along the way.
void TestBaseline::commandLine()
{
    fixture::Scratch scratch;
    auto unit3 = fixture::unitOn(3);
    sim::Config old;
    old.firmware = 41;
    old.minor = 7;
    old.deviceType = 2;
    auto unit4 = fixture::unitOn(4, old);
    unit4->setImage(fixture::unusual(unit4->image()));
    fixture::writeFile(scratch.file(QStringLiteral("a.wav")), sound(1500, 1));
    fixture::writeFile(scratch.file(QStringLiteral("b.wav")), sound(700, 2));
    fixture::writeFile(scratch.file(QStringLiteral("bad.wav")), "RIFF\x04\0\0\0WAVE");
    fixture::writeFile(scratch.file(QStringLiteral("change.ini")),
                       "[settings]\n; a partial file\naddress=12\nzone=$A\nrelay_siren=0\nvolume=3\n");
    fixture::writeFile(scratch.file(QStringLiteral("twice.ini")), "[settings]\naddress=2\naddress=3\n");

    const QList<QStringList> calls{
        {QStringLiteral("--help")},
        {QStringLiteral("--version")},
        {QStringLiteral("read"), QStringLiteral("--version")},
        {QStringLiteral("read"), QStringLiteral("--help")},
        {QStringLiteral("write"), QStringLiteral("--help")},
        {QStringLiteral("factory"), QStringLiteral("--help")},
        {QStringLiteral("upload"), QStringLiteral("--help")},
        {QStringLiteral("siren"), QStringLiteral("--help")},
        {QStringLiteral("info"), QStringLiteral("--help")},
        {QStringLiteral("watch"), QStringLiteral("--help")},
        {QStringLiteral("diff"), QStringLiteral("--help")},
        {QStringLiteral("report"), QStringLiteral("--help")},
        {QStringLiteral("ports"), QStringLiteral("--help")},
        {},
        {QStringLiteral("nosuch")},
        {QStringLiteral("read")},
        {QStringLiteral("read"), QStringLiteral("COM3"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("read"), QStringLiteral("COM9")},
        {QStringLiteral("read"), QStringLiteral("COM3"), QStringLiteral("read3.ini")},
        {QStringLiteral("read"), QStringLiteral("COM4"), QStringLiteral("read4.ini"), QStringLiteral("--no-readings")},
        {QStringLiteral("read"), QStringLiteral("COM3")},
        {QStringLiteral("write"), QStringLiteral("COM3"), QStringLiteral("change.ini"), QStringLiteral("--set"),
         QStringLiteral("volume=9")},
        {QStringLiteral("write"), QStringLiteral("COM3"), QStringLiteral("--set"), QStringLiteral("volume=99")},
        {QStringLiteral("write"), QStringLiteral("COM3"), QStringLiteral("--set"), QStringLiteral("nokey=1")},
        {QStringLiteral("write"), QStringLiteral("COM3"), QStringLiteral("twice.ini")},
        {QStringLiteral("write"), QStringLiteral("COM3"), QStringLiteral("missing.ini")},
        {QStringLiteral("diff"), QStringLiteral("COM3"), QStringLiteral("read3.ini")},
        {QStringLiteral("diff"), QStringLiteral("read3.ini"), QStringLiteral("read4.ini")},
        {QStringLiteral("diff"), QStringLiteral("read3.ini"), QStringLiteral("read3.ini")},
        {QStringLiteral("info"), QStringLiteral("a.wav"), QStringLiteral("b.wav")},
        {QStringLiteral("info"), QStringLiteral("a.wav"), QStringLiteral("bad.wav")},
        {QStringLiteral("upload"), QStringLiteral("COM3"), QStringLiteral("a.wav"), QStringLiteral("bad.wav")},
        {QStringLiteral("upload"), QStringLiteral("COM3"), QStringLiteral("a.wav"), QStringLiteral("b.wav"),
         QStringLiteral("--record"), QStringLiteral("read3.ini")},
        {QStringLiteral("siren"), QStringLiteral("COM3"), QStringLiteral("b.wav")},
        {QStringLiteral("siren"), QStringLiteral("COM4"), QStringLiteral("b.wav"), QStringLiteral("--record"),
         QStringLiteral("read4.ini")},
        {QStringLiteral("factory"), QStringLiteral("COM4")},
        {QStringLiteral("read"), QStringLiteral("COM3"), QStringLiteral("read3.ini")},
        {QStringLiteral("watch"), QStringLiteral("COM3"), QStringLiteral("--count"), QStringLiteral("2"),
         QStringLiteral("--interval"), QStringLiteral("100")},
        {QStringLiteral("report"), QStringLiteral("read3.ini"), QStringLiteral("read4.ini"), QStringLiteral("-o"),
         QStringLiteral("report.pdf"), QStringLiteral("--title"), QStringLiteral("Корпус 1")},
        {QStringLiteral("report"), QStringLiteral("read3.ini"), QStringLiteral("change.ini"), QStringLiteral("-o"),
         QStringLiteral("refused.pdf")},
    };
    QByteArray transcript;
    for (const QStringList& args : calls) {
        const Run r = program(QStringLiteral(CLI_PATH), args);
        transcript += "$ virelan2-cli " + args.join(QLatin1Char(' ')).toUtf8() + "\nexit "
                      + QByteArray::number(r.code) + "\n--- out\n" + r.out + "--- err\n" + r.err;
    }
    // The settings files the fuzzing starts from, each read as the command line reads a file:
    // what is taken from it, or why it is refused.
    const QDir corpus(QStringLiteral(V2_CORPUS_DIR));
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        const Run r = program(QStringLiteral(CLI_PATH), {QStringLiteral("diff"), corpus.filePath(name),
                                                        scratch.file(QStringLiteral("read3.ini"))});
        transcript += "$ virelan2-cli diff <corpus>/" + name.toUtf8() + " read3.ini\nexit "
                      + QByteArray::number(r.code) + "\n--- out\n" + r.out + "--- err\n"
                      + QByteArray(r.err).replace(corpus.path().toUtf8(), "<corpus>");
    }
    // The watch's time column and the names of the lines differ from run to run.
    static const QRegularExpression stamp(QStringLiteral(R"(\n\d{2}:\d{2}:\d{2}\.\d{3},)"));
    QString t = QString::fromLatin1(masked(transcript, scratch.path()));
    t.replace(stamp, QStringLiteral("\n<time>,"));
    QVERIFY(same(QStringLiteral("cli-transcript.txt"), t.toLatin1()));
    QVERIFY(same(QStringLiteral("cli-read3.ini"), masked(fixture::readFile(scratch.file(QStringLiteral("read3.ini"))), scratch.path())));
    QVERIFY(same(QStringLiteral("cli-read4.ini"), masked(fixture::readFile(scratch.file(QStringLiteral("read4.ini"))), scratch.path())));
    QVERIFY(QFile::exists(scratch.file(QStringLiteral("report.pdf"))));
    QVERIFY(!QFile::exists(scratch.file(QStringLiteral("refused.pdf"))));
    QVERIFY(same(QStringLiteral("cli-report.txt"), masked(pdfview(scratch.file(QStringLiteral("report.pdf"))), scratch.path())));
}

// One engineer's work in the window: connect, change, write, save, compare, load, a report and
// the two messages, then close; the log as it stands on the disk afterwards.
void TestBaseline::window()
{
    QByteArray saved, report, log, boxes;
    {
        CHECKED(fixture::MenuDesk d(5));
        const QString dir = d.scratch.path();
        CHECKED(fixture::connectWindow(*d.form, *d.unit, 5));
        d.form->Edit5->setText(QStringLiteral("$1F"));
        d.form->Edit6->setText(QStringLiteral("4"));
        d.form->CheckBox5->setChecked(true);
        d.form->TrackBar3->setValue(12);
        QTest::mouseClick(d.form->Button4, Qt::LeftButton); // "Запись"
        QTest::mouseClick(d.form->Button5, Qt::LeftButton); // "Читать"
        d.form->Edit7->setText(QStringLiteral("1a"));
        QTest::mouseClick(d.form->Button4, Qt::LeftButton); // refused: not a number
        QCOMPARE(d.modals.boxes.size(), 1);

        const QString win = d.scratch.file(QStringLiteral("win.ini"));
        d.modals.files = {win};
        d.rightclick(d.form->Label15, SaveItem); // refused: Edit7
        QTest::mouseClick(d.form->Button5, Qt::LeftButton);
        d.modals.files = {win};
        d.rightclick(d.form->Label15, SaveItem);
        saved = masked(fixture::readFile(win), dir);

        fixture::writeFile(d.scratch.file(QStringLiteral("base.ini")),
                           "[settings]\naddress=31\nzone=$9\nrelay_ppk1=0\nvolume=2\n");
        d.modals.files = {d.scratch.file(QStringLiteral("base.ini"))};
        d.rightclick(d.form->Bevel3, CompareItem);
        d.modals.files = {win};
        d.rightclick(d.form->Bevel3, CompareItem);
        fixture::writeFile(d.scratch.file(QStringLiteral("twice.ini")), "[settings]\naddress=2\naddress=3\n");
        d.modals.files = {d.scratch.file(QStringLiteral("twice.ini"))};
        d.rightclick(d.form->Bevel3, LoadItem);
        d.modals.files = {d.scratch.file(QStringLiteral("base.ini"))};
        d.rightclick(d.form->Bevel3, LoadItem);

        const QString pdf = d.scratch.file(QStringLiteral("report.pdf"));
        d.modals.files = {pdf};
        d.rightclick(d.form->Label15, ReportItem);
        QTRY_VERIFY(QFile::exists(pdf));
        report = masked(pdfview(pdf), dir);

        fixture::writeFile(d.scratch.file(QStringLiteral("a.wav")), sound(1500, 1));
        fixture::writeFile(d.scratch.file(QStringLiteral("b.wav")), sound(700, 2));
        d.modals.files = {d.scratch.file(QStringLiteral("a.wav")), d.scratch.file(QStringLiteral("b.wav"))};
        QTest::mouseClick(d.form->Button6, Qt::LeftButton); // "Запись ППК1 и ППК2"
        QTRY_VERIFY_WITH_TIMEOUT(!d.form->upload.running, 30000);

        QTest::mouseClick(d.form->Button3, Qt::LeftButton); // "Заводские настройки"
        QTest::mouseClick(d.form->Button4, Qt::LeftButton);
        QTest::mouseClick(d.form->Button1, Qt::LeftButton); // "Отключить"
        d.form->close();
        d.form.reset();
        log = masked(fixture::readFile(d.scratch.file(QStringLiteral("log.txt"))), dir);
        // The boxes the engineer was shown, which the log does not keep.
        for (const fixture::Modals::Box& b : d.modals.boxes)
            boxes += masked((b.title + QLatin1Char('\n') + b.text + QLatin1Char('\n')).toUtf8(), dir);
    }
    QVERIFY(same(QStringLiteral("window-saved.ini"), saved));
    QVERIFY(same(QStringLiteral("window-report.txt"), report));
    QVERIFY(same(QStringLiteral("window-log.txt"), log));
    QVERIFY(same(QStringLiteral("window-boxes.txt"), boxes));
}

QTEST_MAIN(TestBaseline)
#include "test_baseline.moc"
