// The settings store: loading, saving and finding VirtualDub over large stores, a save against
// writing its bytes once, and reading stores of every shape against their size.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>

#include "benchsupport.h"
#include "common/textfile.h"
#include "settings/formstorage.h"
#include "settings/locator.h"
#include "settings/regfile.h"
#include "settings/regtext.h"
#include "support/fakes.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;
using ost::bench::WriteOnceFloor;

namespace {

// The window's side, with the bench's own paths.
struct ListHost : test::FakeHost {
    // The list is emptied here, so that after a Restore the row count tells what came out of the
    // store.
    ListHost() {
        items.clear();
        jobs = "/vd/VirtualDub.jobs";
        vdub = "/vd/VirtualDub.exe";
        placement = {0, 1, -1, -1, -1, -1, 10, 10, 900, 500};
        screen = {1920, 1080};
    }
};

// Callers declare the store and the host before the storage, so both are still there when the
// storage is destroyed.
std::unique_ptr<TFormStorage> Storage(IStore& store, IFormHost& host) {
    auto s = std::make_unique<TFormStorage>(store, host, "/usr/bin/ostrevin");
    s->IniSection = "Ostrevin";
    s->StoredProps = {"ListBox2.Items", "virtualdubjobs.Text", "vdubPath.Text"};
    return s;
}

// The tag is what tells two lists of the same count apart: "second" for "first" changes every row
// and makes each one byte longer, while the count stays the same.
std::vector<std::string> Rows(int count, const char* tag) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(std::string("/home/user/VirtualDub/settings/") + tag + " pass " + std::to_string(i) + ".vcf");
    return rows;
}

// A store holding a list of `count` rows and a shell record of `count` programs, VirtualDub last.
std::string MakeStore(const Folder& folder, const std::string& name, int count) {
    std::string path = folder.path() + "/" + name;
    RegFileStore store(path);
    ListHost host;
    auto storage = Storage(store, host);
    storage->Restore();
    host.items = Rows(count, "first");
    // The list and the program names go in as one transaction, not as a write for each of the
    // `count` names.
    store.Transact([&] {
        storage->Save(false);
        // Stops one short to leave room for VirtualDub: a count of 10000 gives tool0 to tool9998,
        // then the entry below as number 10000.
        for (int i = 0; i + 1 < count; ++i)
            store.SetString(kMuiCacheKey, "c:\\programs\\tool" + std::to_string(i) + ".exe", "Tool");
        store.SetString(kMuiCacheKey, "c:\\vd\\VirtualDub.exe", "VirtualDub");
    });
    return path;
}

struct Times {
    double load = 0, save = 0, wiz = 0;
};

// Takes the three timings in the order a session would meet them, on one store object. MakeStore
// left "first" rows in the file, so round 0 saves "second", round 1 "first" again, and so on: each
// save has rows that differ from the stored ones.
Times Measure(const std::string& path, int count, int round) {
    Times t;
    // Declared outside the timed calls, since the save and the search reuse them and their
    // destruction must not count as load time.
    std::unique_ptr<RegFileStore> store;
    ListHost host;
    std::unique_ptr<TFormStorage> storage;
    ::malloc_trim(0);
    t.load = Seconds([&] {
        store = std::make_unique<RegFileStore>(path);
        storage = Storage(*store, host);
        storage->Restore();
    });
    // A short or empty list would make the load look fast, so a wrong count ends the run.
    if (host.items.size() != static_cast<std::size_t>(count)) std::abort();
    host.items = Rows(count, round % 2 ? "first" : "second");
    t.save = Seconds([&] { storage->Save(false); });
    t.wiz = Seconds([&] {
        if (!FindVirtualDub(*store)) std::abort();
    });
    return t;
}

