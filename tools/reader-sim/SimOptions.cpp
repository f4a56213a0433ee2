// SPDX-License-Identifier: Apache-2.0
#include "SimOptions.h"

#include <QCommandLineParser>
#include <cmath>

namespace velmora::sim {

namespace {

// Turns the command line into SimOptions, or into one error text for the user. ParseSimOptions
// fills a SimParser and, unless help or version ends it early, runs four readers in a fixed order;
// each stores its share of the options and returns an error to stop the rest. The order carries
// data: ReadNumbers leaves --interval-ms alone once ReadIntervalRange has set intervalMaxMs, and
// ReadSources relies on the randomCount and ports stored by ReadNumbers. SlotIntervalsMs works on
// the finished options.
std::optional<qint64> Whole(const QString &text, qint64 low, qint64 high)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Both bounds are inclusive. Text that is empty, not a number or too large for a qint64 clears
    // ok and is refused as well.
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

// The options the simulator knows, and what the command line gave them.
struct SimParser
{
    // The option members are initialised before this body runs, so they are complete when they are
    // registered here.
    SimParser()
    {
        // Makes "-ports 4" mean the same as "--ports 4"; by default Qt would read it as the short
        // options p, o, r, t and s. It must be set before parse.
        p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        p.addOptions({ports, interval, scenario, random, seed, gap, follow, delay, loop, truth,
                      devices, linger, tty, tagList, delivery, layout, help, version});
    }

    // Nothing when the option is absent or in range (then stored); otherwise the error text.
    std::optional<QString> whole(const QCommandLineOption &opt, qint64 low, qint64 high,
                                 qint64 *into) const
    {
        // An absent option leaves *into as it was, which is how the defaults of SimOptions
        // survive.
        if (!p.isSet(opt))
            return std::nullopt;
        // When an option is given more than once, value returns the last one.
        const auto v = Whole(p.value(opt), low, high);
        if (!v)
            return QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'.")
                .arg(opt.names().first())
                .arg(low)
                .arg(high)
                .arg(p.value(opt));
        *into = *v;
        return std::nullopt;
    }

