// Benchmarks run on a device of their own in a temporary folder, never on
// the user's.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

int main(int argc, char** argv)
{
    bench::TemporaryDevice device;
    if (!device.Made())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return device.Remove() ? 0 : 1;
}
