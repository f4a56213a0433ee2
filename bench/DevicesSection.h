#pragma once

// The [devices] section of a settings file (COMn=path), for the bench programs that attach to
// the simulator's terminals without Qt.
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

template<int Slots>
std::array<std::string, Slots + 1> DevicesOf(const char *path)
{
    std::array<std::string, Slots + 1> out;
    std::ifstream in(path);
    std::string line;
    bool inDevices = false;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inDevices = line == "[devices]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inDevices || line.rfind("COM", 0) != 0 || eq == std::string::npos)
            continue;
        const int n = std::atoi(line.substr(3, eq - 3).c_str());
        if (n >= 1 && n <= Slots)
            out[static_cast<std::size_t>(n)] = line.substr(eq + 1);
    }
    return out;
}
