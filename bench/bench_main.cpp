// Benchmarks run on a device of their own in a temporary folder, never on
// the user's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    char root[] = "/tmp/parlex-bench-XXXXXX";
    if (!mkdtemp(root)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("PARLEX_HOME", (std::string(root) + "/home").c_str(), 1);
    setenv("PARLEX_DOCUMENTS", (std::string(root) + "/documents").c_str(), 1);
    setenv("PARLEX_STORAGE_CARDS", "", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string cleanup = std::string("rm -rf '") + root + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
