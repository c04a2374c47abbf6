/*
 * Deals with the latency of the USB serial adapter behind the port. At each open, opened runs the
 * request function on the port's native handle; that is requestlowlatency, or one a test installed
 * with setrequest. The driver's answer is kept in file-level state, which lastanswer returns and
 * remedy uses to pick its Linux advice. connectadvice reads the adapter's timer through
 * latencytimer and warns once per port index for the run, while uploadadvice compares measured
 * block times with the wire time. Each warning either one returns is followed by remedy's
 * system-specific lines.
 */
#include "link/adapter.h"
#include "link/portnames.h"

#include <QSet>

#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#include <setupapi.h>
#elif defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace link::adapter {

namespace {

// nullptr stands for requestlowlatency; only setrequest changes it.
Request current = nullptr;
// Refused until the first open.
LowLatency answer = LowLatency::Refused;

// What to do about a slow adapter, in the words of the system the engineer sits at.
QStringList remedy()
{
#ifdef Q_OS_WIN
    return {QStringLiteral(" Уменьшите задержку адаптера: \u00abДиспетчер устройств\u00bb - "
                           "\u00abПорты (COM и LPT)\u00bb - порт - \u00abСвойства\u00bb - "
                           "\u00abПараметры порта\u00bb (Port Settings) - \u00abДополнительно\u00bb "
                           "(Advanced) - \u00abLatency Timer (msec)\u00bb: 1 или 2, затем "
                           "переподключите адаптер")};
#else
    // Taken means the driver holds the flag, so any delay left comes from the adapter itself.
    if (answer == LowLatency::Taken)
        return {QStringLiteral(" Драйвер порта принял запрос малой задержки (low_latency), "
                               "задерживает сам адаптер: у CH340, CP210x и PL2303 таймера "
                               "задержки нет, попробуйте адаптер на FTDI")};
    return {QStringLiteral(" Драйвер порта не принял запрос малой задержки (low_latency); "
                           "адаптеру FTDI её задаёт правило udev, например в "
                           "/etc/udev/rules.d/99-ftdi-latency.rules: ACTION==\"add\", "
                           "SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                           "ATTR{latency_timer}=\"1\"")};
#endif
}

#ifdef Q_OS_WIN
// The Ports class of devices; spelt out here rather than taken from a GUID library.
const GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

bool readvalue(HKEY key, const wchar_t* name, DWORD wanted, void* data, DWORD size)
{
    DWORD type = 0;
    // got carries the buffer size in and the byte count out. A value larger than size makes the
    // call fail, and a value of another type counts as unreadable too.
    DWORD got = size;
    return RegQueryValueExW(key, name, nullptr, &type, static_cast<LPBYTE>(data), &got) == ERROR_SUCCESS
        && type == wanted;
}
#endif

} // namespace

LowLatency requestlowlatency(qintptr handle)
{
#if defined(Q_OS_LINUX)
    const int fd = int(handle);
    serial_struct ss = {};
    if (fd < 0 || ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return LowLatency::Refused;
    // Already set, so nothing needs to be asked.
    if (ss.flags & ASYNC_LOW_LATENCY)
        return LowLatency::Taken;
    ss.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &ss) != 0)
        return LowLatency::Refused;
    // A driver may take the call and ignore the flag: only what it reports back counts.
    serial_struct back = {};
    // Read back after setting, so a driver that accepts the call but drops the flag is reported as
    // Refused.
    if (ioctl(fd, TIOCGSERIAL, &back) != 0 || !(back.flags & ASYNC_LOW_LATENCY))
        return LowLatency::Refused;
    return LowLatency::Taken;
#else
    (void)handle;
    return LowLatency::Refused;
#endif
}

Request setrequest(Request request)
{
    const Request before = current;
    current = request;
    return before;
}

void opened(qintptr handle)
{
    // Replaced at every open, so lastanswer and remedy always describe the latest port.
    answer = (current ? current : requestlowlatency)(handle);
}

LowLatency lastanswer()
{
    return answer;
}

int latencytimer(int index)
{
#ifdef Q_OS_WIN
    const QString com = comname(index);
    // An index with no COM name gives -1 without enumerating any devices.
    if (com.isEmpty())
        return -1;
    HDEVINFO devs = SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devs == INVALID_HANDLE_VALUE)
        return -1;
    int timer = -1;
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof info;
    // The loop stops at the first device whose PortName matches and that has a LatencyTimer. A
    // matching port without one leaves timer at -1, and the search goes on.
    for (DWORD i = 0; timer < 0 && SetupDiEnumDeviceInfo(devs, i, &info); ++i) {
        HKEY key = SetupDiOpenDevRegKey(devs, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        // The size passed to readvalue leaves the last wchar_t untouched, so the zeroed array
        // stays terminated even when the registry string fills the rest.
        wchar_t name[64] = {};
        DWORD ms = 0;
        // Only an FTDI driver keeps a LatencyTimer beside the port's name.
        if (readvalue(key, L"PortName", REG_SZ, name, sizeof name - sizeof(wchar_t))
            && QString::fromWCharArray(name).compare(com, Qt::CaseInsensitive) == 0
            && readvalue(key, L"LatencyTimer", REG_DWORD, &ms, sizeof ms))
            timer = int(ms);
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(devs);
    return timer;
#else
    (void)index;
    return -1;
#endif
}

QStringList connectadvice(int index)
{
    // Ports already warned about in this run. A port is added only when a warning is returned, so
    // a port that reads 2 ms or less, or -1, can still be warned about later.
    static QSet<int> told;
    const int ms = latencytimer(index);
    // For example, a 16 ms timer on index 2 gives a warning naming comname(2) the first time and
    // nothing after that.
    if (ms <= 2 || told.contains(index))
        return {};
    told.insert(index);
    return QStringList{QStringLiteral(" Таймер задержки USB-адаптера порта %1: %2 мс, ответы "
                                      "блока приходят с опозданием")
                           .arg(comname(index))
                           .arg(ms)}
        + remedy();
}

QStringList uploadadvice(double msPerBlock, double wireMs)
{
    // The negated comparisons also reject NaN. For example, with wireMs = 45 the threshold is 54
    // ms, so 60 ms per block gives a warning and 50 ms does not.
    if (!(wireMs > 0) || !(msPerBlock > wireMs * SlowFactor))
        return {};
    // Both times are rounded to whole milliseconds for the message.
    return QStringList{QStringLiteral(" Блок записывался в среднем за %1 мс при %2 мс на линии: "
                                      "USB-адаптер порта задерживает ответы блока")
                           .arg(std::lround(msPerBlock))
                           .arg(std::lround(wireMs))}
        + remedy();
}

} // namespace link::adapter
