#pragma once
// The bytes "Заводские настройки" puts into the image, index and value, as the unit must get
// them: address 1, zone 1, levels 30, 20, 1000, 3500, 700, 2900, 50 and 3100, every relay and
// monitoring flag on, both display flags off, bars 10, 51 and 12.  Written down by key; where
// each key's bytes lie comes from the tests' own account of the layout.
#include "tests/support/layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace factorybytes {

struct KeyValue {
    const char* key;
    int value;
};

constexpr KeyValue Factory[] = {
    {"address", 1},           {"zone", 1},
    {"display_lit_in_standby", 0}, {"display_flashes_in_fire", 0},
    {"display_current_drift", 30}, {"line_signal_drift", 20},
    {"signal_leave_time", 1000},   {"input_level_broken", 3500},
    {"input_level_short", 700},    {"input_trigger_level", 2900},
    {"relay_ppk1", 1},        {"relay_ppk2", 1},
    {"relay_gochs", 1},       {"relay_line_input", 1},
    {"relay_console", 1},     {"relay_siren", 1},
    {"monitor_ppk1", 1},      {"monitor_ppk2", 1},
    {"monitor_gochs", 1},     {"monitor_console", 1},
    {"display_flash_speed", 10}, {"display_current_leave_time", 50},
    {"line_short_circuit_level", 3100}, {"monitor_frequency", 51},
    {"volume", 12},
};

constexpr bool same(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// -1 for a key without a factory value.
constexpr int value(const char* key)
{
    for (const KeyValue& kv : Factory)
        if (same(kv.key, key))
            return kv.value;
    return -1;
}

constexpr std::size_t bytecount()
{
    std::size_t n = 0;
    for (const layout::Field& f : layout::Written)
        n += std::size_t(f.width);
    return n;
}

using Bytes = std::array<std::array<std::uint8_t, 2>, bytecount()>;

constexpr Bytes bytes()
{
    Bytes out{};
    std::size_t n = 0;
    for (const layout::Field& f : layout::Written)
        for (int i = 0; i < f.width; ++i)
            out[n++] = {std::uint8_t(f.index + i),
                        std::uint8_t(value(f.key) >> (8 * (f.width - 1 - i)))};
    return out;
}

constexpr bool complete()
{
    for (const layout::Field& f : layout::Written)
        if (value(f.key) < f.min || value(f.key) > f.max)
            return false;
    return std::size(Factory) == std::size(layout::Written);
}
static_assert(complete(), "every written field has one factory value within its range");

} // namespace factorybytes

constexpr factorybytes::Bytes FactoryBytes = factorybytes::bytes();
