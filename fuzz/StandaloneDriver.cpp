// SPDX-License-Identifier: Apache-2.0
// Runs a libFuzzer-style target without libFuzzer: every file of the seed corpus, then random
// mutations of them until the time is up. Deterministic: the same seed every run.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size);

namespace {

const QByteArray *g_current = nullptr;

// A target that finds a fault aborts; show the input that did it, as libFuzzer would.
void onAbort(int)
{
    if (g_current) {
        std::fprintf(stderr, "fault on input (%lld bytes): %s\n",
                     static_cast<long long>(g_current->size()), g_current->toHex().constData());
    }
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void run(const QByteArray &input)
{
    g_current = &input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.constData()),
                           static_cast<size_t>(input.size()));
}

QByteArray mutate(QByteArray input, std::mt19937 &rng)
{
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const auto pos = input.isEmpty() ? 0 : static_cast<qsizetype>(rng() % input.size());
        switch (rng() % 5) {
        case 0: // flip a bit
            if (!input.isEmpty())
                input[pos] = static_cast<char>(input[pos] ^ (1 << (rng() % 8)));
            break;
        case 1: // insert a random byte
            input.insert(pos, static_cast<char>(rng()));
            break;
        case 2: // drop a byte
            if (!input.isEmpty())
                input.remove(pos, 1);
            break;
        case 3: // an interesting byte
        {
            static const char interesting[] = {'\0', '\r', '\n', '=', ';', '[', ']', '$', 'x',
                                               '-', '\t', ' ', '\x7f', '\xff', '\x80', '9'};
            input.insert(pos, interesting[rng() % sizeof interesting]);
            break;
        }
        default: // repeat a slice
            if (!input.isEmpty()) {
                const auto len = 1 + static_cast<qsizetype>(rng() % 16);
                input.insert(pos, input.mid(pos, len));
            }
        }
    }
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 3;
    std::vector<QByteArray> corpus;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
            continue;
        }
        const QDir dir(arg);
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                corpus.push_back(f.readAll());
        }
    }
    std::signal(SIGABRT, onAbort);
    if (corpus.empty())
        corpus.emplace_back();
    for (const QByteArray &input : corpus)
        run(input);
    std::mt19937 rng(20261216);
    QElapsedTimer timer;
    timer.start();
    long runs = static_cast<long>(corpus.size());
    while (timer.elapsed() < seconds * 1000) {
        run(mutate(corpus[rng() % corpus.size()], rng));
        ++runs;
    }
    std::printf("%ld inputs ran without a fault\n", runs);
    return 0;
}
