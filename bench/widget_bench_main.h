#pragma once
// main() of the benchmarks that draw widgets: an offscreen application unless a platform is
// asked for, then every benchmark. `atEnd` runs while the application still exists, so scenes of
// widgets go before it.

#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>

namespace vxbench {

inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& atEnd = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (atEnd)
        atEnd();
    benchmark::Shutdown();
    return 0;
}

} // namespace vxbench
