// Whether image jobs that run at the same time wait for each other: ten, then fifty OpenAI image
// jobs started at once, against one job alone, all against the fake server answering after 300 ms
// as a provider would.
//
//   export TAMSEL_BUILD_DIR=build-bench
//   scripts/build.sh --target generation_jobs_bench -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   build-bench/bin/generation_jobs_bench
//
// Each job is the whole of one as the application runs it on its own worker thread: the job as the
// workflow makes it for an image, its executor from a registry, the job folder with its input and
// initial manifest, the OpenAI image job (credential and size asked of the main thread, which runs
// its loop meanwhile, the request recorded, sent through the one shared loader, the PNG written)
// and the final manifest. All jobs share one workspace, each in its own job folder.
//
// Counters: "one_job_ms" and "all_jobs_ms" are the mean wall times of one job alone and of all
// started together (from their start until the last has ended); "ratio" is the second over the
// first, against "aim" (1.2 for ten, 1.3 for fifty): jobs that run side by side should take little
// longer than one. "fsyncs_per_job" counts the flushes to disk of the jobs started together, per
// job, against "fsync_aim" 3: a job flushes its output, its final manifest and its folder.
//
// Every iteration checks what the jobs left: each job folder holds a final manifest that says
// "success" and names the job's own output file, and that file holds the PNG answered to that
// job's prompt (the server answers each prompt with a picture of its own). A job that failed or left
// something else ends the bench with the reason and the process with status 1, never with a time.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <fmt/format.h>

#include "accounts/service_test_support.hpp"
#include "clients/openai_runway/openai_ruck_executor.hpp"
#include "generation/ruck_executor_registry.hpp"
#include "generation/ruck_generation_workflow.hpp"
#include "jobs/ruck_test_support.hpp"
#include "measuring.hpp"
#include "platform/atomic_file.hpp"
#include "platform/await_main_thread.hpp"
#include "platform/base64.hpp"
#include "platform/logger.hpp"
#include "platform/main_thread.hpp"
#include "platform/thread_owner.hpp"
#include "records/interaction_manifest.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tamsel::clients::OpenAIJobEnvironment;
using tamsel::clients::OpenAIRuckExecutor;
using tamsel::generation::RuckExecutorRegistry;
using tamsel::generation::RuckGenerationWorkflow;
using tamsel::platform::Uuid;
using tamsel::records::APIService;
using tamsel::records::Ruck;
using tamsel::records::Tolm;
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::RecordedRequest;
using tamsel::testing::Route;

constexpr auto kProviderLatency = std::chrono::milliseconds(300);
constexpr double kFsyncAim = 3;
constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";

std::atomic<std::uint64_t> fsyncCalls = 0;

// The picture the server answers to a prompt: one of its own for every job.
std::string pictureFor(std::string_view prompt) {
    return std::string(kPNGSignature) + "IHDR" + std::string(prompt);
}

class JobBench {
public:
    JobBench() {
        fs::create_directories(workspace_.folderURL);
        server_.handle(Route::exact("POST", "/v1/images/generations"), [](const RecordedRequest& request) {
            const std::string prompt = request.json().value("prompt", "");
            const std::string picture = pictureFor(prompt);
            return Answer::json(200, {{"data", {{{"b64_json", tamsel::platform::base64Encode(picture)}}}}})
                .after(kProviderLatency);
        });
        registry_.registerExecutor(APIService::openAI, [this] {
            return std::make_unique<OpenAIRuckExecutor>([this](std::stop_token stop) { return environment(stop); });
        });
    }

    struct Job {
        Ruck ruck;
        std::vector<Tolm> inputs;
        std::string prompt;
        std::optional<std::string> failure;
    };

    Job makeJob() const {
        Job job;
        job.prompt = "a red kite over the dunes, take " + Uuid::random().text();
        Tolm text;
        text.id = Uuid::random();
        text.kind = Tolm::Kind::text;
        text.dataRef = job.prompt;
        text.meta = {{"shapeId", "shape:" + text.id.text()}};
        job.inputs.push_back(text);
        job.ruck = RuckGenerationWorkflow::makeRuck(tamsel::records::RuckOperation::generateImage(), APIService::openAI,
                                                    std::nullopt, {}, job.inputs);
        return job;
    }

