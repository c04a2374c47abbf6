/*
 * Sends output through the console layer and keeps a progress bar on standard error in step with
 * ordinary messages. `barwidth` is shared state: `drawbar` sets it while a bar stands on the line,
 * and `say` wipes the bar and resets it to zero before printing a line. `UploadPrinter` counts
 * acknowledged blocks across all files, redraws the bar on a terminal and otherwise prints a line
 * at each new tenth. The time left is extrapolated from the time since the first file started.
 */
#include "cli/streams.h"
#include "cli/console.h"

#include <algorithm>

namespace cli {

namespace {

// Characters of the progress bar that stands on the terminal's current line, 0 when none.
int barwidth = 0;

void err(const QByteArray& bytes)
{
    console::write(console::Stream::Err, bytes);
}

QString mmss(qint64 ms)
{
    // Rounds up to whole seconds, and only the seconds are padded: 1001 ms gives "0:02", and
    // 3725000 ms gives "62:05".
    const qint64 s = (ms + 999) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool out(const QByteArray& bytes)
{
    return console::write(console::Stream::Out, bytes);
}

void say(const QString& line)
{
    QByteArray b;
    if (barwidth > 0)
        b = '\r' + QByteArray(barwidth, ' ') + '\r';
    barwidth = 0;
    err(b + line.toUtf8() + '\n');
}

QString stopcause()
{
    switch (console::stopcause()) {
    case console::Stop::Terminate:
        return QStringLiteral("получен сигнал SIGTERM");
    case console::Stop::Hangup:
        return QStringLiteral("получен сигнал SIGHUP");
    case console::Stop::Closed:
        return QStringLiteral("закрыто окно консоли");
    case console::Stop::SessionEnd:
        return QStringLiteral("завершается сеанс Windows");
    case console::Stop::None:
    case console::Stop::Interrupt:
        break;
    }
    return {};
}

void UploadPrinter::filestart(quint32)
{
    // The clock starts only with the first file, so the time left covers the whole upload.
    if (!clock_.isValid())
        clock_.start();
}

void UploadPrinter::blockdone(quint32, quint32)
{
    ++done_;
    if (terminal_)
        drawbar();
    else
        printstep();
}

QString UploadPrinter::stopasked()
{
    if (!console::interrupted())
        return {};
    const QString cause = stopcause();
    return cause.isEmpty() ? QStringLiteral(" Запись прервана оператором")
                           : QStringLiteral(" Запись прервана: ") + cause;
}

QString UploadPrinter::left() const
{
    const qint64 spent = clock_.elapsed();
    // Linear extrapolation: 20000 ms for 50 of 200 blocks gives 20000*150/50 = 60000 ms, "1:00".
    return mmss(spent * qint64(total_ - done_) / qint64(done_));
}

void UploadPrinter::drawbar()
{
    // A redraw for every block would flood a slow terminal when the unit is quick.
    if (done_ < total_ && drawn_.isValid() && drawn_.elapsed() < 100)
        return;
    drawn_.start();
    constexpr int Width = 30;
    // With 50 of 200 blocks, 50*30/200 truncates to 7 '#'.
    const int full = int(qint64(done_) * Width / total_);
    const QString line = QLatin1Char('[') + QString(full, QLatin1Char('#'))
        + QString(Width - full, QLatin1Char('.')) + QStringLiteral("] %1 %  блоков %2 из %3, осталось %4")
              .arg(qint64(done_) * 100 / total_, 3)
              .arg(done_)
              .arg(total_)
              .arg(left());
    QByteArray b = '\r' + line.toUtf8();
    const int width = int(line.size());
    // Trailing spaces erase what is left of a longer earlier bar, and `barwidth` keeps the widest
    // one.
    if (width < barwidth)
        b += QByteArray(barwidth - width, ' ');
    barwidth = std::max(barwidth, width);
    err(b);
}

void UploadPrinter::printstep()
{
    // Tenths from 0 to 10, printed only when the tenth rises: 50 of 200 gives 2.
    const quint32 step = quint32(qint64(done_) * 10 / total_);
    if (step <= step_)
        return;
    step_ = step;
    say(QStringLiteral("Отправлено %1 % (блоков %2 из %3), осталось %4")
            .arg(qint64(done_) * 100 / total_)
            .arg(done_)
            .arg(total_)
            .arg(left()));
}

} // namespace cli
