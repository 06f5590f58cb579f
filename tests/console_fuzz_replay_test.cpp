// The console fuzz target's kept inputs, run again by the front end's unit
// tests (the other targets': fuzz_replay_test.cpp).

#include <gtest/gtest.h>

#include <cstdint>

#include "corpus_support.h"

// The console target's entry point, built into the tests under another name.
extern "C" int fuzz_console_input(const uint8_t* data, size_t size);

TEST(FuzzCorpus, Console) { corpus_support::replayCorpus("console", fuzz_console_input); }
