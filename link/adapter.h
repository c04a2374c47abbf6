#pragma once
// The USB serial adapter between the tool and the unit, the one place that asks the system about
// it.  Service cables are USB adapters; the common ones hold what the unit sends until a latency
// timer runs out (16 ms by default on an FTDI chip), which slows every acknowledged block of an
// upload.  On Linux every open asks the driver for low latency; on Windows, where that setting
// belongs to the driver's own dialog, the connect reads it and says when it is set high.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace link::adapter {

enum class LowLatency { Taken, Refused };

// Asks the driver of the open port (its native handle) for low latency.  Linux: TIOCSSERIAL
// with ASYNC_LOW_LATENCY, which an FTDI driver answers by setting its timer to 1 ms; a
// pseudo-terminal or a driver without it refuses, and nothing changes.  Windows: nothing to ask.
LowLatency requestlowlatency(qintptr handle);

// The request the channel makes at every open: requestlowlatency unless a test put another in
// its place.  Returns the one it replaces; nullptr puts the system's back.
using Request = LowLatency (*)(qintptr handle);
Request setrequest(Request request);

// Called by the channel right after every open; remembers the driver's answer.
void opened(qintptr handle);
// What the driver answered at the last open.
LowLatency lastanswer();

// The latency timer of an FTDI adapter behind COM(index+1), in ms, as its driver keeps it
// (Windows: the port's "Device Parameters" key, read-only, no administrator rights asked);
// -1 where the port is no FTDI adapter, it cannot be read, or the system keeps no such thing.
int latencytimer(int index);

// A connect's word on the adapter, once a run for each port: the lines to log when the
// adapter's timer is above 2 ms, else none.
QStringList connectadvice(int index);

// Blocks of an upload whose acknowledgement took msPerBlock on average, against the wireMs the
// line needs: the lines to log when the adapter clearly holds the replies (more than 20 % over
// the wire), else none.
constexpr double SlowFactor = 1.2;
QStringList uploadadvice(double msPerBlock, double wireMs);

} // namespace link::adapter
