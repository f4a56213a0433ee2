// SPDX-License-Identifier: Apache-2.0
// Writes a week of hourly passage files for the report benchmark: N passages of 8 readers over
// 168 hours, as the program writes them (numbered lines, tab-separated, CR LF, names), and a tag
// list naming most of the tags.
//
// Usage: bench_report_week FOLDER [--passages N] [--tags T] [--seed S]
#include "core/TagId.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const char *text)
{
    std::fprintf(stderr, "bench_report_week: %s\n", text);
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        Die("usage: bench_report_week FOLDER [--passages N] [--tags T] [--seed S]");
    const std::string folder = argv[1];
    long long passages = 1'000'000;
    int tags = 400;
    unsigned seed = 2026;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--passages"))
            passages = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--tags"))
            tags = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = unsigned(std::atoi(argv[i + 1]));
        else
            Die("unknown option");
    }
    std::mt19937_64 random(seed);
    std::vector<std::string> tagText(static_cast<size_t>(tags));
    std::vector<std::string> tagName(static_cast<size_t>(tags));
    const std::string listPath = folder + "/rfid_tags.txt";
    FILE *list = std::fopen(listPath.c_str(), "wb");
    if (!list)
        Die("cannot write the tag list");
    for (int t = 0; t < tags; ++t) {
        tagText[size_t(t)] = velmora::TagIdText(velmora::TagIdOf(1 + t % 7, 1000 + t * 37));
        if (t % 5 != 4) // every fifth tag has no name
            tagName[size_t(t)] = "Runner " + std::to_string(t + 1);
        std::fprintf(list, "%s=%s\r\n", tagText[size_t(t)].c_str(), tagName[size_t(t)].c_str());
    }
    std::fclose(list);

    // Some tags come far more often than others, as at a real station.
    std::discrete_distribution<int> whichTag = [&] {
        std::vector<double> w(static_cast<size_t>(tags));
        for (int t = 0; t < tags; ++t)
            w[size_t(t)] = 1.0 / (1 + t % 50);
        return std::discrete_distribution<int>(w.begin(), w.end());
    }();
    std::lognormal_distribution<double> dwell(6.5, 1.2); // ms beyond the time-out
    std::uniform_int_distribution<int> reader(1, 8);

    const int hours = 168;
    long long number = 0;
    std::string line;
    for (int h = 0; h < hours; ++h) {
        const int day = 1 + h / 24, hour = h % 24;
        char name[64];
        std::snprintf(name, sizeof name, "%s/202103%02d_%02d0000.txt", folder.c_str(), day, hour);
        FILE *f = std::fopen(name, "wb");
        if (!f)
            Die("cannot write an hourly file");
        const long long inHour = passages / hours + (h < passages % hours ? 1 : 0);
        // Lines go to the file in the order the passages end, as the program closes them.
        struct Row
        {
            long long startMs, durationMs;
            int reader, tag;
        };
        std::vector<Row> rows;
        rows.reserve(static_cast<size_t>(inHour));
        for (long long k = 0; k < inHour; ++k)
            rows.push_back({k * 3'600'000 / inHour, 211 + static_cast<long long>(dwell(random)),
                            reader(random), whichTag(random)});
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return a.startMs + a.durationMs < b.startMs + b.durationMs;
        });
        for (const Row &r : rows) {
            const long long ms = r.startMs;
            const auto t = static_cast<size_t>(r.tag);
            char buf[160];
            const int n = std::snprintf(
                buf, sizeof buf, "%lld\t2021.03.%02d\t%02d:%02lld:%02lld.%03lld\t%d\t%lld\t%s",
                ++number, day, hour, ms / 60000, ms / 1000 % 60, ms % 1000, r.reader, r.durationMs,
                tagText[t].c_str());
            std::fwrite(buf, 1, static_cast<size_t>(n), f);
            if (!tagName[t].empty()) {
                std::fputc('\t', f);
                std::fputs(tagName[t].c_str(), f);
            }
            std::fputs("\r\n", f);
        }
        std::fclose(f);
    }
    std::printf("%lld passages in %d hourly files in %s\n", number, hours, folder.c_str());
    return 0;
}
