// SPDX-License-Identifier: Apache-2.0
#pragma once

// The [devices] section of a settings file (COMn=path), for the bench programs that attach to
// the simulator's terminals without Qt. Read as the program reads it: lines end at CR LF, LF or
// CR; blanks (codes 0 to 32) around names and values do not count; ";" and "#" start comments;
// "[name]" starts a section and text after the "]" is ignored; section and key names match in
// any case; the first "devices" section and the first entry of a name count.
#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace bench_ini {

inline std::string Trimmed(const std::string &s)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return s.substr(begin, end - begin);
}

inline std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace bench_ini

template<int Slots>
std::array<std::string, Slots + 1> DevicesOf(const char *path)
{
    using namespace bench_ini;
    std::array<std::string, Slots + 1> out;
    std::array<bool, Slots + 1> seen {};
    std::ifstream in(path, std::ios::binary);
    std::string text {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    enum { Before, Inside, After } where = Before;
    std::size_t begin = 0;
    while (begin < text.size() && where != After) {
        const std::size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        const std::string line = Trimmed(text.substr(begin, end - begin));
        begin = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']', 1);
            if (close == std::string::npos)
                continue;
            if (where == Inside)
                where = After;
            else if (Upper(Trimmed(line.substr(1, close - 1))) == "DEVICES")
                where = Inside;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (where != Inside || eq == std::string::npos)
            continue;
        const std::string key = Upper(Trimmed(line.substr(0, eq)));
        for (std::size_t n = 1; n <= std::size_t(Slots); ++n) {
            if (key == "COM" + std::to_string(n) && !seen[n]) {
                seen[n] = true;
                out[n] = Trimmed(line.substr(eq + 1));
            }
        }
    }
    return out;
}
