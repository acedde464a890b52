// The activity lanes: ActivityMetal::benchmark() itself (120 sequential frames of the lanes shader at
// 1100 x 128 on the machine's OpenGL device) against bare frames on the same kind of context that
// only clear the texture and wait for completion; and the CPU picture at the window's 1000 x 48
// against a bare fill of the same image, with its share of a 60 frames per second budget.
//
// Pin it to measure a small machine: taskset -c 0,1 bin/activity_bench
#include "BenchMain.h"
#include "headless/ActivityMetal.h"
#include "headless/GlFunctions.h"
#include "headless/GpuContext.h"
#include "ui/working/LanesFrame.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
constexpr QSize kWindowLanes(1000, 48);
constexpr double kFrameBudgetSeconds = 1.0 / 60;

void BM_ActivityMetalBenchmark(benchmark::State &state)
{
    double framesPerSecond = 0;
    double gpuMedian = 0;
    int timed = 0;
    for (auto _ : state) {
        const auto throughput = ActivityMetal::benchmark();
        framesPerSecond += throughput.completedFramesPerSecond;
        if (throughput.gpuMedianMilliseconds) {
            gpuMedian += *throughput.gpuMedianMilliseconds;
            ++timed;
        }
    }
    state.counters["completed_fps"] = benchmark::Counter(framesPerSecond, benchmark::Counter::kAvgIterations);
    if (timed > 0)
        state.counters["gpu_median_ms"] = gpuMedian / timed;
}

// The same 120 sequential frames with nothing drawn: clear, fence, wait.
void BM_BaselineBareFrames(benchmark::State &state)
{
    auto context = GpuContext::open();
    if (!context) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const GlFunctions &gl = context->gl();
    GLuint texture = 0, framebuffer = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ActivityMetal::kBenchmarkWidth, ActivityMetal::kBenchmarkHeight, 0,
                    GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.glViewport(0, 0, ActivityMetal::kBenchmarkWidth, ActivityMetal::kBenchmarkHeight);
    double framesPerSecond = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ActivityMetal::kBenchmarkFrames; ++i) {
            gl.glClearColor(float(i) / 120, 0, 0, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            GLsync fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            gl.glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 10'000'000'000);
            gl.glDeleteSync(fence);
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        framesPerSecond += ActivityMetal::kBenchmarkFrames / wall.count();
    }
    state.counters["completed_fps"] = benchmark::Counter(framesPerSecond, benchmark::Counter::kAvgIterations);
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteTextures(1, &texture);
}

void BM_LanesFrameCpu(benchmark::State &state)
{
    float time = 0;
    for (auto _ : state) {
        QImage image = LanesFrame{time, 0x3E, 60}.render(kWindowLanes);
        benchmark::DoNotOptimize(image.constBits());
        time += 1.0f / 60;
    }
}

void BM_BaselineFill(benchmark::State &state)
{
    for (auto _ : state) {
        QImage image(kWindowLanes, QImage::Format_RGBA8888_Premultiplied);
        image.fill(qRgb(17, 31, 27));
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_ActivityMetalBenchmark)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BaselineBareFrames)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LanesFrameCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFill)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the lanes' frames against bare frames and the CPU picture against a
// bare fill.
class LanesRatios : public benchmain::RatioReporter
{
    void printRatios() override
    {
        const double lanes = counter("BM_ActivityMetalBenchmark", "completed_fps");
        const double bare = counter("BM_BaselineBareFrames", "completed_fps");
        if (lanes > 0 && bare > 0)
            std::printf("GPU lanes at 1100x128: %.0f completed frames per second (goal >= 120), GPU median %.3f ms; "
                        "bare frames %.0f per second; lanes frame time / bare frame time = %.2f\n",
                        lanes, counter("BM_ActivityMetalBenchmark", "gpu_median_ms"), bare, bare / lanes);
        const double cpu = seconds("BM_LanesFrameCpu");
        const double fill = seconds("BM_BaselineFill");
        if (cpu > 0 && fill > 0)
            std::printf("CPU lanes at 1000x48: %.2f ms per frame, %.0f%% of a 60 fps frame; / bare fill = %.0f\n",
                        cpu * 1000, 100 * cpu / kFrameBudgetSeconds, cpu / fill);
    }
};
} // namespace

int main(int argc, char **argv)
{
    LanesRatios reporter;
    return benchmain::run(argc, argv, &reporter);
}
