#include "link/portnames.h"
#include "link/channel.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace link {

QString comname(int index)
{
    return QStringLiteral("COM%1").arg(index + 1);
}

QString portfolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/virelan2/ports");
}

QString portname(int index)
{
    if (index < 0 || index >= PortCount)
        return {};
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\COM%1").arg(index + 1);
#else
    const QFileInfo link(portfolder() + QLatin1Char('/') + comname(index));
    if (link.isSymLink()) {
        // The exclusive lock goes by path: open the device itself, not the link, so that a
        // second program reaching the same device by another name is still kept out.
        const QString target = link.canonicalFilePath();
        return target.isEmpty() ? link.absoluteFilePath() : target;
    }
    if (index < 8)
        return QStringLiteral("/dev/ttyS%1").arg(index);
    if (index < 24)
        return QStringLiteral("/dev/ttyUSB%1").arg(index - 8);
    return QStringLiteral("/dev/ttyACM%1").arg(index - 24);
#endif
}

QList<Adapter> adapters()
{
    QList<Adapter> all;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        Adapter a;
        a.device = info.systemLocation();
        a.maker = info.manufacturer();
        a.description = info.description();
        a.serial = info.serialNumber();
        if (info.hasVendorIdentifier())
            a.vendor = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            a.product = info.productIdentifier();
        all.append(a);
    }
    return all;
}

Adapter adapterof(const QString& device, const QList<Adapter>& known)
{
#ifdef Q_OS_WIN
    // Windows' devices are no files to resolve; their names are the same in any case.
    for (const Adapter& a : known)
        if (a.device.compare(device, Qt::CaseInsensitive) == 0)
            return a;
#else
    // A device that is gone resolves to nothing, and nothing is not a match.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    for (const Adapter& a : known)
        if (QFileInfo(a.device).canonicalFilePath() == target)
            return a;
#endif
    return {};
}

namespace {

// What the system says, kept to one column of one line.
QString column(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text.trimmed();
}

QString usbid(int id)
{
    return id < 0 ? QString() : QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

} // namespace

QStringList describe(const Adapter& adapter)
{
    return {column(adapter.maker), column(adapter.description), column(adapter.serial),
            usbid(adapter.vendor), usbid(adapter.product)};
}

} // namespace link
