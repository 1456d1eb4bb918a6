/*
 * Several lister threads each open, list, test and close their own handles and must always see
 * every entry. Alongside them, a churner opens handles into a shared pool, and a closer picks
 * handles from that pool at random and closes them. Closes therefore race with header and test
 * calls on the same handle, and handle numbers are handed out under contention. When the threads
 * finish, the test checks that no listing came up short and that the issued numbers are unique and
 * run 1, 2, 3 without gaps.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "PluginTest.h"

namespace bixol::test {
namespace {

using StressTest = PluginTest;

// Listers open, list, test and close their own handles and must always see every
// entry; a churner opens handles that a closer drops at random meanwhile, so
// closes race with header and test calls on the same handle.
TEST_F(StressTest, ConcurrentOpenListAndClose) {
    const std::vector<std::wstring> files = {Fixture(L"a.xex", TwoBlocks), Fixture(L"b.xex", OneByteBlock)};
    // Entries each fixture lists in full, indexed like files.
    const std::vector<int> entryCounts = {5, 4};
    constexpr int Listers = 4;
    constexpr int Rounds = 50;

    // Guards both issued and pool.
    std::mutex lock;
    std::vector<Handle> issued;
    std::vector<Handle> pool;  // the churner's handles, fair game for the closer
    std::atomic<int> incomplete{0};
    std::atomic<bool> listersDone{false};

    auto record = [&](Handle handle) {
        std::lock_guard guard(lock);
        issued.push_back(handle);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < Listers; ++t) {
        // Each lister alternates between the two fixtures from round to round, starting from a
        // different one than its neighbor.
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                const std::size_t which = static_cast<std::size_t>((t + round) % 2);
                const Handle handle = plugin.Open(files[which]);
                record(handle);
                int listed = 0;
                WideHeader header;
                while (plugin.ReadHeaderExW(handle, header.Record()) == 0) {
                    ++listed;
                    // Tests the second entry mid-listing, so test calls race with closes too.
                    if (listed == 2) plugin.ProcessFileW(handle, 1, nullptr, nullptr);  // memory.bin
                }
                // Counts listings that ended early; only the churner's handles are closed behind a
                // thread's back.
                if (listed != entryCounts[which]) ++incomplete;
                plugin.CloseArchive(handle);
            }
        });
    }
    // The churner never closes its own handles. Its listing ends at the end of the list or once
    // the closer takes the handle.
    threads.emplace_back([&] {
        while (!listersDone) {
            const Handle handle = plugin.Open(files[0]);
            record(handle);
            {
                std::lock_guard guard(lock);
                pool.push_back(handle);
            }
            WideHeader header;
            while (plugin.ReadHeaderExW(handle, header.Record()) == 0) plugin.ProcessFileW(handle, 1, nullptr, nullptr);
        }
    });
    threads.emplace_back([&] {
        std::mt19937 random(12345);
        while (!listersDone) {
            Handle victim = 0;
            {
                std::lock_guard guard(lock);
                // With the pool still empty, handle 0 is closed instead.
                if (!pool.empty()) victim = pool[random() % pool.size()];
            }
            plugin.CloseArchive(victim);
            // Numbers from 100000 up are assumed never issued, since far fewer opens happen in one
            // run.
            plugin.CloseArchive(static_cast<Handle>(random() % 100000) + 100000);  // never issued
            std::this_thread::yield();
        }
    });

    // The listers are joined first; only then does the flag stop the churner and closer, so they
    // run for the whole listing.
    for (int t = 0; t < Listers; ++t) threads[static_cast<std::size_t>(t)].join();
    listersDone = true;
    for (std::size_t t = Listers; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(incomplete, 0);
    EXPECT_GE(issued.size(), static_cast<std::size_t>(Listers * Rounds));
    EXPECT_TRUE(std::all_of(issued.begin(), issued.end(), [](Handle h) { return h > 0; }));
    const std::set<Handle> unique(issued.begin(), issued.end());
    EXPECT_EQ(unique.size(), issued.size()) << "a handle number was handed out twice";
    // Together with uniqueness and positive numbers, a maximum equal to the count means exactly
    // 1..N were issued.
    EXPECT_EQ(*unique.rbegin(), static_cast<Handle>(issued.size())) << "numbers run 1, 2, 3 without gaps";
}

}  // namespace
}  // namespace bixol::test
