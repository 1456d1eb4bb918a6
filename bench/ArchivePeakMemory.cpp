// Builds the archive of one generated file and reports the time and the process's
// peak resident memory (the generated input counts).
//
//   archive_peak_memory                  64 MiB of full blocks, against the budget of
//                                        2.2 x the file size + 32 MiB (exit 1 when over)
//   archive_peak_memory BLOCKS SIZE      BLOCKS blocks of SIZE bytes (1..65536); tells
//                                        whether the archive was refused, and holds a
//                                        refusal to the file size + 64 MiB (exit 1 when over)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "BenchFiles.h"
#include "XexArchive.h"

namespace {

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: archive_peak_memory [BLOCKS SIZE]\n");
        return 2;
    }
    const bool budgeted = argc == 1;
    const std::size_t blocks = budgeted ? 1024 : std::strtoull(argv[1], nullptr, 10);
    const std::size_t blockSize = budgeted ? 65536 : std::strtoull(argv[2], nullptr, 10);
    if (blocks == 0 || blockSize == 0 || blockSize > 65536) {
        std::fprintf(stderr, "need at least one block of 1 to 65536 bytes\n");
        return 2;
    }
    const auto file = bixol::bench::MakeXex(blocks, blockSize);
    const double fileMiB = static_cast<double>(file.size()) / (1024.0 * 1024.0);

    const auto started = std::chrono::steady_clock::now();
    bool refused = false;
    try {
        const auto entries = bixol::XexArchive::Build(u"C:\\atari\\bench.xex", file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("file %.1f MiB, entries %zu, report %lld bytes, built in %.2f s\n", fileMiB, entries.size(),
                    static_cast<long long>(entries.front().Size), took.count());
    } catch (const bixol::XexArchive::ReportTooLarge&) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("file %.1f MiB, refused: info.txt too large, in %.2f s\n", fileMiB, took.count());
        refused = true;
    } catch (const std::bad_alloc&) {
        std::printf("file %.1f MiB, refused: out of memory\n", fileMiB);
    }

    const double peakMiB = PeakMiB();
    if (!budgeted) {
        if (!refused) {
            std::printf("peak RSS %.1f MiB\n", peakMiB);
            return 0;
        }
        // A refused file costs its own bytes and a walk over them, whatever its size.
        const double refusalMiB = fileMiB + 64.0;
        std::printf("peak RSS %.1f MiB, budget of a refusal %.1f MiB: %s\n", peakMiB, refusalMiB,
                    peakMiB <= refusalMiB ? "ok" : "OVER");
        return peakMiB <= refusalMiB ? 0 : 1;
    }
    const double budgetMiB = 2.2 * fileMiB + 32.0;
    std::printf("peak RSS %.1f MiB, budget %.1f MiB: %s\n", peakMiB, budgetMiB, peakMiB <= budgetMiB ? "ok" : "OVER");
    return peakMiB <= budgetMiB ? 0 : 1;
}