    // The readers query the parser with the same option objects that were registered, so an
    // option's name is spelled only once.
    QCommandLineParser p;
    // The third argument names the value and thereby makes the option take one; loop, help and
    // version have none and are plain flags. A new option must also be added to the list in the
    // constructor.
    const QCommandLineOption ports {QStringLiteral("ports"), {}, QStringLiteral("N")};
    const QCommandLineOption interval {QStringLiteral("interval-ms"), {}, QStringLiteral("MS")};
    const QCommandLineOption scenario {QStringLiteral("scenario"), {}, QStringLiteral("FILE")};
    const QCommandLineOption random {QStringLiteral("random"), {}, QStringLiteral("COUNT")};
    const QCommandLineOption seed {QStringLiteral("seed"), {}, QStringLiteral("S")};
    const QCommandLineOption gap {QStringLiteral("gap-ms"), {}, QStringLiteral("MS")};
    const QCommandLineOption follow {QStringLiteral("follow-ms"), {}, QStringLiteral("MS")};
    const QCommandLineOption delay {QStringLiteral("start-delay-ms"), {}, QStringLiteral("MS")};
    const QCommandLineOption loop {QStringLiteral("loop")};
    const QCommandLineOption truth {QStringLiteral("truth"), {}, QStringLiteral("FILE")};
    const QCommandLineOption devices {QStringLiteral("devices"), {}, QStringLiteral("FILE")};
    const QCommandLineOption linger {QStringLiteral("linger"), {}, QStringLiteral("SECONDS")};
    const QCommandLineOption tty {QStringLiteral("tty"), {}, QStringLiteral("PATH")};
    const QCommandLineOption tagList {QStringLiteral("tag-list"), {}, QStringLiteral("FILE")};
    const QCommandLineOption delivery {QStringLiteral("delivery"), {}, QStringLiteral("MODE")};
    const QCommandLineOption layout {QStringLiteral("layout"), {}, QStringLiteral("NAME")};
    const QCommandLineOption help {QStringList {QStringLiteral("help"), QStringLiteral("h")}};
    const QCommandLineOption version {QStringLiteral("version")};
};

// "--interval-ms A..B"; a single number is read with the other numbers.
std::optional<QString> ReadIntervalRange(const SimParser &s, SimOptions *o)
{
    const QCommandLineParser &p = s.p;
    // Without ".." this leaves intervalMaxMs at 0, and ReadNumbers then reads the option as a
    // single number.
    if (!p.isSet(s.interval) || !p.value(s.interval).contains(QLatin1String("..")))
        return std::nullopt;
    const auto low = Whole(p.value(s.interval).section(QLatin1String(".."), 0, 0), 1, 10000);
    // Takes everything after the first "..", so "10..20..30" gives "20..30" here, which is no
    // number and is refused. "10.." gives an empty text and fails too.
    const auto high = Whole(p.value(s.interval).section(QLatin1String(".."), 1), 1, 10000);
    // Equal ends are allowed: "5..5" gives 5 ms to every slot.
    if (!low || !high || *high < *low)
        return QStringLiteral("--interval-ms wants a whole number from 1 to 10000, or A..B "
                              "with A <= B, not '%1'.")
            .arg(p.value(s.interval));
    o->intervalMs = *low;
    // A value above 0 marks a range, for ReadNumbers and for SlotIntervalsMs; the lower bound of 1
    // guarantees it.
    o->intervalMaxMs = *high;
    return std::nullopt;
}

std::optional<QString> ReadDelivery(const SimParser &s, SimOptions *o)
{
    // Without the option the word "frames" is parsed instead, so the default takes the same path
    // as a given mode.
    const auto mode = ParseDeliveryMode(s.p.isSet(s.delivery) ? s.p.value(s.delivery)
                                                              : QStringLiteral("frames"));
    if (!mode)
        return QStringLiteral(
                   "--delivery wants frames, usb[:1..255], pieces[:1..1000] or split[:1..8], "
                   "not '%1'.")
            .arg(s.p.value(s.delivery));
    o->delivery = *mode;
    // Without --layout the default in SimOptions stays.
    if (s.p.isSet(s.layout)) {
        const auto layout = ParseFrameLayout(s.p.value(s.layout));
        if (!layout)
            return QStringLiteral("--layout wants fixed, checksum, antenna or status, not '%1'.")
                .arg(s.p.value(s.layout));
        o->layout = *layout;
    }
    return std::nullopt;
}

std::optional<QString> ReadNumbers(const SimParser &s, SimOptions *o)
{
    // whole stores a qint64 while ports is an int, so the number goes through this copy, which
    // starts at the default.
    qint64 portCount = o->ports;
    qint64 count = 0;
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    // The text of a range is no whole number, so reading it again below would turn a good A..B
    // into an error.
    const bool intervalRange = o->intervalMaxMs > 0;
    // All the calls in the list run, in order, before the loop looks at the first result. When one
    // fails, the good values of the others are already stored, so the options are to be used only
    // if no error comes back.
    for (const auto &error :
         {s.whole(s.ports, 1, 8, &portCount),
          intervalRange ? std::nullopt : s.whole(s.interval, 1, 10000, &o->intervalMs),
          s.whole(s.random, 1, 100000000, &count), s.whole(s.gap, 0, kDay, &o->gapMs),
          s.whole(s.follow, 0, kDay, &o->followMs), s.whole(s.delay, 0, kDay, &o->startDelayMs)}) {
        if (error)
            return error;
    }
    o->ports = static_cast<int>(portCount);
    // randomCount is set only when the option was given, so that an empty one tells ReadSources
    // there is no random scenario.
    if (s.p.isSet(s.random))
        o->randomCount = count;
    // The seed may use the full unsigned 64-bit range, which Whole cannot return, so it is
    // converted on its own.
    if (s.p.isSet(s.seed)) {
        bool ok = false;
        o->seed = s.p.value(s.seed).toULongLong(&ok);
        if (!ok)
            return QStringLiteral("--seed wants a whole number, not '%1'.").arg(s.p.value(s.seed));
    }
    if (s.p.isSet(s.linger)) {
        bool ok = false;
        const double seconds = s.p.value(s.linger).toDouble(&ok);
        // Written as !(seconds >= 0) so that NaN is refused too, since every comparison with it is
        // false. Infinity fails the upper bound.
        if (!ok || !(seconds >= 0) || seconds > 86400)
            return QStringLiteral("--linger wants seconds from 0 to 86400, not '%1'.")
                .arg(s.p.value(s.linger));
        // Fractions of a second are kept to the millisecond: 1.5 becomes 1500.
        o->lingerMs = std::llround(seconds * 1000);
    }
    return std::nullopt;
}

// The files, the scenario's source and the devices written to, which must fit together.
std::optional<QString> ReadSources(const SimParser &s, SimOptions *o)
{
    const QCommandLineParser &p = s.p;
    // An option that was not given has an empty value, so an empty name stands for no file.
    o->scenarioFile = p.value(s.scenario);
    o->truthFile = p.value(s.truth);
    o->devicesFile = p.value(s.devices);
    o->tagListFile = p.value(s.tagList);
    if (!o->tagListFile.isEmpty() && !o->randomCount)
        return QStringLiteral("--tag-list names the tags of a random scenario; it needs --random.");
    o->loop = p.isSet(s.loop);
    // values collects every --tty in the order given, and the first device becomes slot 1.
    o->ttys = p.values(s.tty);

    // Equal means both or neither were given; exactly one source is wanted.
    if (p.isSet(s.scenario) == p.isSet(s.random))
        return QStringLiteral("Give either --scenario FILE or --random COUNT.");
    if (o->loop && !p.isSet(s.random))
        return QStringLiteral("--loop repeats a random scenario; it needs --random.");
    if (!o->ttys.isEmpty()) {
        // The same limit as the upper bound of --ports.
        if (o->ttys.size() > 8)
            return QStringLiteral("At most 8 --tty devices, one per reader slot.");
        // Compared only when --ports was given, as otherwise its default of 8 would clash with,
        // say, two devices.
        if (p.isSet(s.ports) && o->ports != o->ttys.size())
            return QStringLiteral("--ports %1 does not match the %2 --tty devices.")
                .arg(o->ports)
                .arg(o->ttys.size());
        // From here on ports is the number of devices, so SlotIntervalsMs yields one interval for
        // each of them.
        o->ports = static_cast<int>(o->ttys.size());
    }
    return std::nullopt;
}

} // namespace

// The caller's object should hold the defaults on entry, because the readers overwrite mostly what
// the command line names. After an error it may be partly filled.
std::optional<QString> ParseSimOptions(const QStringList &arguments, SimOptions *o)
{
    SimParser s;
    // parse only reports a fault, where QCommandLineParser's process would print it and end the
    // program.
    if (!s.p.parse(arguments))
        return s.p.errorText();
    // Asked for the help or the version, the rest of the line does not matter.
    if (s.p.isSet(s.help) || s.p.isSet(s.version)) {
        o->help = s.p.isSet(s.help);
        // If both are asked for, help wins, so the two flags are never set together here.
        o->version = !o->help;
        return std::nullopt;
    }
    // No option-less arguments exist, so a forgotten "--" or a stray file name is reported rather
    // than ignored.
    if (!s.p.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(s.p.positionalArguments().first());
    // In this order, so that the first fault of a command line is the one reported.
    for (const auto read : {ReadIntervalRange, ReadDelivery, ReadNumbers, ReadSources}) {
        if (auto error = read(s, o))
            return error;
    }
    return std::nullopt;
}

// The defaults and ranges in this text are written by hand, so a change to SimOptions, to the
// limits in the readers or to the size of the tag pool has to be repeated here.
QString SimHelpText()
{
    return QStringLiteral(
        "Usage: velmora-reader-sim (--scenario FILE | --random COUNT) [options]\n"
        "\n"
        "Simulates up to eight RFID readers on pseudo-terminals (or serial devices): every read\n"
        "of a tag is a 9-byte frame, bytes 3..7 the 40-bit tag, repeated every interval while\n"
        "the tag is in the reader's field. Prints each slot's terminal path, plays the scenario,\n"
        "and ends with it (or on SIGINT/SIGTERM).\n"
        "\n"
        "  --ports N             pseudo-terminals to open, 1..8 (default 8)\n"
        "  --tty PATH            write to this serial device instead (repeat, one per slot)\n"
        "  --interval-ms MS      time between repeated frames (default 20); A..B spreads the\n"
        "                        slots evenly from A ms (slot 1) to B ms (the last slot)\n"
        "  --delivery MODE       how the bytes reach the terminal: frames (default), each frame\n"
        "                        in one write; usb:MS, at line speed (57600 baud) in packets\n"
        "                        at an adapter's latency timer of MS (default 16), so packets\n"
        "                        split frames and join them; pieces:MS, at line speed in\n"
        "                        pieces of 1 to 24 bytes, each up to MS (default 10) late;\n"
        "                        split:N, each frame in two writes, its first N bytes (default\n"
        "                        4) and the rest a millisecond later\n"
        "  --layout NAME         the bytes around the tag: fixed (default; STX, 9, 0, ..., ETX),\n"
        "                        checksum (byte 8 the XOR of bytes 0 to 7), antenna (byte 2 1\n"
        "                        or 2, changing every 5 passages), status (byte 2 counting\n"
        "                        the frames)\n"
        "  --scenario FILE       one passage a line: tag slot start_ms dwell_ms; # comments;\n"
        "                        tag as decimal, 0x hex or pppp-nnnnnnnnnn\n"
        "  --random COUNT        COUNT random passages over the slots, from a pool of 12 tags\n"
        "  --seed S              seed of the random scenario (default 1)\n"
        "  --gap-ms MS           least time between passages on one slot (default 600);\n"
        "                        keep it well above the reader's presence time-out\n"
        "  --follow-ms MS        with --random: at random, half of the passages are followed on\n"
        "                        their slot by another tag 0 to MS ms after they end, instead\n"
        "                        of the gap (default 0: never); below the reader's presence\n"
        "                        time-out the first tag is replaced and gets no passage\n"
        "  --loop                with --random: keep drawing passages until stopped\n"
        "  --start-delay-ms MS   time before the first frame, to connect a reader (default 1000)\n"
        "  --linger SECONDS      keep the terminals open this long after the last frame\n"
        "  --truth FILE          write the passages as sent (TSV) to FILE\n"
        "  --devices FILE        write COM1..COMn = terminal paths into FILE's [devices]\n"
        "                        section (e.g. velmora.ini), the rest of the file untouched\n"
        "  --tag-list FILE       with --random: write the scenario's tags with made-up names\n"
        "                        as a Velmora tag list, unless FILE already exists\n"
        "  --help                this text\n"
        "  --version             the program's name and version\n"
        "\n"
        "Exit status: 0 when the scenario was played (or stopped by SIGINT/SIGTERM), and for\n"
        "--help and --version; 2 when the command line is wrong, the scenario file cannot be\n"
        "read or holds a bad line, a terminal cannot be opened, or a file cannot be written.\n");
}

// Returns o.ports entries, slot n at index n - 1. The range 10..20 over 8 slots gives 10, 11, 13,
// 14, 16, 17, 19 and 20 ms: slot 2 is 10 + 10 * 1 / 7 = 11.43, rounded to 11.
std::vector<qint64> SlotIntervalsMs(const SimOptions &o)
{
    std::vector<qint64> out;
    for (int n = 1; n <= o.ports; ++n) {
        // A single slot takes the lower end of a range; the formula below would divide by ports -
        // 1, which is 0.
        if (o.intervalMaxMs <= 0 || o.ports == 1)
            out.push_back(o.intervalMs);
        else
            out.push_back(
                o.intervalMs
                + std::llround(double(o.intervalMaxMs - o.intervalMs) * (n - 1) / (o.ports - 1)));
    }
    return out;
}

} // namespace velmora::sim
