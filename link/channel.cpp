#include "link/channel.h"
#include "link/adapter.h"
#include "link/portnames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>

namespace link {

std::uint8_t area[AreaSize] = {};

namespace {

int lastn = 0;

// A reply that outlasts its read is still coming when the next command is due.  A read that
// gave up in the middle of one says so, with the longest pause it saw before an arrival; a
// read that got nothing at all may have a late reply on its way.
bool cutoff = false;
qint64 cutoffgap = 0;
bool unanswered = false;

// The line counts as quiet after this long without a byte (or twice the longest pause of the
// cut-off reply, up to QuietMaxMs); a unit that never falls quiet is not waited for longer
// than DrainMs before each command.  A quiet spell shorter than an adapter's hold proves
// nothing: the reply may be sitting in the adapter, and would be taken for the next answer.
constexpr qint64 QuietMs = AdapterMs;
constexpr qint64 QuietMaxMs = 300;
constexpr qint64 DrainMs = 1000;

QSerialPort& port()
{
    // Lives for the whole run, like the handle it stands for.
    static QSerialPort* p = [] {
        auto* sp = new QSerialPort;
        // An unplugged adapter or a hung-up line shows up as one of these; left open, the port
        // would flood the event loop with errors.  Closed, everything after reads as silence.
        QObject::connect(sp, &QSerialPort::errorOccurred, sp, [sp](QSerialPort::SerialPortError e) {
            if ((e == QSerialPort::ReadError || e == QSerialPort::ResourceError
                 || e == QSerialPort::WriteError) && sp->isOpen())
                sp->close();
        });
        return sp;
    }();
    return *p;
}

void hangup(QSerialPort& p)
{
    if (p.isOpen())
        p.close();
}

void flush(QSerialPort& p)
{
    QElapsedTimer t;
    t.start();
    // 115200 baud moves about 11.5 bytes a millisecond; allow for a slow adapter besides.
    const qint64 limit = 1000 + p.bytesToWrite();
    while (p.isOpen() && p.bytesToWrite() > 0) {
        const qint64 left = limit - t.elapsed();
        p.clearError();
        if (left <= 0 || !p.waitForBytesWritten(int(left))) {
            if (p.isOpen() && p.error() != QSerialPort::TimeoutError
                && p.error() != QSerialPort::NoError)
                hangup(p);
            break;
        }
    }
}

// Takes off the line whatever the unit sent that no one read (a late reply).  Where there was
// such a thing, or the last read gave up in the middle of a reply or with nothing, the unit
// may still be sending: the rest is taken too, until the line has been quiet for a while.
// After an answered exchange a quiet line costs one look at the port.
void discardinput(QSerialPort& p)
{
    bool talking = cutoff || unanswered;
    const qint64 gap = cutoffgap;
    cutoff = false;
    cutoffgap = 0;
    unanswered = false;
    if (p.bytesAvailable() > 0 || p.waitForReadyRead(0))
        talking = true;
    if (!p.isOpen())
        return; // the look found the line gone
    p.clear(QSerialPort::Input);
    // Whatever the kernel handed over after the flush is just as stale.
    while (p.isOpen() && (p.bytesAvailable() > 0 || p.waitForReadyRead(0))) {
        p.readAll();
        talking = true;
    }
    if (!talking || !p.isOpen())
        return;
    const qint64 quiet = qBound(QuietMs, 2 * gap, QuietMaxMs);
    QElapsedTimer t;
    t.start();
    for (;;) {
        const qint64 left = qMin(quiet, DrainMs - t.elapsed());
        if (left <= 0)
            return; // still talking: the command goes out all the same
        const qint64 from = t.elapsed();
        p.clearError();
        if (!p.waitForReadyRead(int(left))) {
            if (!p.isOpen())
                return;
            const auto e = p.error();
            // As in a read: an error, or an early "nothing", is the line going away.
            if ((e != QSerialPort::TimeoutError && e != QSerialPort::NoError)
                || (e == QSerialPort::NoError && t.elapsed() - from + 1 < left))
                hangup(p);
            return; // quiet
        }
        p.readAll();
    }
}

Opened openport(int index)
{
    const QString path = portname(index);
    if (path.isEmpty())
        return Opened::NoPort;
    QSerialPort& p = port();
    if (p.isOpen())
        p.close();
    p.setPortName(path);
    p.clearError();
    if (p.open(QIODevice::ReadWrite))
        return Opened::Ok;
    switch (p.error()) {
    case QSerialPort::DeviceNotFoundError:
        return Opened::NoPort;
    case QSerialPort::PermissionError:
        return Opened::Busy;
    default:
        return Opened::Failed;
    }
}

} // namespace

Opened open(int index)
{
    const Opened o = openport(index);
    if (o != Opened::Ok)
        return o;
    QSerialPort& p = port();
    // A new conversation owes nothing to the last one's late replies.
    cutoff = false;
    cutoffgap = 0;
    unanswered = false;
    // Only these four; flow control and the rest stay as the port has them.
    p.setBaudRate(QSerialPort::Baud115200);
    p.setDataBits(QSerialPort::Data8);
    p.setParity(QSerialPort::NoParity);
    p.setStopBits(QSerialPort::OneStop);
#ifdef Q_OS_WIN
    adapter::opened(reinterpret_cast<qintptr>(p.handle()));
#else
    adapter::opened(qintptr(p.handle()));
#endif
    return o;
}

bool isopen()
{
    return port().isOpen();
}

void sendbyte(std::uint8_t b)
{
    area[SendCell] = b;
    QSerialPort& p = port();
    if (!p.isOpen())
        return;
    discardinput(p);
    if (!p.isOpen())
        return;
    p.write(reinterpret_cast<const char*>(&area[SendCell]), 1);
    flush(p);
}

int readinto(std::uint8_t* dst, int n)
{
    lastn = 0;
    QSerialPort& p = port();
    if (!p.isOpen() || n <= 0)
        return 0;
    QElapsedTimer t;
    t.start();
    // The limit runs from here, however the bytes trickle in: a unit that sends a byte now and
    // then must not hold the window for as long as it keeps doing so.
    const qint64 limit = readlimit(n);
    int got = 0;
    qint64 arrival = 0, gap = 0; // the wait for the first byte counts as a pause too
    for (;;) {
        const qint64 r = p.read(reinterpret_cast<char*>(dst) + got, n - got);
        if (r < 0) {
            hangup(p);
            break;
        }
        if (r > 0) {
            const qint64 now = t.elapsed();
            gap = qMax(gap, now - arrival);
            arrival = now;
        }
        got += int(r);
        if (got >= n)
            break;
        const qint64 left = limit - t.elapsed();
        if (left <= 0)
            break;
        p.clearError();
        if (!p.waitForReadyRead(int(left))) {
            if (!p.isOpen())
                break; // closed by the error handler: the line is gone
            const auto e = p.error();
            if (e != QSerialPort::TimeoutError && e != QSerialPort::NoError) {
                hangup(p);
                break;
            }
            if (e == QSerialPort::NoError && t.elapsed() + 1 < limit) {
                // An early "nothing" without a timeout is how newer Qt reports a hang-up.
                hangup(p);
                break;
            }
        }
    }
    lastn = got;
    // A cut-off reply counts until the next command: a read after it that happens to get
    // nothing, or all it asked for, does not show that the unit has finished.  An empty read
    // counts only while no later read got its answer (as when waiting for a byte in a loop).
    if (p.isOpen()) {
        unanswered = got == 0;
        if (got > 0 && got < n) {
            cutoff = true;
            cutoffgap = qMax(cutoffgap, gap);
        }
    }
    return got;
}

std::uint8_t readbyte(bool* arrived)
{
    const int n = readinto(&area[Rx], 1);
    if (arrived)
        *arrived = n == 1;
    return area[Rx];
}

int readimage()
{
    return readinto(&area[Rx], RxSize);
}

int readtelemetry()
{
    return readinto(&area[Rx], TelemetrySize);
}

void writeblock(const std::uint8_t* buf)
{
    QSerialPort& p = port();
    if (!p.isOpen())
        return;
    p.write(reinterpret_cast<const char*>(buf), BlockSize);
    flush(p);
}

bool probe(int index)
{
    // QSerialPort reads the line settings as part of its open: an open that succeeded is a
    // port whose settings could be read.
    const bool present = openport(index) == Opened::Ok;
    closeport();
    return present;
}

QFile& soundfile1()
{
    static QFile f;
    return f;
}

QFile& soundfile2()
{
    static QFile f;
    return f;
}

void closeport()
{
    hangup(port());
}

void closeall()
{
    soundfile1().close();
    soundfile2().close();
    closeport();
}

int lastcount()
{
    return lastn;
}

} // namespace link
