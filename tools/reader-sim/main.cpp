// SPDX-License-Identifier: Apache-2.0
// velmora-reader-sim: simulated RFID readers on pseudo-terminals, for trying Velmora without
// hardware, the end-to-end test and the timing benchmarks. See --help.

#include "core/Errors.h"
#include "reader-sim/DevicesSection.h"
#include "reader-sim/MonotonicClock.h"
#include "reader-sim/RandomScenario.h"
#include "reader-sim/ScenarioParser.h"
#include "reader-sim/ScenarioPlayer.h"
#include "reader-sim/SimOptions.h"
#include "reader-sim/SimTerminal.h"
#include "reader-sim/TagListFile.h"

#include <QFile>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>

using namespace velmora::sim;
using velmora::VelmoraError;

namespace {

// Runs the simulator as one straight sequence: parse the options, load the scenario, open a
// terminal per slot, write the start files, then let a ScenarioPlayer play the passages. A failure
// in any of the steps before playing ends the program with exit code 2. The terminals vector owns
// the terminals and must outlive the player, which gets bare pointers to them. The signal handler
// sets g_stop, and both the player and the final wait are given it to know when to end.
std::atomic<bool> g_stop {false};

void OnSignal(int)
{
    // A handler may interrupt any code, so it only sets the flag and leaves the summary and
    // cleanup to main.
    g_stop.store(true);
}

void InstallSignalHandlers()
{
    struct sigaction sa
    {
    };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a signal should cut a sleep short
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int Fail(const QString &message)
{
    std::fprintf(stderr, "velmora-reader-sim: %s\n", qPrintable(message));
    // Returned so that main can end with it directly; the helpers ignore it and report failure
    // through their own return values.
    return 2;
}

// The passages of the scenario file, or its line errors printed and nothing.
std::optional<std::vector<Passage>> LoadScenario(const SimOptions &options)
{
    // No file is not a failure: the empty list lets main go on, where nullopt would end it.
    if (options.scenarioFile.isEmpty())
        return std::vector<Passage> {};
    QFile file(options.scenarioFile);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(VelmoraError::cannotOpen(options.scenarioFile, file.errorString()).message());
        return std::nullopt;
    }
    const ParsedScenario parsed = ParseScenario(file.readAll(), options.ports);
    for (const auto &e : parsed.errors)
        std::fprintf(stderr, "%s:%d: %s\n", qPrintable(options.scenarioFile), e.line,
                     qPrintable(e.message));
    // Checked after the loop, so one run prints all the errors found; a single one rejects the
    // whole scenario.
    if (!parsed.errors.empty())
        return std::nullopt;
    return parsed.passages;
}

// One terminal a slot, each path printed; empty after a failure, which is printed.
std::vector<std::unique_ptr<SimTerminal>> OpenTerminals(const SimOptions &options)
{
    std::vector<std::unique_ptr<SimTerminal>> terminals;
    for (int slot = 1; slot <= options.ports; ++slot) {
        QString error;
        // Slots count from 1 but ttys from 0, so slot 1 takes ttys[0]. A non-empty ttys must hold
        // at least options.ports entries.
        auto terminal = options.ttys.isEmpty()
            ? SimTerminal::openPty(&error)
            : SimTerminal::openTty(options.ttys[slot - 1], &error);
        if (!terminal) {
            Fail(error);
            // Leaving here also destroys the terminals opened for earlier slots.
            return {};
        }
        std::printf("slot %d: %s\n", slot, qPrintable(terminal->path()));
        terminals.push_back(std::move(terminal));
    }
    // Output to a pipe is buffered, so without this a program waiting for the paths might not see
    // them while the simulator runs.
    std::fflush(stdout);
    return terminals;
}

// The files the simulator writes before it plays: the devices section, the truth file's header
// and the tag list. The error text of the first that fails.
std::optional<QString> WriteStartFiles(const SimOptions &options,
                                       const std::vector<std::unique_ptr<SimTerminal>> &terminals,
                                       TruthWriter &truth, const RandomScenario &random)
{
    if (!options.devicesFile.isEmpty()) {
        QList<QByteArray> paths;
        for (const auto &t : terminals)
            paths << t->path().toLocal8Bit();
        if (auto error = WriteDevicesFile(options.devicesFile, paths))
            return error;
    }
    if (!options.truthFile.isEmpty()) {
        if (auto error = truth.open(options.truthFile))
            return error;
    }
    // An existing tag list is kept as it is, whereas the truth file is truncated on each run.
    if (!options.tagListFile.isEmpty() && !QFile::exists(options.tagListFile)) {
        QFile list(options.tagListFile);
        if (!list.open(QIODevice::WriteOnly) || list.write(TagListText(random.tagPool())) < 0)
            return VelmoraError::cannotCreate(options.tagListFile, list.errorString()).message();
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SimOptions options;
    if (const auto error = ParseSimOptions(arguments, &options))
        return Fail(*error + QStringLiteral(" (see --help)"));
    if (options.help) {
        std::fputs(qPrintable(SimHelpText()), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("velmora-reader-sim %s\n", VELMORA_VERSION);
        return 0;
    }
    const auto passages = LoadScenario(options);
    if (!passages)
        return 2;
    const auto terminals = OpenTerminals(options);
    if (terminals.empty())
        return 2;
    TruthWriter truth;
    RandomScenario random(options.ports, options.seed, options.gapMs, options.followMs);
    if (const auto error = WriteStartFiles(options, terminals, truth, random))
        return Fail(*error);

    std::vector<SimTerminal *> slotTerminals;
    for (const auto &t : terminals)
        slotTerminals.push_back(t.get());
    ScenarioPlayer player(slotTerminals, SlotIntervalsMs(options),
                          options.truthFile.isEmpty() ? nullptr : &truth);
    player.setDelivery(options.delivery, options.seed);
    player.setLayout(options.layout);
    for (const auto &p : *passages)
        player.add(p);
    qint64 left = options.randomCount.value_or(0);
    if (options.randomCount) {
        // Captures by reference, so left and random must live until run returns. Without loop, a
        // count of 2 finds left at 2, then 1, and ends at 0. With loop, left is not touched and
        // the source never ends.
        player.setSource([&]() -> std::optional<Passage> {
            if (!options.loop && left-- <= 0)
                return std::nullopt;
            return random.next();
        });
    }

    // Until here a signal has its default effect and ends the process at once, as nothing in the
    // setup looks at g_stop.
    InstallSignalHandlers();
    const qint64 startNs = MonotonicClock::nowNs() + options.startDelayMs * 1000000;
    const ScenarioPlayer::Summary summary = player.run(startNs, g_stop);
    // Keeps the terminals open for a while after the last passage, since they are destroyed when
    // main returns. A stopped run skips the wait.
    if (!summary.stopped && options.lingerMs > 0)
        MonotonicClock::sleepUntil(MonotonicClock::nowNs() + options.lingerMs * 1000000, g_stop);

    // A signal during the final wait comes too late for summary.stopped, so g_stop is checked as
    // well.
    std::printf("%s: %lld passages, %lld frames sent, %lld dropped\n",
                summary.stopped || g_stop.load() ? "stopped" : "done",
                static_cast<long long>(summary.passages), static_cast<long long>(summary.sent),
                static_cast<long long>(summary.dropped));
    return 0;
}
