#include "settings/image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace settings {

namespace {

// The rows in the unit's encoding order.
std::vector<const Field*> encodeorder()
{
    std::vector<const Field*> order;
    for (const Field& k : fieldtable())
        order.push_back(&k);
    std::sort(order.begin(), order.end(),
              [](const Field* a, const Field* b) { return a->rank < b->rank; });
    return order;
}

} // namespace

std::uint8_t imagesum(const std::uint8_t* image)
{
    unsigned s = 0;
    for (int i = 0; i < SumIndex; ++i)
        s += image[i];
    return std::uint8_t(s & 0xFF);
}

QString firmwaretext(std::uint8_t code, std::uint8_t minor)
{
    if (code < NewFirmwareCode)
        return QStringLiteral("%1.%2").arg(code / 10).arg(code % 10);
    // New firmware carries its minor number separately; the code's units digit is not shown.
    return QStringLiteral("%1.%2").arg(code / 10).arg(minor);
}

QString devicetypetext(std::uint8_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("ВИРЕЛАН2");
    case 2:
        return QStringLiteral("ПУЛЬТ");
    case 3:
        return QStringLiteral("Модуль входов");
    default:
        return QString();
    }
}

Decoded decode(const std::uint8_t* image)
{
    Decoded d;
    d.newFirmware = image[FirmwareIndex] >= NewFirmwareCode;
    d.firmware = firmwaretext(image[FirmwareIndex], image[MinorIndex]);
    d.startups = QString::number(image[4] * 256 + image[5]);
    d.deviceType = devicetypetext(image[DeviceTypeIndex]);

    for (const Field& k : fieldtable())
        setnumber(k, d.fields, imagevalue(k, image)); // a bar clamps, the codec does not
    return d;
}

void encode(const Fields& f, std::uint8_t* image)
{
    // Built on a copy so that a refused field leaves the caller's image as it was.
    std::uint8_t out[ImageSize];
    std::memcpy(out, image, ImageSize);

    // Converted in the unit's encoding order, which decides the refused field that is named.
    static const std::vector<const Field*> order = encodeorder();
    for (const Field* k : order)
        putimagevalue(*k, out, number(*k, f));
    out[SumIndex] = imagesum(out);

    std::memcpy(image, out, ImageSize);
}

} // namespace settings