    // Runs the jobs, each on a worker thread of the owner the application starts its jobs on, all
    // started at the same moment, while this (main) thread runs its loop for their questions. The
    // wall time from the start to the last job's end.
    std::chrono::duration<double> run(std::vector<Job>& jobs) {
        std::atomic<std::size_t> finished = 0;
        const auto start = std::chrono::steady_clock::now();
        for (Job& job : jobs) {
            jobs_.start([this, &job, &finished](std::stop_token stop) {
                auto executor = registry_.makeExecutor(APIService::openAI);
                const auto items =
                    executor->run(job.ruck, job.inputs, workspace_, true, {}, coordinator_, std::move(stop));
                if (!items) {
                    job.failure = tamsel::jobs::failureDescription(items.error());
                } else if (items->size() != 1) {
                    job.failure = fmt::format("{} items instead of one", items->size());
                }
                ++finished;
            });
        }
        const bool ended =
            tamsel::platform::MainThread::runUntil([&] { return finished == jobs.size(); }, std::chrono::seconds(60));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!ended) {
            jobs_.requestStop();
            tamsel::platform::MainThread::runUntil([&] { return finished == jobs.size(); });
        }
        return elapsed;
    }

    // What is wrong with what the jobs left, or nothing.
    std::optional<std::string> checkFolders(const std::vector<Job>& jobs) const {
        std::set<fs::path> outputs;
        for (const Job& job : jobs) {
            if (job.failure) return "a job failed: " + *job.failure;
            const auto manifest =
                tamsel::records::loadInteractionManifest(*job.ruck.interactionId, workspace_.interactionsFolder());
            if (!manifest) return "a job folder holds no final manifest";
            if (manifest->status != "success" || manifest->outputs.size() != 1) {
                return fmt::format("a manifest says {} with {} outputs", manifest->status, manifest->outputs.size());
            }
            const fs::path folder =
                workspace_.interactionsFolder() / tamsel::records::packFolderName(*job.ruck.interactionId);
            const fs::path output = folder / manifest->outputs.front().file;
            if (tamsel::platform::readFile(output).value_or("") != pictureFor(job.prompt)) {
                return "a job's output is not the picture answered to its prompt: " + output.string();
            }
            outputs.insert(output);
        }
        if (outputs.size() != jobs.size()) {
            return fmt::format("{} jobs left {} distinct outputs", jobs.size(), outputs.size());
        }
        return std::nullopt;
    }

private:
    // As the application's environment, each answer asked of the main thread while the job waits.
    OpenAIJobEnvironment environment(std::stop_token stop) {
        using Interactor = std::optional<tamsel::clients::OpenAIAPIInteractor>;
        OpenAIJobEnvironment environment;
        environment.makeInteractor = [this, stop]() -> Interactor {
            auto answer = tamsel::platform::awaitMainThread<Interactor>(
                [this](std::function<void(Interactor)> done) {
                    done(tamsel::clients::OpenAIAPIInteractor(
                        tamsel::accounts::APIAuthenticator::providerKey("sk-bench-key-0123456789"),
                        {*tolms::URL::parse(server_.baseUrl() + "/v1"),
                         *tolms::URL::parse(server_.baseUrl() + "/proxy/openai/v1/"), &loader_, temp_.path()}));
                },
                stop);
            return answer ? std::move(*answer) : std::nullopt;
        };
        environment.highFidelity = [] { return false; };
        environment.imageSize = [stop] {
            using Size = tamsel::clients::OpenAIGPTImage1Size;
            return tamsel::platform::awaitMainThread<Size>(
                       [](std::function<void(Size)> done) { done(Size::square1024x1024); }, stop)
                .value_or(Size::square1024x1024);
        };
        environment.videoSettings = [] { return tamsel::clients::SoraVideoSettings{}; };
        return environment;
    }

    FakeHttpServer server_;
    tamsel::testing::TempDir temp_{"tamsel-jobs-bench-"};
    tamsel::workspace::Workspace workspace_{temp_.path() / "workspace"};
    tamsel::accounts::ServiceLoader loader_ = tamsel::accounts::testing::directLoader();
    RuckExecutorRegistry registry_{RuckExecutorRegistry::Empty{}};
    tamsel::jobs::testing::FakeCoordinator coordinator_;
    // Last: its threads end before anything they use.
    tamsel::platform::ThreadOwner jobs_;
};

void BM_ConcurrentImageJobsAgainstOne(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    // The jobs log every step; held back so that the table stays readable.
    const tamsel::platform::LogCapture quiet;
    JobBench bench;
    double oneSeconds = 0;
    double allSeconds = 0;
    std::uint64_t allFsyncs = 0;
    for (auto _ : state) {
        std::vector<JobBench::Job> one{bench.makeJob()};
        const auto oneTime = bench.run(one);
        std::vector<JobBench::Job> all;
        for (std::size_t i = 0; i < count; ++i) all.push_back(bench.makeJob());
        const std::uint64_t fsyncsBefore = fsyncCalls;
        const auto allTime = bench.run(all);
        allFsyncs += fsyncCalls - fsyncsBefore;

        auto problem = bench.checkFolders(one);
        if (!problem) problem = bench.checkFolders(all);
        if (problem) {
            state.SkipWithError(problem->c_str());
            return;
        }
        oneSeconds += oneTime.count();
        allSeconds += allTime.count();
        state.SetIterationTime(allTime.count());
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["one_job_ms"] = oneSeconds / iterations * 1e3;
    state.counters["all_jobs_ms"] = allSeconds / iterations * 1e3;
    state.counters["ratio"] = allSeconds / oneSeconds;
    state.counters["aim"] = count > 10 ? 1.3 : 1.2;
    state.counters["fsyncs_per_job"] = static_cast<double>(allFsyncs) / iterations / static_cast<double>(count);
    state.counters["fsync_aim"] = kFsyncAim;
}

}  // namespace

// Every flush to disk of the process, counted on its way to the C library's.
extern "C" int fsync(int fd) {
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    ++fsyncCalls;
    return real(fd);
}

BENCHMARK(BM_ConcurrentImageJobsAgainstOne)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(tamsel::bench::iterations(5));

int main(int argc, char** argv) {
    tamsel::platform::MainThread::initialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return tamsel::bench::runBenchmarks();
}
