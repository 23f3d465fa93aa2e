// Small file and shell helpers of the tests that run the program as a process.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rovaz_test {

// A file's whole content ("" when it cannot be read).
inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes text as the file's whole content.
inline void WriteAll(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// s as one word of a POSIX shell command line.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace rovaz_test