// Reports how each step grows when the store is ten times larger: a ratio near 10 means linear
// growth, one near 100 quadratic.
void BM_StoreScaling(benchmark::State& state) {
    Folder folder;
    const std::string small = MakeStore(folder, "small.reg", 10000);
    const std::string large = MakeStore(folder, "large.reg", 100000);
    Times s, l;
    int round = 0;
    for (auto _ : state) {
        // Both sizes are measured in every round, so a slow spell of the machine tends to touch
        // both sides of the ratio.
        Times a = Measure(small, 10000, round), b = Measure(large, 100000, round);
        ++round;
        s.load += a.load, s.save += a.save, s.wiz += a.wiz;
        l.load += b.load, l.save += b.save, l.wiz += b.wiz;
        state.SetIterationTime(b.load + b.save + b.wiz);
    }
    // The sums are divided by the rounds for the means, so 0.8 s over 4 rounds reads 200 ms. The
    // ratios need no division, as both sums cover the same rounds.
    const double n = round;
    state.counters["load_100k_ms"] = l.load / n * 1e3;
    state.counters["save_100k_ms"] = l.save / n * 1e3;
    state.counters["wiz_100k_ms"] = l.wiz / n * 1e3;
    state.counters["load_tenfold_ratio"] = l.load / s.load;
    state.counters["save_tenfold_ratio"] = l.save / s.save;
    state.counters["wiz_tenfold_ratio"] = l.wiz / s.wiz;
}
BENCHMARK(BM_StoreScaling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SaveAgainstOneWrite(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.path() + "/user.reg";
    const std::string floorPath = folder.path() + "/floor.reg";
    RegFileStore store(path);
    ListHost host;
    auto storage = Storage(store, host);
    storage->Restore();
    double save = 0, floor = 0;
    int round = 0;
    for (auto _ : state) {
        // Alternating the tag gives every save new rows, beginning with "second", so no round
        // repeats the list saved just before it.
        host.items = Rows(10000, round++ % 2 ? "first" : "second");
        double t = Seconds([&] { storage->Save(false); });
        // Read back after the save and outside both timings, so the floor writes exactly the bytes
        // the save left in the file.
        const std::string bytes = ReadFileBytes(path);
        floor += Seconds([&] { WriteOnceFloor(floorPath, bytes); });
        save += t;
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = save / floor;
}
BENCHMARK(BM_SaveAgainstOneWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A store holding one binary value of about `bytes` bytes, written as hex continued over lines
// of 25 bytes each, as the registry editor exports it.
std::string ContinuedHexStore(std::size_t bytes) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"blob\"=hex:";
    text.reserve(bytes + 64);
    // The limit counts characters of text, not bytes of the value: each turn adds 80 characters
    // (24 times 3, then 8) for 25 value bytes.
    while (text.size() < bytes) {
        for (int i = 0; i < 24; ++i) text += "5a,";
        text += "5a,\\\r\n  ";
    }
    // The last turn ended in a continuation backslash, so one more byte is needed to finish the
    // value.
    text += "00\r\n";
    return text;
}

// Parsing continued lines grows with the store, not faster: 8 MB against 0.8 MB.
void BM_ContinuedLinesParse(benchmark::State& state) {
    // The sizes are 819,200 and 8,388,608 characters, so linear parsing gives a ratio near 10.24
    // rather than exactly 10.
    const std::string small = ContinuedHexStore(800 << 10), large = ContinuedHexStore(8 << 20);
    double s = 0, l = 0;
    for (auto _ : state) {
        // New trees each round keep a parse from meeting keys of the one before, and they are
        // destroyed outside the timed calls.
        KeyTree a, b;
        s += Seconds([&] {
            if (ReadRegText(small, a) != RegTextRead::Whole) std::abort();
        });
        const double t = Seconds([&] {
            if (ReadRegText(large, b) != RegTextRead::Whole) std::abort();
        });
        l += t;
        state.SetIterationTime(t);
    }
    state.counters["parse_8MB_ms"] = l / static_cast<double>(state.iterations()) * 1e3;
    state.counters["tenfold_ratio"] = l / s;
}
BENCHMARK(BM_ContinuedLinesParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A store of one key `levels` names deep, each name as long as the registry allows.
std::string DeepKeyStore(int levels) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER";
    for (int i = 0; i < levels; ++i) text += "\\" + std::string(254, 'n') + static_cast<char>('a' + i % 26);
    text += "]\r\n\"v\"=\"1\"\r\n";
    return text;
}

// A store of `count` keys of one value each, three levels deep.
std::string ManyKeysStore(int count) {
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (int i = 0; i < count; ++i)
        text += "\r\n[HKEY_CURRENT_USER\\Software\\group " + std::to_string(i / 100) + "\\key " + std::to_string(i) +
                "]\r\n\"v\"=\"1\"\r\n";
    return text;
}

// The floor of reading: every line of the text copied once into a string of its own.
std::size_t CopyLines(const std::string& text) {
    std::size_t total = 0;
    std::string line;
    for (LineCursor cursor(text); !cursor.AtEnd(); cursor.Advance()) {
        line.assign(cursor.Line());
        total += line.size();
    }
    return total;
}

struct Reading {
    double seconds = 0, floor = 0;  // a reading, and its floor
    double memory = 0;              // bytes the tree holds once read
};

// Each store read often enough to be timed: about 8 MB of text in all.
Reading Read(const std::string& text) {
    const int times = std::max<int>(1, static_cast<int>((8u << 20) / text.size()));
    Reading r;
    ::malloc_trim(0);
    const std::size_t before = ::mallinfo2().uordblks;
    {
        KeyTree tree;
        if (ReadRegText(text, tree) != RegTextRead::Whole) std::abort();
        r.memory = static_cast<double>(::mallinfo2().uordblks - before);
    }
    r.seconds = Seconds([&] {
                    for (int i = 0; i < times; ++i) {
                        KeyTree tree;
                        if (ReadRegText(text, tree) != RegTextRead::Whole) std::abort();
                    }
                }) /
                times;
    std::size_t sum = 0;
    r.floor = Seconds([&] {
                  for (int i = 0; i < times; ++i) sum += CopyLines(text);
              }) /
              times;
    benchmark::DoNotOptimize(sum);
    return r;
}

// Reading grows with the store's size whatever its shape: one key as deep as the registry allows
// (130 KB) against one a tenth as deep, and 100,000 keys against 10,000; each against copying
// its lines once.
void BM_ReadingByShape(benchmark::State& state) {
    const bool deep = state.range(0) == 0;
    const std::string small = deep ? DeepKeyStore(51) : ManyKeysStore(10000);
    const std::string large = deep ? DeepKeyStore(510) : ManyKeysStore(100000);
    Reading s, l;
    for (auto _ : state) {
        const Reading a = Read(small), b = Read(large);
        s.seconds += a.seconds, s.floor += a.floor, s.memory = a.memory;
        l.seconds += b.seconds, l.floor += b.floor, l.memory = b.memory;
        state.SetIterationTime(b.seconds);
    }
    state.SetLabel(deep ? "one deep key" : "many keys");
    state.counters["read_large_ms"] = l.seconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["floor_ratio"] = l.seconds / l.floor;
    state.counters["tenfold_ratio"] = l.seconds / s.seconds;
    state.counters["memory_per_byte"] = l.memory / static_cast<double>(large.size());
    state.counters["memory_tenfold_ratio"] = l.memory / s.memory;
}
BENCHMARK(BM_ReadingByShape)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
