/*
 * Opens and closes a conversation with the unit on one port, reports trouble as it happens, and
 * reads the unit's settings in between. readsettings calls begin, then settings::readunit, then
 * the optional callback, then finish. It checks console::interrupted() before each step, so a stop
 * asked for mid-way still ends the conversation. stopped turns the stop into its message and exit
 * status.
 */
#include "cli/conversation.h"
#include "cli/console.h"
#include "cli/exit.h"
#include "cli/streams.h"

#include "link/channel.h"
#include "link/portnames.h"
#include "link/session.h"

#include <QDir>
#include <QRegularExpression>

namespace cli {

int portindex(const QString& text)
{
    // Only 1 to 99 with no leading zero and any case pass: "com7" gives 6, while "COM05" and
    // "COM0" give -1, as does any number above link::PortCount.
    static const QRegularExpression re(QStringLiteral("^COM([1-9][0-9]?)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return -1;
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= link::PortCount ? n - 1 : -1;
}

bool begin(int index)
{
    // A port that does not exist or cannot be opened is named as such: the window's line for
    // it speaks of a silent unit.
    Keeper keeper;
    const link::Connection c = link::connectunit(index, keeper);
    const QString where = link::comname(index) + QStringLiteral(" (")
        + QDir::toNativeSeparators(link::portname(index)) + QLatin1Char(')');
    // The port's own failure is said only when the unit never answered; otherwise the notes the
    // Keeper gathered during connectunit are said instead.
    if (!c.answered && c.opened == link::Opened::NoPort)
        say(QStringLiteral("Ошибка подключения: порт ") + where + QStringLiteral(" не найден"));
    else if (!c.answered && c.opened == link::Opened::Failed)
        say(QStringLiteral("Ошибка подключения: порт ") + where + QStringLiteral(" не открывается"));
    else
        for (const QString& n : keeper.notes)
            say(n);
    return c.accepted();
}

void finish()
{
    // Nothing is sent when the conversation no longer stands.
    if (!link::connected())
        return;
    Keeper keeper;
    link::endunit(keeper);
    for (const QString& n : keeper.notes)
        say(QStringLiteral("Завершение связи: ") + n);
}

bool goodread(const settings::Reading& r)
{
    // The listener has said both: " Нет ответа от блока", " Контрольная сумма не совпадает".
    return r.complete() && r.sumok;
}

int stopped()
{
    const QString cause = stopcause();
    say(cause.isEmpty() ? QStringLiteral("Остановлено (Ctrl+C)") : QStringLiteral("Остановлено: ") + cause);
    return console::stopstatus();
}

std::optional<settings::Reading> readsettings(int index, int* rc, const std::function<void()>& during)
{
    if (console::interrupted()) {
        *rc = stopped();
        return std::nullopt;
    }
    if (!begin(index)) {
        *rc = UnitFailed;
        return std::nullopt;
    }
    Printer printer;
    std::optional<settings::Reading> r;
    if (!console::interrupted())
        r = settings::readunit(printer);
    // The callback runs only after a good read and before finish, so it still has the open
    // conversation.
    if (during && r && goodread(*r) && !console::interrupted())
        during();
    finish();
    // This check must come before goodread: r stays empty only when a stop came before the read,
    // and the stop flag is never cleared.
    if (console::interrupted()) {
        *rc = stopped();
        return std::nullopt;
    }
    if (!goodread(*r)) {
        *rc = UnitFailed;
        return std::nullopt;
    }
    return r;
}

} // namespace cli
