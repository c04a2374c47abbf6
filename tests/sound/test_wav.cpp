// Finding the sound data of a WAV file: the "data" chunk wherever it stands, and the files that
// cannot be sent.
#include "sound/facts.h"
#include "sound/wav.h"
#include "tests/support/wavfile.h"
#include "ui/codepage.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

using namespace wavfile;

// Registering wav::Problem as a metatype is what lets it serve as a QTest column type in
// refuses_data and blockCountLimit_data and be compared through QTEST.
Q_DECLARE_METATYPE(wav::Problem)

class TestWav : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs each *_data slot first to build a table of named rows, then runs the matching
    // slot once per row, where QFETCH and QTEST read that row's columns by name.
    void findsTheData_data();
    void findsTheData();
    void refuses_data();
    void refuses();
    void blockCountLimit_data();
    void blockCountLimit();
    void format_data();
    void format();
    void facts_data();
    void facts();
    void lineTime_data();
    void lineTime();
};

// Each row gives a well-formed file and the offset, length and block count that inspect must
// report; blocks are whole 512-byte units, so a partial tail is not counted.
void TestWav::findsTheData_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<quint32>("blocks");

    // 1 000 000 / 512 is 1953.125, and the fraction is dropped; offset 44 is the 12-byte RIFF
    // head, the 24-byte fmt chunk and the 8-byte data head.
    QTest::newRow("canonical, 1 000 000 bytes: 1953 blocks")
        << canonical(wavfile::sound(1000000)) << qint64(44) << quint32(1000000) << quint32(1953);
    // 300 bytes is less than one 512-byte block, so the sound is found but gives zero blocks.
    QTest::newRow("canonical, under one block")
        << canonical(wavfile::sound(300)) << qint64(44) << quint32(300) << quint32(0);
    QTest::newRow("canonical, no data at all") << canonical({}) << qint64(44) << quint32(0) << quint32(0);
    const QByteArray list = withlist(wavfile::sound(2048));
    // The LIST chunk makes the data start later, and since the data chunk is last, its sound
    // begins exactly 2048 bytes before the end.
    QTest::newRow("LIST chunk before the data")
        << list << qint64(list.size() - 2048) << quint32(2048) << quint32(4);
    // An odd chunk is followed by a pad byte that is not part of the next chunk's id.
    const QByteArray odd = riff(fmt() + chunk("junk", QByteArray(5, 'x')) + chunk("data", wavfile::sound(1024)));
    // 12 for the RIFF head, 24 for fmt, 8 for the junk head, 6 for its 5 bytes plus the pad, then
    // 8 for the data head gives 58.
    QTest::newRow("odd chunk with its pad byte") << odd << qint64(12 + 24 + 8 + 6 + 8)
                                                 << quint32(1024) << quint32(2);
    // The data chunk comes right after the 12-byte RIFF head, so its sound starts at 12 + 8 = 20.
    QTest::newRow("data before fmt")
        << riff(chunk("data", wavfile::sound(512)) + fmt()) << qint64(20) << quint32(512) << quint32(1);
    QByteArray zeroRiff = canonical(wavfile::sound(1024));
    // Bytes 4..7 hold the RIFF size; zeroing them shows that inspect does not rely on it to bound
    // its chunk walk.
    zeroRiff.replace(4, 4, le32(0));
    QTest::newRow("RIFF size left at zero") << zeroRiff << qint64(44) << quint32(1024) << quint32(2);
    // The stated length wins over what the file holds: 1100 bytes is taken, giving 1100 / 512 = 2
    // blocks, and the extra 500 bytes are ignored.
    QTest::newRow("more in the file than the chunk states")
        << canonical(wavfile::sound(1600), 1100) << qint64(44) << quint32(1100) << quint32(2);
    // An empty sound followed by a chunk, not by bare sound: a genuine file, nothing to send.
    QTest::newRow("stated 0, a LIST chunk after")
        << riff(fmt() + chunk("data", {}) + chunk("LIST", "INFO" + chunk("INAM", "x")))
        << qint64(44) << quint32(0) << quint32(0);
    // The trailing junk chunk has an odd length of 3 and no pad byte, yet a stated-zero data chunk
    // followed by a recognised chunk still counts as an empty, valid file.
    QTest::newRow("stated 0, a last chunk without its pad byte")
        << riff(fmt() + chunk("data", {})).append(QByteArray("junk") + le32(3) + "abc")
        << qint64(44) << quint32(0) << quint32(0);
}

