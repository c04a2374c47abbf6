/*
 * Opens, probes and ends the conversation with the unit, keeping the connected state in
 * area[Connected] and the last accepted port in lastport. connectunit closes every port, opens the
 * chosen one, sends End and then Start, and judges the reply; scanports and breakoff clear the
 * state, and endunit checks that End gets EndOk. Every outcome is reported to the listener as a
 * note.
 */
#include "link/session.h"
#include "link/adapter.h"
#include "link/commands.h"
#include "link/portnames.h"

namespace link {

namespace {
// Stays -1 until a connect is accepted; a failed connect keeps the previous port.
int lastport = -1;
}

Connection connectunit(int index, Listener& listener)
{
    Connection c;
    closeall();
    c.opened = open(index);
    sendbyte(cmd::End);
    readbyte(); // ends any conversation the unit still had open
    sendbyte(cmd::Start);
    c.reply = readbyte(&c.answered);
    if (c.accepted()) {
        area[Connected] = 1;
        lastport = index;
        listener.note(QStringLiteral(" Соединение установлено"));
        for (const QString& line : adapter::connectadvice(index))
            listener.note(line);
        return c;
    }
    // Any refusal clears the flag, so connected() is false even after an earlier success.
    area[Connected] = 0;
    if (c.answered)
        listener.note(QStringLiteral(" Ошибка подключения: ") + QString::number(c.reply));
    else if (c.opened == Opened::Busy)
        listener.note(QStringLiteral(" Ошибка подключения: порт ") + comname(index)
                      + QStringLiteral(" занят другой программой или недоступен"));
    else
        listener.note(QStringLiteral(" Ошибка подключения: устройство не отвечает"));
    // Sent even when the port did not open or nothing answered.
    sendbyte(cmd::End);
    // The port stays open until the next connect, scan or exit.
    return c;
}

QList<int> scanports(Listener& listener)
{
    sendbyte(cmd::End);
    readbyte();
    area[Connected] = 0;
    closeall();
    listener.note(QStringLiteral(" Доступные порты:"));
    QList<int> found;
    // n is the printed COM number and probe takes n - 1, so found holds COM numbers: probe(0)
    // succeeding appends 1.
    for (int n = 1; n <= PortCount; ++n) {
        if (probe(n - 1)) {
            listener.plain(QStringLiteral("\t-> COM") + QString::number(n));
            found.append(n);
        }
    }
    if (found.isEmpty())
        listener.plain(QStringLiteral("\t Доступных COM-портов нет"));
    return found;
}

bool endunit(Listener& listener)
{
    sendbyte(cmd::End);
    bool arrived = false;
    const std::uint8_t reply = readbyte(&arrived);
    // A byte that never arrived counts as failure even if it happens to equal EndOk.
    const bool ok = arrived && reply == cmd::EndOk;
    listener.note(ok ? QStringLiteral(" OK") : QStringLiteral(" Ошибка"));
    return ok;
}

int connectedport()
{
    return lastport;
}

bool connected()
{
    return area[Connected] == 1;
}

void breakoff(Listener& listener)
{
    // Only the first break after a connect is noted; later calls stay silent.
    if (area[Connected] == 0)
        return;
    area[Connected] = 0;
    listener.note(QStringLiteral(" Связь с устройством прервана, переподключите блок"));
}

} // namespace link
