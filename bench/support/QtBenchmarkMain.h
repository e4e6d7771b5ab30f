/*
 * Supplies a complete main as a macro, to be placed once in a benchmark program's source. The
 * application object is created before the benchmarks run and outlives Shutdown, so their bodies
 * can run event loops and receive queued signals on the main thread.
 */
#pragma once
// The main function of a benchmark program whose code needs a Qt
// application object (the thread pool's events, settings, fonts).
#include <QCoreApplication>

#include <benchmark/benchmark.h>

// QCoreApplication keeps a reference to argc, which therefore has to live as long as app does;
// main's own parameter meets that.
#define VORLEN_QT_BENCHMARK_MAIN()                                                                                     \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
