#pragma once
// The unit's configuration as one 512-byte block: the checksum, the texts derived from the
// identity bytes, and the conversion between the block and the values the settings controls
// show, field by field as the table of settings/fields.h lays them out.  No widgets here: the
// window only moves these values into and out of its controls.
#include "settings/fields.h"

#include <QString>

#include <cstdint>

namespace settings {

constexpr int ImageSize = 512;
constexpr int SumIndex = 51;        // checksum over indices 0..50
constexpr int FirmwareIndex = 0;
constexpr int DeviceTypeIndex = 1;
constexpr int MinorIndex = 50;
constexpr int NewFirmwareCode = 50; // firmware codes from here on verify the checksum

// What a read shows: the identity and the fields.
struct Decoded {
    bool newFirmware = false;
    QString firmware;   // Edit1
    QString startups;   // Edit2, indices 4-5
    QString deviceType; // Edit4; null for a code without a name (the field keeps its text)
    Fields fields;      // bar positions as the bytes came, not yet clamped
};

// 8-bit sum of indices 0..50.
std::uint8_t imagesum(const std::uint8_t* image);

QString firmwaretext(std::uint8_t code, std::uint8_t minor);
QString devicetypetext(std::uint8_t code); // null for an unknown code

Decoded decode(const std::uint8_t* image);

// Puts the fields into image (indices the tool does not write keep their bytes) and the
// checksum at index 51.  Every number is converted first: a text that is not an integer, or a
// number outside its field (0..255 for one byte, 0..65535 for two), raises v2::Error and
// leaves image untouched.  Fields are checked in the unit's encoding order (the table's rank),
// so the first bad one in that order is the one reported.
void encode(const Fields& fields, std::uint8_t* image);

} // namespace settings
