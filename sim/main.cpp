// unitsim: a simulated control unit on a pseudo-terminal, linked into the tool's port folder
// as COMn, serving until SIGINT or SIGTERM.
#include "sim/unitsim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

// The --help text; its folder default is what defaultFolder computes, and --slow's 15 ms is set
// below.
const char* kHelp =
    "Usage: unitsim [options]\n"
    "A simulated control unit on a pseudo-terminal, linked as COM<N> in the port folder.\n"
    "Serves until SIGINT or SIGTERM, then removes the link.\n"
    "\n"
    "  --com N               port number of the link (default 1)\n"
    "  --folder DIR          port folder (default $XDG_DATA_HOME/virelan2/ports,\n"
    "                        or ~/.local/share/virelan2/ports)\n"
    "  --firmware C          firmware code, image index 0 (default 52; 50 or more is new)\n"
    "  --minor M             firmware minor number, image index 50 (default 14)\n"
    "  --device-type T       device type code, image index 1 (default 1)\n"
    "  --old                 old firmware: code 21, minor 0\n"
    "  --paced               model 115200 baud 8N1 wire time in both directions\n"
    "  --slow                dribble every reply: a byte every 15 ms, the first 15 ms late\n"
    "                        (a long reply outlasts the tool's read limit of 10 ms a byte;\n"
    "                        a one-byte answer is still taken: use --slow-ms 80 for that)\n"
    "  --slow-ms MS          the same at a byte every MS ms (implies --slow)\n"
    "  --slow-burst N        with --slow: N bytes at a time, then a pause, one burst every\n"
    "                        N x MS ms (default 1; implies --slow)\n"
    "  --latency-ms MS       hold every reply MS ms before its first byte, as a USB serial\n"
    "                        adapter's latency timer does (an FTDI's is 16 ms by default)\n"
    "  --silent              answer nothing at all\n"
    "  --answer-start B      answer to \"U\" (default W; -1 answers nothing)\n"
    "  --answer-end B        answer to \"Z\" (default V; -1 answers nothing)\n"
    "  --verdict B           answer after \"S\" and the image, new firmware (default ]; -1 none)\n"
    "  --refuse-writes       new firmware: refuse images with \"[\" and keep the old one\n"
    "  --bad-checksum        send the image with index 51 off by one\n"
    "  --alter-stored I      store image index I one higher than a write sent it\n"
    "  --image-length N      bytes sent after \"R\" (default 512)\n"
    "  --telemetry-length N  bytes sent after 0x10 (default 12)\n"
    "  --readings a,b,c,d,e,f  the six readings (default 512,600,700,800,500,2400)\n"
    "  --stall-after N       upload: fall silent after N blocks\n"
    "  --hangup-after N      upload: hang up the line after N blocks\n"
    "  --ack-extra N         upload: bytes between a block's \"U\" and its 0xFF (default 1)\n"
    "  --block-work MS       upload: the unit's own work per block before 0xFF (default 0)\n"
    "  --next-unit-at-end    every \"Z\" that ends a conversation leaves another unit with\n"
    "                        the starting image on the line (a building's units in turn)\n"
    "  --idle-reset-ms MS    give up a part image or upload after MS ms without a byte and\n"
    "                        take commands again (default 2000)\n"
    "  --help                this text\n"
    "\n"
    "A byte B is a number (decimal or 0x hex) or a single character.\n";

// Exits with status 2 on any option error, unlike the 1 used for a pseudo-terminal or link
// failure; never returns.
[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "unitsim: %s\n(try --help)\n", text.c_str());
    std::exit(2);
}

long number(const std::string& opt, const char* s)
{
    char* end = nullptr;
    errno = 0;
    // Base 0: "0x10" is 16, "010" is octal 8, anything else decimal; empty text, trailing
    // characters or overflow of long (errno) are refused.
    long v = std::strtol(s, &end, 0);
    if (*s == 0 || *end != 0 || errno != 0)
        fail(opt + ": not a number: " + s);
    return v;
}

int byteValue(const std::string& opt, const char* s)
{
    // A single non-digit character is its own byte, so "W" is the character while "7" is the
    // number 7.
    if (std::strlen(s) == 1 && !(s[0] >= '0' && s[0] <= '9'))
        return static_cast<unsigned char>(s[0]);
    long v = number(opt, s);
    // -1 is allowed through as the no-answer marker the help text names; otherwise 0-255.
    if (v < -1 || v > 255)
        fail(opt + ": not a byte: " + s);
    return int(v);
}

std::string defaultFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset; without HOME the path is relative to the current
    // folder.
    if (xdg && *xdg)
        return std::string(xdg) + "/virelan2/ports";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.local/share/virelan2/ports";
}

} // namespace

