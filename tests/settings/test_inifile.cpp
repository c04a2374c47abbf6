// Settings files as lines: what each line is, which key stands twice and where, a section
// written back among lines kept byte for byte, and the values as QSettings reads them in the
// order of the lines.
#include "settings/inifile.h"

#include <QDir>
#include <QTimeZone>
#include <QtTest>

namespace {

// Each line as a letter (B blank, C comment, H header, E entry, + continued, ? stray) with its
// name after a colon where it has one.
QString shape(const ini::Text& text)
{
    QStringList out;
    for (const ini::Line& l : text.lines()) {
        QString s = QString(QLatin1String("BCHE+?").at(int(l.kind)));
        if (!l.name.isEmpty())
            s += QLatin1Char(':') + QString::fromUtf8(l.name);
        out.append(s);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void twins();
    void replaced_data();
    void replaced();
    void values();
    void texts();
};

void TestIniFile::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shape");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("each kind") << QByteArray("[settings]\n address = 1 \n; c\n\n# h\naddress 5\n")
                               << "H:settings E:address C B C ?";
    QTest::newRow("mark and CR LF") << QByteArray("\xEF\xBB\xBF[sounds]\r\nppk1_size=1\r\n")
                                    << "H:sounds E:ppk1_size";
    // A backslash at a line's end carries the value on, whatever the next line looks like; a
    // CR alone does not end a line.
    QTest::newRow("continued") << QByteArray("a=1\\\n[x]\n; c\\\nb=2\rc=3") << "E:a + C +";
    QTest::newRow("header up to its bracket") << QByteArray("[unit] ; note\n[sounds\n")
                                              << "H:unit H:sounds";
}

void TestIniFile::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shape);
    const ini::Text text(bytes);
    QCOMPARE(::shape(text), shape);
    // Every byte stays with its line, each line numbered from 1.
    QByteArray again;
    for (int i = 0; i < text.lines().size(); ++i) {
        QCOMPARE(text.lines()[i].number, i + 1);
        again += text.lines()[i].bytes;
    }
    QCOMPARE(again, bytes);
}

void TestIniFile::twins()
{
    // The same key under another section is another key; under a second [settings] it is the
    // same one again.
    const ini::Text text("[settings]\na=1\n[unit]\na=2\n[settings]\nb = x\na=4\n");
    const QList<ini::Line>& l = text.lines();
    QCOMPARE(l[1].twin, 0);
    QCOMPARE(l[3].twin, 0);
    QCOMPARE(l[6].twin, 2);
    QCOMPARE(l[6].number, 7);
    QCOMPARE(l[5].value, QByteArray("x"));
}

void TestIniFile::replaced_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray comment = "; s";
    QTest::newRow("none yet: added below a blank line")
        << QByteArray("[settings]\na=1") << QByteArray("[settings]\na=1\n\n; s\n[sounds]\nnew=1\n");
    QTest::newRow("none, empty file") << QByteArray() << QByteArray("; s\n[sounds]\nnew=1\n");
    QTest::newRow("first one replaced, a later one taken out, the rest as it was")
        << QByteArray("[sounds] ; kept\r\nold=1\r\n\r\n; next\r\n[unit]\r\nport=COM1\r\n[sounds]\r\nold=2\r\n")
        << QByteArray("[sounds] ; kept\r\nnew=1\r\n\r\n; next\r\n[unit]\r\nport=COM1\r\n");
}

void TestIniFile::replaced()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const ini::Text text(before);
    QCOMPARE(text.replaced("sounds", "; s", "new=1" + text.eol()), after);
}

void TestIniFile::values()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.ini"));
    const QByteArray bytes = "[unit]\nport=\"COM3, 4\"\ntype=a,b\nfirmware=5\\\n.14\nsub/key=1\n";
    const ini::Text text(bytes);
    const ini::Values values(path, bytes);
    // QSettings' quotes, lists and continued lines; the order the lines give; a key of a group
    // below the section is not the section's.
    const QList<std::pair<QString, QString>> unit = {
        {"port", "COM3, 4"}, {"type", "a,b"}, {"firmware", "5.14"}};
    QCOMPARE(values.section(text, QStringLiteral("unit")), unit);
    QCOMPARE(values.keys().size(), 4);
    QCOMPARE(values.value(QStringLiteral("unit/sub/key")), QStringLiteral("1"));

    try {
        ini::Values(path, "[unclosed\na=1\n");
        QFAIL("an unclosed section was read");
    } catch (const v2::Error& e) {
        QCOMPARE(e.message(), ini::aboutfile(path, QStringLiteral(" не читается как файл настроек INI.")));
        QCOMPARE(int(e.kind()), int(v2::Kind::Input));
    }
}

void TestIniFile::texts()
{
    const QString path = QStringLiteral("папка/unit 1.ini");
    QCOMPARE(ini::aboutfile(path, QStringLiteral(" не найден.")),
             QStringLiteral("Файл \"") + QDir::toNativeSeparators(path) + QStringLiteral("\" не найден."));
    const QDateTime t(QDate(2026, 12, 10), QTime(16, 5, 9, 42), QTimeZone(3 * 3600));
    QCOMPARE(ini::isotime(t), QStringLiteral("2026-12-10T16:05:09+03:00"));
    QCOMPARE(ini::isotime(t, true), QStringLiteral("2026-12-10T16:05:09.042+03:00"));
    QCOMPARE(ini::isotime(QDateTime()), QString());
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