void TestWav::findsTheData()
{
    QFETCH(QByteArray, file);
    // The QBuffer wraps the row's bytes directly, so inspect reads from memory through the same
    // QIODevice interface it uses for files.
    QBuffer b(&file);
    QVERIFY(b.open(QIODevice::ReadOnly));
    const wav::Sound s = wav::inspect(b);
    QCOMPARE(s.problem, wav::Problem::None);
    QTEST(s.offset, "offset");
    QTEST(s.length, "length");
    QTEST(s.blocks, "blocks");
    // The offset points at the sound itself, not at a chunk head.
    if (s.length > 0) {
        // Skipped when the length is zero, since there is then no sound to read at the offset.
        QVERIFY(b.seek(s.offset));
        QCOMPARE(b.read(16), wavfile::sound(16));
    }
}

// Each row is a file that inspect must reject, paired with the one Problem it should name.
void TestWav::refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<wav::Problem>("problem");

    // Too short or with the wrong magic is NotWave; a valid RIFF/WAVE head with no usable data
    // chunk is NoData.
    QTest::newRow("empty file") << QByteArray() << wav::Problem::NotWave;
    QTest::newRow("shorter than the RIFF head") << QByteArray("RIFF\0\0") << wav::Problem::NotWave;
    QByteArray rifx = canonical(wavfile::sound(1024));
    rifx.replace(0, 4, "RIFX");
    QTest::newRow("RIFX, not RIFF") << rifx << wav::Problem::NotWave;
    QByteArray avi = canonical(wavfile::sound(1024));
    avi.replace(8, 4, "AVI ");
    QTest::newRow("RIFF but not WAVE") << avi << wav::Problem::NotWave;
    QTest::newRow("raw sound, no header") << wavfile::sound(4096) << wav::Problem::NotWave;
    QTest::newRow("fmt only") << riff(fmt()) << wav::Problem::NoData;
    // The LIST chunk states 5000 bytes but holds 20, so the walk cannot step past it to reach any
    // data chunk.
    QTest::newRow("a chunk runs past the end")
        << riff(fmt() + chunk("LIST", QByteArray(20, 'x'), 5000)) << wav::Problem::NoData;
    // Only five bytes follow the fmt chunk: the id and one byte of the size, too few for a
    // complete 8-byte chunk head.
    QTest::newRow("data head cut short") << riff(fmt()) + "data\x10" << wav::Problem::NoData;
    QTest::newRow("less data than stated") << canonical(wavfile::sound(1024), 2048) << wav::Problem::ShortData;
    // A single missing byte is enough for ShortData, so the check is exact rather than rounded to
    // whole blocks.
    QTest::newRow("one byte less than stated") << canonical(wavfile::sound(1023), 1024) << wav::Problem::ShortData;
    // A file written as a stream states a length it never filled in: what it lacks is the
    // reason, not the count it would need.
    QTest::newRow("stated 2^31, holds 512: short, not too long")
        << canonical(wavfile::sound(512), 0x80000000LL) << wav::Problem::ShortData;
    // Either stated length would give far more than 65535 blocks, yet the shortfall has to be
    // reported rather than TooLong.
    QTest::newRow("stated 0xFFFFFFFF (streamed): short, not too long")
        << canonical(wavfile::sound(5000), 0xFFFFFFFFLL) << wav::Problem::ShortData;
    // A stated length of zero followed by bytes that do not form a recognised chunk is taken as
    // sound that was never counted, and is refused.
    QTest::newRow("stated 0, sound after (streamed)") << canonical(wavfile::sound(5000), 0) << wav::Problem::ZeroLength;
    QTest::newRow("stated 0, one byte after") << canonical(wavfile::sound(1), 0) << wav::Problem::ZeroLength;
    QTest::newRow("stated 0, bytes that are no chunk after")
        << canonical(QByteArray("\x01\x02\x03\x04\x00\x00\x00\x00", 8), 0) << wav::Problem::ZeroLength;
}

void TestWav::refuses()
{
    QFETCH(QByteArray, file);
    QBuffer b(&file);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QTEST(wav::inspect(b).problem, "problem");
}