int main(int argc, char** argv)
{
    sim::Config cfg;
    int com = 1;
    std::string folder;

    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Takes the next argument as this option's value, advancing i, and fails when the option
        // is the last one.
        auto arg = [&]() -> const char* {
            if (i + 1 >= argc)
                fail(opt + " needs a value");
            return argv[++i];
        };
        if (opt == "--help" || opt == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (opt == "--com") {
            com = int(number(opt, arg()));
            if (com < 1)
                fail("--com: must be 1 or more");
        } else if (opt == "--folder") {
            folder = arg();
        } else if (opt == "--firmware") {
            cfg.firmware = std::uint8_t(number(opt, arg()));
        } else if (opt == "--minor") {
            cfg.minor = std::uint8_t(number(opt, arg()));
        } else if (opt == "--device-type") {
            cfg.deviceType = std::uint8_t(number(opt, arg()));
        } else if (opt == "--old") {
            // Options apply in order: a later --firmware or --minor overrides --old, and an
            // earlier one is overridden by it.
            cfg.firmware = 21;
            cfg.minor = 0;
        } else if (opt == "--paced") {
            cfg.paced = true;
        } else if (opt == "--slow") {
            // Keeps a rate set by an earlier --slow-ms; a later --slow-ms replaces the 15.
            if (cfg.slowMs == 0)
                cfg.slowMs = 15;
        } else if (opt == "--slow-ms") {
            cfg.slowMs = int(number(opt, arg()));
            if (cfg.slowMs < 1 || cfg.slowMs > 60000)
                fail("--slow-ms: must be 1 to 60000");
        } else if (opt == "--slow-burst") {
            cfg.slowBurst = int(number(opt, arg()));
            if (cfg.slowBurst < 1 || cfg.slowBurst > 512)
                fail("--slow-burst: must be 1 to 512");
        } else if (opt == "--latency-ms") {
            cfg.latencyMs = int(number(opt, arg()));
            if (cfg.latencyMs < 0 || cfg.latencyMs > 1000)
                fail("--latency-ms: must be 0 to 1000");
        } else if (opt == "--silent") {
            cfg.silent = true;
        } else if (opt == "--answer-start") {
            cfg.answerToStart = byteValue(opt, arg());
        } else if (opt == "--answer-end") {
            cfg.answerToEnd = byteValue(opt, arg());
        } else if (opt == "--verdict") {
            cfg.writeVerdict = byteValue(opt, arg());
        } else if (opt == "--refuse-writes") {
            cfg.refuseWrites = true;
        } else if (opt == "--bad-checksum") {
            cfg.badChecksum = true;
        } else if (opt == "--alter-stored") {
            cfg.alterStored = int(number(opt, arg()));
        } else if (opt == "--image-length") {
            cfg.imageLength = int(number(opt, arg()));
        } else if (opt == "--telemetry-length") {
            cfg.telemetryLength = int(number(opt, arg()));
        } else if (opt == "--readings") {
            // Exactly six numbers 0-65535 separated by commas: "1,2,3" stops with k = 3 and fails,
            // and an empty item, as in "1,,3", fails in number.
            std::string list = arg();
            std::size_t k = 0, pos = 0;
            while (k < 6) {
                std::size_t comma = list.find(',', pos);
                // When no comma follows, the length npos takes the rest of the text.
                std::string item = list.substr(pos, comma == std::string::npos ? comma : comma - pos);
                long v = number(opt, item.c_str());
                if (v < 0 || v > 65535)
                    fail("--readings: not a 16-bit reading: " + item);
                cfg.readings[k++] = std::uint16_t(v);
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
            if (k != 6 || list.find(',', pos) != std::string::npos)
                fail("--readings: six values are needed");
        } else if (opt == "--stall-after") {
            cfg.stallAfterBlocks = int(number(opt, arg()));
        } else if (opt == "--hangup-after") {
            cfg.hangupAfterBlocks = int(number(opt, arg()));
        } else if (opt == "--ack-extra") {
            cfg.ackExtra = int(number(opt, arg()));
        } else if (opt == "--block-work") {
            cfg.blockWorkMs = int(number(opt, arg()));
        } else if (opt == "--next-unit-at-end") {
            cfg.nextUnitAtEnd = true;
        } else if (opt == "--idle-reset-ms") {
            cfg.idleResetMs = int(number(opt, arg()));
            if (cfg.idleResetMs < 1 || cfg.idleResetMs > 600000)
                fail("--idle-reset-ms: must be 1 to 600000");
        } else {
            fail("unknown option " + opt);
        }
    }
    if (folder.empty())
        folder = defaultFolder();
    // --slow-burst alone implies --slow at 15 ms: --slow-burst 4 sends 4 bytes every 4 x 15 = 60
    // ms.
    if (cfg.slowBurst > 1 && cfg.slowMs == 0)
        cfg.slowMs = 15;

    // The signals are taken by sigwait below; the unit's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the unit exists, so neither signal ends the process by its default action
    // before the link is removed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int rc = 0;
    {
        // The braces bound the unit's life: it is destroyed once unlink has run.
        sim::Unit unit(cfg);
        // An empty slave path means no pseudo-terminal could be had.
        if (unit.slavePath().empty()) {
            std::fprintf(stderr, "unitsim: no pseudo-terminal\n");
            return 1;
        }
        if (!unit.link(com, folder)) {
            std::fprintf(stderr, "unitsim: cannot link %s/COM%d\n", folder.c_str(), com);
            return 1;
        }
        std::printf("slave: %s\nlink: %s/COM%d\n", unit.slavePath().c_str(), folder.c_str(),
                    com);
        // Flushed so that a program reading stdout through a pipe gets both paths before the
        // process blocks in sigwait.
        std::fflush(stdout);

        int sig = 0;
        // Returns on either signal; which one does not matter.
        sigwait(&stopSignals, &sig);
        unit.unlink();
    }
    // Reached only after a signal; rc is never changed from 0.
    return rc;
}
