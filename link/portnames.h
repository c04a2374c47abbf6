#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The forty COM names the port list offers and the devices they stand for.
namespace link {

// "COM1" .. "COM40" for index 0..39.
QString comname(int index);

// The device opened for COM(index+1); empty for an index outside 0..39.
// Windows: "\\.\COMn".  Elsewhere: the device behind the link COMn in portfolder() where that
// link exists, else the fixed table COM1-8 /dev/ttyS0-7, COM9-24 /dev/ttyUSB0-15,
// COM25-40 /dev/ttyACM0-15.
QString portname(int index);

// Where links COM1 .. COM40 may point the tool at other devices (not used on Windows):
// $XDG_DATA_HOME/virelan2/ports, or ~/.local/share/virelan2/ports without XDG_DATA_HOME.
QString portfolder();

// What the system knows of a serial device (an adapter's maker and USB ids, say), so that two
// adapters on one laptop can be told apart.  Empty, and the ids -1, where it does not say.
struct Adapter {
    QString device; // as the system names it: /dev/ttyUSB0, \\.\COM3
    QString maker;
    QString description;
    QString serial;
    int vendor = -1;  // USB vendor id
    int product = -1; // USB product id
};

// Every serial device the system knows of, as QSerialPortInfo lists them.
QList<Adapter> adapters();

// The entry of `known` for the device opened for a port (portname()): the same file once links
// are resolved, so that a port-folder link to /dev/serial/by-id/... and the system's
// /dev/ttyUSB0 are one adapter; on Windows the same device name.  An Adapter with no device
// when none is.
Adapter adapterof(const QString& device, const QList<Adapter>& known);

// What is known of an adapter as five columns: maker, description, serial number, and the
// vendor and product ids the way lsusb shows them (four lower-case hex digits, 0403).  Each is
// one line without tabs, empty where unknown.
QStringList describe(const Adapter& adapter);

} // namespace link
