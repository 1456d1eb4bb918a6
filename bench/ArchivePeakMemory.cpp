// Builds the archive of a generated 64 MiB file once and reports the process's peak
// resident memory next to the budget of 2.2 x the file size + 32 MiB.
#include <sys/resource.h>

#include <cstdio>

#include "BenchFiles.h"
#include "XexArchive.h"

int main() {
    const auto file = bixol::bench::MakeXex(1024, 65536);
    const auto entries = bixol::XexArchive::Build(u"C:\\atari\\bench.xex", file);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    const double fileMiB = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    const double budgetMiB = 2.2 * fileMiB + 32.0;
    std::printf("file %.1f MiB, entries %zu, report %lld bytes\n", fileMiB, entries.size(),
                static_cast<long long>(entries.front().Size));
    std::printf("peak RSS %.1f MiB, budget %.1f MiB: %s\n", peakMiB, budgetMiB, peakMiB <= budgetMiB ? "ok" : "OVER");
    return peakMiB <= budgetMiB ? 0 : 1;
}
