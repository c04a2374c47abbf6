#pragma once
// Settings images as the tests of the command line build them, and the bytes a unit holds.
#include "settings/image.h"
#include "tests/support/layout.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace fixture {

using Image = std::array<std::uint8_t, 512>;

inline QByteArray bytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

inline QByteArray bytes(const Image& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), qsizetype(a.size()));
}

// The image indices a settings file carries.
inline bool writable(int i)
{
    return layout::written(i);
}

inline Image withsum(Image a)
{
    a[settings::SumIndex] = settings::imagesum(a.data());
    return a;
}

// An image far from the factory values in every writable field.
inline Image unusual(Image a)
{
    const std::pair<const char*, int> values[] = {
        {"address", 17},
        {"zone", 3},
        {"display_lit_in_standby", 1},
        {"display_flashes_in_fire", 0},
        {"display_current_drift", 258},
        {"line_signal_drift", 153},
        {"signal_leave_time", 2000},
        {"input_level_broken", 4000},
        {"input_level_short", 400},
        {"input_trigger_level", 2600},
        {"relay_ppk1", 0},
        {"relay_ppk2", 1},
        {"relay_gochs", 0},
        {"relay_line_input", 1},
        {"relay_console", 0},
        {"relay_siren", 0},
        {"monitor_ppk1", 0},
        {"monitor_ppk2", 1},
        {"monitor_gochs", 0},
        {"monitor_console", 1},
        {"display_flash_speed", 17},
        {"display_current_leave_time", 200},
        {"line_short_circuit_level", 2400},
        {"monitor_frequency", 77},
        {"volume", 5}};
    for (const auto& [key, v] : values)
        layout::put(a, *layout::field(key), v);
    return withsum(a);
}

} // namespace fixture
