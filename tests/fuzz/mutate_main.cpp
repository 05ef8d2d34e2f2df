// Drives a fuzz target where libFuzzer is not at hand: the seed files, mutated at random, for a
// given number of seconds. Build it with the sanitizers so that a fault stops it.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Feeds whatever target is linked in with mutated copies of seeds held in memory, so the disk is
// read once, before the clock starts. The deadline ends the run, while the run count is only
// reported. Nothing here handles a crash: a fault has to end the process itself, and reaching the
// last message is what success means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS SEED...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> seeds;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937_64 random(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[1]));
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int k = 0; k < 1000; ++k, ++runs) {
            std::string input = seeds[random() % seeds.size()];
            // The new length is 0 to the old size, and one time in four 64 more, filled with zero
            // bytes: a 10-byte seed becomes 0 to 10 or 64 to 74 bytes.
            if (!input.empty()) input.resize(random() % (input.size() + 1) + (random() % 4 == 0 ? 64 : 0));
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits && !input.empty(); ++e) {
                const std::size_t at = random() % input.size();
                switch (random() % 4) {
                    case 0: input[at] = static_cast<char>(random()); break;
                    case 1: input[at] = '\xFF'; break;
                    case 2: input[at] = '\0'; break;
                    default: input.insert(at, std::string(random() % 16, static_cast<char>(random()))); break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        }
    }
    std::printf("%ld inputs, no fault\n", runs);
    return 0;
}
