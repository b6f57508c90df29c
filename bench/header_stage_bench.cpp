// The header stage (inflation and player table scan) on realistic generated
// headers, against one bare call of zlib's inflate over the same bytes into
// a preallocated buffer, measured in the same run. Prints the ratios at the
// end. Usage: header_stage_bench [Google Benchmark flags]
#include "header/inflate.h"
#include "header/records.h"
#include "header/scan.h"
#include "recording_writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#if MGX_BENCH_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t HEADER_COUNT = 12;
constexpr std::size_t SMALLEST_HEADER = 600'000;
constexpr std::size_t LARGEST_HEADER = 1'200'000;
constexpr auto CAPACITY = static_cast<std::size_t>(mgx::HEADER_CAPACITY);

struct Corpus {
    std::vector<fixture::Bytes> compressed;
    std::size_t inflated_bytes = 0;
    std::unique_ptr<std::uint8_t[]> out{new std::uint8_t[CAPACITY]};
};

// Headers of 0.6 to 1.2 MB shaped like real ones: marker run 13% in, the
// team anchor at the end, 4 to 8 players, about 4.8:1 compression.
const Corpus& corpus() {
    static const Corpus built = [] {
        Corpus c;
        for (std::size_t i = 0; i < HEADER_COUNT; ++i) {
            std::vector<fixture::Player> players;
            for (std::size_t p = 0; p < 4 + i % 5; ++p) {
                players.push_back({1, "Player" + std::to_string(i) + "x" + std::to_string(p),
                                   static_cast<std::uint8_t>(2 + p % 2), 0, std::nullopt});
            }
            std::size_t size = SMALLEST_HEADER + i * (LARGEST_HEADER - SMALLEST_HEADER) / (HEADER_COUNT - 1);
            fixture::Bytes header =
                fixture::build_header(fixture::realistic_layout(players, size, static_cast<std::uint32_t>(100 + i)));
            c.inflated_bytes += header.size();
            c.compressed.push_back(fixture::deflate_raw(header));
        }
        // Touch the whole buffer once so that no benchmark pays its page faults.
        std::fill_n(c.out.get(), CAPACITY, std::uint8_t{0});
        return c;
    }();
    return built;
}

void finish(benchmark::State& state, const Corpus& c) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(c.inflated_bytes));
}

void scan_or_fail(benchmark::State& state, const Corpus& c, std::int32_t filled) {
    std::optional<mgx::PlayerSlots> slots =
        mgx::scan_player_table(std::span<const std::uint8_t>(c.out.get(), static_cast<std::size_t>(filled)));
    if (!slots) {
        state.SkipWithError("the player table was not found");
    }
    benchmark::DoNotOptimize(slots);
}

// The reference: one call of inflate, as a plain reader of these headers
// would make it, into a preallocated buffer.
void BM_BareZlibInflate(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        for (const fixture::Bytes& compressed : c.compressed) {
            z_stream stream{};
            stream.next_in = const_cast<Bytef*>(compressed.data());
            stream.avail_in = static_cast<uInt>(compressed.size());
            stream.next_out = c.out.get();
            stream.avail_out = static_cast<uInt>(CAPACITY);
            inflateInit2(&stream, -15);
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("inflate did not reach the end of the stream");
            }
            inflateEnd(&stream);
            benchmark::ClobberMemory();
        }
    }
    finish(state, c);
}

using Inflation = mgx::Inflated (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>, const mgx::InflateMemory&);

void run_header_stage(benchmark::State& state, Inflation inflation) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        for (const fixture::Bytes& compressed : c.compressed) {
            std::int32_t filled = inflation(compressed, {c.out.get(), CAPACITY}, {}).filled;
            scan_or_fail(state, c, filled);
        }
    }
    finish(state, c);
}

void BM_HeaderStage(benchmark::State& state) { run_header_stage(state, &mgx::inflate_header); }

void BM_HeaderStageStepwise(benchmark::State& state) { run_header_stage(state, &mgx::inflate_stepwise); }

// The scan alone, over each header inflated beforehand.
void BM_ScanOnly(benchmark::State& state) {
    const Corpus& c = corpus();
    std::vector<fixture::Bytes> inflated;
    for (const fixture::Bytes& compressed : c.compressed) {
        std::int32_t filled = mgx::inflate_header(compressed, {c.out.get(), CAPACITY}).filled;
        inflated.emplace_back(c.out.get(), c.out.get() + filled);
    }
    for (auto _ : state) {
        for (const fixture::Bytes& header : inflated) {
            std::optional<mgx::PlayerSlots> slots = mgx::scan_player_table(header);
            benchmark::DoNotOptimize(slots);
        }
    }
    finish(state, c);
}

#if MGX_BENCH_WITH_LIBDEFLATE
// Measured for comparison only: the tool does not use it (see the README
// in this folder).
void BM_HeaderStageLibdeflate(benchmark::State& state) {
    const Corpus& c = corpus();
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (const fixture::Bytes& compressed : c.compressed) {
            std::size_t used = 0;
            std::size_t produced = 0;
            if (libdeflate_deflate_decompress_ex(decompressor, compressed.data(), compressed.size(), c.out.get(),
                                                 CAPACITY, &used, &produced) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate failed");
            }
            scan_or_fail(state, c, static_cast<std::int32_t>(produced));
        }
    }
    libdeflate_free_decompressor(decompressor);
    finish(state, c);
}
BENCHMARK(BM_HeaderStageLibdeflate)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
#endif

BENCHMARK(BM_BareZlibInflate)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_HeaderStage)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_HeaderStageStepwise)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ScanOnly)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

// Prints as usual and keeps each benchmark's median real time.
class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single_run = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single_run) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

void print_ratio(const MedianKeeper& keeper, const char* label, const char* numerator, const char* denominator) {
    auto n = keeper.medians.find(numerator);
    auto d = keeper.medians.find(denominator);
    if (n != keeper.medians.end() && d != keeper.medians.end() && d->second > 0) {
        std::printf("%-52s %6.3f\n", label, n->second / d->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of different benchmarks interleaved, so that a drift of the
    // machine's speed falls on all of them alike; a flag given overrides it.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    corpus();
    MedianKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();
    std::printf("\nRatios of median real times (%zu headers, %zu inflated bytes):\n", HEADER_COUNT,
                corpus().inflated_bytes);
    print_ratio(keeper, "header stage / bare zlib inflate", "BM_HeaderStage", "BM_BareZlibInflate");
    print_ratio(keeper, "stepwise header stage / header stage", "BM_HeaderStageStepwise", "BM_HeaderStage");
    print_ratio(keeper, "scan alone / bare zlib inflate", "BM_ScanOnly", "BM_BareZlibInflate");
    print_ratio(keeper, "libdeflate header stage / bare zlib inflate", "BM_HeaderStageLibdeflate",
                "BM_BareZlibInflate");
    print_ratio(keeper, "header stage / libdeflate header stage", "BM_HeaderStage", "BM_HeaderStageLibdeflate");
    return 0;
}