// The limit falls between 65535 and 65536 whole blocks of 512 bytes.
void TestWav::blockCountLimit_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<wav::Problem>("problem");
    QTest::newRow("65535 blocks") << quint32(65535 * 512) << wav::Problem::None;
    // 65535 × 512 + 511 is 33 554 431 bytes; the partial block is not counted, so this is still
    // 65535 blocks and is accepted.
    QTest::newRow("65535 blocks and a partial one") << quint32(65535 * 512 + 511) << wav::Problem::None;
    // 65536 × 512 = 33 554 432 bytes is the smallest length that is refused.
    QTest::newRow("65536 blocks") << quint32(65536 * 512) << wav::Problem::TooLong;
}

void TestWav::blockCountLimit()
{
    QFETCH(quint32, length);
    // A real file of that size (sparse), so that only the count can refuse it.
    QTemporaryFile f;
    QVERIFY(f.open());
    // Only the 44-byte header is written, stating the full length; the resize then pads the file
    // with zeros so that its size matches what the header states.
    f.write(canonical({}, length));
    QVERIFY(f.resize(44 + qint64(length)));
    QVERIFY(f.seek(0));
    const wav::Sound s = wav::inspect(f);
    QTEST(s.problem, "problem");
    // The block count is reported even when the file is refused as TooLong.
    QCOMPARE(s.blocks, length / 512);
}

// A "fmt " chunk of the given fields; extensible headers carry 22 more bytes with the sub-format.
QByteArray fmtof(quint16 code, quint16 channels, quint32 rate, quint16 bits, int sub = -1)
{
    // The block alignment is the bytes in one frame, e.g. 2 channels of 32 bits give 8, and 44100
    // × 8 = 352800 is the byte rate.
    const quint16 align = quint16(channels * bits / 8);
    QByteArray f = QByteArray(2, '\0') + QByteArray(2, '\0') + le32(rate) + le32(rate * align)
        + QByteArray(2, '\0') + QByteArray(2, '\0');
    // The 16-byte body holds the code at 0, channels at 2, rate at 4, byte rate at 8, alignment at
    // 12 and bits at 14, all little-endian.
    qToLittleEndian(code, f.data());
    qToLittleEndian(channels, f.data() + 2);
    qToLittleEndian(align, f.data() + 12);
    qToLittleEndian(bits, f.data() + 14);
    if (sub >= 0) {
        // The extension is 24 bytes: a 2-byte size field holding 22, then 22 bytes, with the
        // sub-format code at offset 8; everything else is left as zeros.
        QByteArray ext(24, '\0');
        qToLittleEndian(quint16(22), ext.data());
        qToLittleEndian(quint16(sub), ext.data() + 8);
        f += ext;
    }
    return chunk("fmt ", f);
}

void TestWav::format_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");

    const QByteArray data = chunk("data", wavfile::sound(1024));
    QTest::newRow("PCM, mono, 8 kHz, 8 bits") << riff(fmt() + data) << true << 1 << 1 << 8000 << 8;
    QTest::newRow("float, stereo, 44.1 kHz, 32 bits")
        << riff(fmtof(3, 2, 44100, 32) + data) << true << 3 << 2 << 44100 << 32;
    // For an extensible header the reported code is the sub-format's, here 1, and not 0xFFFE.
    QTest::newRow("extensible holding PCM, 24 bits")
        << riff(fmtof(0xFFFE, 2, 48000, 24, 1) + data) << true << 1 << 2 << 48000 << 24;
    QTest::newRow("extensible holding float")
        << riff(fmtof(0xFFFE, 1, 48000, 32, 3) + data) << true << 3 << 1 << 48000 << 32;
    QTest::newRow("fmt after the data") << riff(data + fmtof(1, 1, 22050, 16)) << true << 1 << 1 << 22050 << 16;
    // Without a usable fmt chunk the format is marked unknown and every field stays zero, while
    // the data is still found.
    QTest::newRow("no fmt chunk") << riff(data) << false << 0 << 0 << 0 << 0;
    // An 8-byte fmt body is shorter than the 16 bytes the fields need, so it is treated as
    // unknown.
    QTest::newRow("fmt of 8 bytes") << riff(chunk("fmt ", QByteArray(8, '\1')) + data) << false << 0 << 0 << 0 << 0;
}

