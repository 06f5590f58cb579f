// The inputs the fuzz targets kept (fuzz/corpus/TARGET), for the unit
// tests that run them again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace corpus_support {

// The inputs a fuzzer kept, by file name.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> corpus(const char* target) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    const std::filesystem::path dir = std::filesystem::path(LUMAVOX_FUZZ_CORPUS) / target;
    if (!std::filesystem::is_directory(dir)) return inputs;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        inputs.emplace_back(file.path().string(), std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                                                       std::istreambuf_iterator<char>()));
    }
    return inputs;
}

// Every input the fuzzers kept runs again, in the normal and the sanitizer
// builds: a fixed cause stays fixed.
inline void replayCorpus(const char* target, int (*entry)(const uint8_t*, size_t)) {
    const auto inputs = corpus(target);
    ASSERT_FALSE(inputs.empty()) << "no corpus for " << target;
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace corpus_support
