// virelan2-cli watch: the unit's line readings polled, a CSV row each, until N rows or a stop.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/conversation.h"
#include "cli/exit.h"
#include "cli/streams.h"

#include "diagnostics/telemetry.h"
#include "link/channel.h"
#include "settings/inifile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace cli {

namespace {

const QString Interval = QStringLiteral("interval");
const QString Count = QStringLiteral("count");

// The option's whole number above zero, the fallback when it is not given; *ok false for
// anything else.
int positive(const Call& call, const QString& option, int fallback, bool* ok)
{
    *ok = true;
    if (!call.isSet(option))
        return fallback;
    const int v = call.value(option).toInt(ok);
    *ok = *ok && v > 0;
    return v;
}

int poll(int index, int interval, int count)
{
    if (console::interrupted())
        return stopped();
    if (!begin(index))
        return UnitFailed;
    int rc = Done;
    if (out("time,ppk1,ppk2,gochs,adc,light,power\n")) {
        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        int rows = 0;
        while (count == 0 || rows < count) {
            // Ctrl+C is noticed within a few milliseconds while waiting for the next poll.  It is
            // the watch's own end, as is a signal to end: every row printed is whole, the
            // conversation ends with "Z" and the status is that of a finished watch.
            while (!console::interrupted() && clock.elapsed() < next)
                QThread::msleep(quint32(std::min<qint64>(next - clock.elapsed(), 10)));
            if (console::interrupted()) {
                // Ctrl+C was the operator's own; another's stop is worth a line in a script's log.
                if (!stopcause().isEmpty())
                    say(QStringLiteral("Опрос остановлен: ") + stopcause());
                break;
            }
            // A poll that took longer than the interval is followed by the next at once; the
            // ticks it missed are not made up.
            next = std::max(next + interval, clock.elapsed());
            const telemetry::Poll p = telemetry::poll();
            if (!link::isopen()) {
                say(QStringLiteral("Связь с устройством потеряна"));
                rc = UnitFailed;
                break;
            }
            if (!p.complete()) {
                say(QStringLiteral("Неполный ответ на опрос: %1 байт из %2").arg(p.got).arg(telemetry::ReplySize));
                continue;
            }
            const QDateTime now = QDateTime::currentDateTime();
            QByteArray row = ini::isotime(now, true).toLatin1();
            for (std::uint16_t v : p.readings)
                row += ',' + QByteArray::number(v);
            // A reader that has gone away (the end of a pipe) ends the watch like Ctrl+C.
            if (!out(row + '\n'))
                break;
            ++rows;
        }
    }
    finish();
    return rc;
}

int cmdwatch(const Call& call)
{
    const int index = call.port(0);
    bool ok = false;
    const int ms = positive(call, Interval, 200, &ok);
    if (!ok || ms > 3600000)
        call.wrong(QStringLiteral("--interval: нужно целое число миллисекунд от 1 до 3600000, дано \"")
                   + call.value(Interval) + QLatin1Char('"'));
    const int rows = positive(call, Count, 0, &ok);
    if (!ok)
        call.wrong(QStringLiteral("--count: нужно целое число строк больше нуля, дано \"") + call.value(Count)
                   + QLatin1Char('"'));
    return poll(index, ms, rows);
}

} // namespace

Command entry::watch()
{
    Command c(QStringLiteral("watch"), QStringLiteral("COMn [--interval МС] [--count N]"),
              QStringLiteral("Опрашивать показания блока; CSV на стандартный вывод до N строк или до Ctrl+C."), 1, 1,
              cmdwatch);
    c.arguments = {portargument()};
    c.options = {QCommandLineOption(Interval, QStringLiteral("Промежуток между опросами, мс (по умолчанию 200)."),
                                    QStringLiteral("МС")),
                 QCommandLineOption(Count, QStringLiteral("Остановиться после N строк."), QStringLiteral("N"))};
    return c;
}

} // namespace cli