void TestWav::format()
{
    QFETCH(QByteArray, file);
    QBuffer b(&file);
    QVERIFY(b.open(QIODevice::ReadOnly));
    const wav::Sound s = wav::inspect(b);
    QCOMPARE(s.problem, wav::Problem::None);
    // Every row carries 1024 bytes of sound, which is two whole blocks.
    QCOMPARE(s.blocks, quint32(2));
    QTEST(s.format.known, "known");
    QTEST(int(s.format.code), "code");
    QTEST(int(s.format.channels), "channels");
    QTEST(int(s.format.rate), "rate");
    QTEST(int(s.format.bits), "bits");
}

// The expected lines are the exact Russian text with decimal commas; durations of a minute or more
// add a minutes:seconds form.
void TestWav::facts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");
    const QString line = QStringLiteral("  время записи на линии 115200 бод: ");
    // 1 000 000 bytes at 8000 bytes a second; 1953 blocks of 514 bytes on the line.
    QTest::newRow("PCM") << canonical(wavfile::sound(1000000))
                         << QStringList{"  формат: PCM", "  частота дискретизации: 8000 Гц",
                                        "  разрядность: 8 бит", "  каналов: 1",
                                        "  длительность: 125,000 с (2:05)", "  блоков: 1953",
                                        line + "87,1 с (1:27)"};
    // 352 808 bytes at 352 800 bytes a second is 1.00002 s, shown as 1,000; 352 808 / 512 gives
    // 689 blocks, and 689 × 5140 / 115200 is 30.7 s.
    QTest::newRow("not PCM") << riff(fmtof(3, 2, 44100, 32) + chunk("data", wavfile::sound(352800 + 8)))
                             << QStringList{"  формат: код 3 (не PCM)", "  частота дискретизации: 44100 Гц",
                                            "  разрядность: 32 бит", "  каналов: 2",
                                            "  длительность: 1,000 с", "  блоков: 689",
                                            line + "30,7 с"};
    // The duration needs the byte rate, so it is unknown here, but the line time depends only on
    // the 2 blocks: 2 × 5140 / 115200 is 0.089 s, shown as 0,1.
    QTest::newRow("no fmt chunk") << riff(chunk("data", wavfile::sound(1024)))
                                  << QStringList{"  формат: неизвестно", "  частота дискретизации: неизвестно",
                                                 "  разрядность: неизвестно", "  каналов: неизвестно",
                                                 "  длительность: неизвестно", "  блоков: 2", line + "0,1 с"};
    // 300 / 8000 is 0.0375 s, shown as 0,038; with no whole block, the block line gains a note and
    // the line time is zero.
    QTest::newRow("under one block") << canonical(wavfile::sound(300))
                                     << QStringList{"  формат: PCM", "  частота дискретизации: 8000 Гц",
                                                    "  разрядность: 8 бит", "  каналов: 1",
                                                    "  длительность: 0,038 с",
                                                    "  блоков: 0 (звука меньше блока: в блок он не попадёт)",
                                                    line + "0,0 с"};
}

void TestWav::facts()
{
    QFETCH(QByteArray, file);
    QBuffer b(&file);
    QVERIFY(b.open(QIODevice::ReadOnly));
    const QStringList lines = sound::factlines(wav::inspect(b));
    QTEST(lines, "lines");
    // Every text can be written in the log's code page: no sign outside Windows-1251.
    for (const QString& l : lines)
        for (QChar c : l) {
            // tobyte reports through its return value whether the character has a byte in the code
            // page, and the failing line is printed with the failure.
            unsigned char b = 0;
            QVERIFY2(codepage::tobyte(c.unicode(), &b), qPrintable(l));
        }
}

void TestWav::lineTime_data()
{
    QTest::addColumn<quint32>("blocks");
    QTest::addColumn<qint64>("ms");
    // A block and its acknowledgement: 514 bytes of 10 bits at 115200 baud, 44.6 ms.
    QTest::newRow("none") << quint32(0) << qint64(0);
    // 5140 / 115200 s is 44.6 ms, and the expected 45 shows rounding to the nearest millisecond
    // rather than truncation.
    QTest::newRow("one") << quint32(1) << qint64(45);
    QTest::newRow("1953") << quint32(1953) << qint64(87139);
    // 65535 × 5140 / 115200 s is 2924.044 s, the line time of the largest file that is accepted.
    QTest::newRow("65535") << quint32(65535) << qint64(2924044);
}

void TestWav::lineTime()
{
    QFETCH(quint32, blocks);
    QTEST(sound::linetimems(blocks), "ms");
}

// QTEST_GUILESS_MAIN runs the test class under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestWav)
#include "test_wav.moc"
