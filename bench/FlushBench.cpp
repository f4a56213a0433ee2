// SPDX-License-Identifier: Apache-2.0
// Cost of the once-a-minute flush of a full hour (100 000 passage lines) against the least that
// writing the same bytes durably costs: one write() and the fdatasync() that QSaveFile's commit
// also does. Wall-clock times. Without a journal the flush writes on the calling thread; in the
// program the journal's writer thread writes and syncs the file, and the GUI thread pays only
// for turning the list into bytes: both are measured. Files go to a temporary folder (TMPDIR, or
// VELMORA_BENCH_DIR when set).
#include "core/FileText.h"
#include "core/TagId.h"
#include "storage/PassageJournal.h"
#include "storage/PassageLogWriter.h"
#include "support/FakeClock.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace velmora;

namespace {

constexpr int HourLines = 100000;
// A minute of passages at the load benchmark's rate (eight readers, ~4.8 passages a second).
constexpr int MinuteLines = 300;

// Passage lines as the detector writes them: a quarter of the tags carry a name.
QStringList HourOfPassages()
{
    QStringList lines;
    lines.reserve(HourLines);
    for (int k = 1; k <= HourLines; ++k) {
        const int second = k * 3600 / HourLines;
        QString line = QString::number(k) + QStringLiteral("\t2021.03.03\t14:")
                       + QString::number(second / 60).rightJustified(2, QLatin1Char('0'))
                       + QLatin1Char(':')
                       + QString::number(second % 60).rightJustified(2, QLatin1Char('0'))
                       + QLatin1Char('.')
                       + QString::number(k * 37 % 1000).rightJustified(3, QLatin1Char('0'))
                       + QLatin1Char('\t') + QString::number(k % 8 + 1) + QLatin1Char('\t')
                       + QString::number(60 + k * 131 % 1500) + QLatin1Char('\t')
                       + QString::fromStdString(TagIdText(TagIdOf(1000 + k % 12, 5000000 + k % 12)));
        if (k % 4 == 0)
            line += QStringLiteral("\tRunner ") + QString::number(k % 12);
        lines << line;
    }
    return lines;
}

// The benchmark's working folder, the one the log writer writes into.
class WorkDir
{
public:
    WorkDir()
        : m_dir(qEnvironmentVariableIsSet("VELMORA_BENCH_DIR")
                    ? qEnvironmentVariable("VELMORA_BENCH_DIR") + QStringLiteral("/flush-XXXXXX")
                    : QDir::tempPath() + QStringLiteral("/velmora-flush-XXXXXX"))
        , m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
    }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

void FlushFullHour(benchmark::State &s)
{
    WorkDir dir;
    AppState state;
    test::FakeClock clock; // a fixed hour: no rotation halfway through the run
    state.passageLog = HourOfPassages();
    // Without the writer thread: the hour's bytes, joined and replaced on the calling thread.
    for (auto _ : s)
        WriteFileAtomically(PassageLogWriter::HourFileName(clock.now()),
                            JoinCrLf(state.passageLog));
    s.SetBytesProcessed(s.iterations() * JoinCrLf(state.passageLog).size());
}
BENCHMARK(FlushFullHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// As in the program: the journal's writer thread writes the file and then forgets the minute's
// lines it had journaled. GuiThread: what the tick pays, the bytes handed over. ToDisk: until
// the file is on disk and the journal trimmed.
void FlushFullHourWithJournal(benchmark::State &s, bool toDisk)
{
    WorkDir dir;
    AppState state;
    test::FakeClock clock;
    state.passageLog = HourOfPassages();
    PassageLogWriter *flusher = nullptr;
    PassageJournal journal([&flusher] { return flusher->fileForLine(); });
    PassageLogWriter writer(state, clock, journal);
    flusher = &writer;
    for (auto _ : s) {
        s.PauseTiming();
        for (int k = 0; k < MinuteLines; ++k)
            journal.passageRecorded(state.passageLog.at(k));
        journal.waitUntilWritten();
        state.logDirty = true;
        s.ResumeTiming();
        writer.flush();
        if (!toDisk)
            s.PauseTiming();
        journal.waitUntilWritten();
        writer.collect();
        if (!toDisk)
            s.ResumeTiming();
    }
}
void FlushFullHourWithJournalGuiThread(benchmark::State &s)
{
    FlushFullHourWithJournal(s, false);
}
void FlushFullHourWithJournalToDisk(benchmark::State &s)
{
    FlushFullHourWithJournal(s, true);
}
BENCHMARK(FlushFullHourWithJournalGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlushFullHourWithJournalToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the same bytes, one write(), one fdatasync().
void OneWriteAndSync(benchmark::State &s)
{
    WorkDir dir;
    const QByteArray bytes = JoinCrLf(HourOfPassages());
    for (auto _ : s) {
        const int fd = ::open("hour.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()
            || ::fdatasync(fd) != 0) {
            s.SkipWithError("cannot write");
            if (fd >= 0)
                ::close(fd);
            break;
        }
        ::close(fd);
    }
    s.SetBytesProcessed(s.iterations() * bytes.size());
}
BENCHMARK(OneWriteAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the flush, to tell where the time goes: turning the list into bytes ...
void JoinCrLfFullHour(benchmark::State &s)
{
    const QStringList lines = HourOfPassages();
    for (auto _ : s)
        benchmark::DoNotOptimize(JoinCrLf(lines));
}
BENCHMARK(JoinCrLfFullHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and replacing the file atomically (temporary file, write, sync, rename).
void WriteFileAtomicallyFullHour(benchmark::State &s)
{
    WorkDir dir;
    const QByteArray bytes = JoinCrLf(HourOfPassages());
    for (auto _ : s)
        WriteFileAtomically(QStringLiteral("hour.txt"), bytes);
}
BENCHMARK(WriteFileAtomicallyFullHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the flush as a multiple of the yardstick.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular) // plain text: the figures go into files and scripts
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            std::string name = r.benchmark_name();
            // With repetitions the median stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name != "median")
                    continue;
                name = r.run_name.function_name;
            } else if (r.repetitions > 1) {
                continue;
            }
            m_ms[name] = r.GetAdjustedRealTime(); // in the benchmark's unit, ms here
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = m_ms.find("OneWriteAndSync");
        if (base == m_ms.end() || base->second <= 0)
            return;
        std::printf("\nflush of %d lines, as a multiple of one write() + fdatasync() of the same "
                    "bytes (%.2f ms):\n",
                    HourLines, base->second);
        for (const char *name :
             {"FlushFullHour", "FlushFullHourWithJournalGuiThread",
              "FlushFullHourWithJournalToDisk", "JoinCrLfFullHour",
              "WriteFileAtomicallyFullHour"}) {
            const auto it = m_ms.find(name);
            if (it != m_ms.end())
                std::printf("  %-40s %8.2f ms  %5.2f x\n", name, it->second,
                            it->second / base->second);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
