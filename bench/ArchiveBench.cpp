#include <benchmark/benchmark.h>

#include "BenchFiles.h"
#include "XexArchive.h"

namespace {

void BuildArchive(benchmark::State& state, std::size_t blocks, std::size_t blockSize) {
    const auto file = bixol::bench::MakeXex(blocks, blockSize);
    std::int64_t reportBytes = 0;
    for (auto _ : state) {
        auto entries = bixol::XexArchive::Build(u"C:\\atari\\bench.xex", file);
        reportBytes = entries.front().Size;
        benchmark::DoNotOptimize(entries);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["report_bytes"] = static_cast<double>(reportBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}

// 1 MiB of block data: the whole of it goes into the hex dump.
void BM_Archive_16Blocks64KiB(benchmark::State& state) { BuildArchive(state, 16, 65536); }
// Many small blocks: the listing and the dump headings dominate.
void BM_Archive_100000Blocks8B(benchmark::State& state) { BuildArchive(state, 100000, 8); }
// 64 MiB: the dump stops at its limit; parsing and the listing walk see everything.
void BM_Archive_1024Blocks64KiB(benchmark::State& state) { BuildArchive(state, 1024, 65536); }

}  // namespace

BENCHMARK(BM_Archive_16Blocks64KiB)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_Archive_100000Blocks8B)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_Archive_1024Blocks64KiB)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
