#pragma once

// What the adapter tests share: real images the input validation can measure, a whole run's events
// as lines to compare, the files a run left in its output folder, a fixture with the fake service
// and an output folder, and the checks every adapter's failures go through.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "../pipeline/pipeline_fixtures.hpp"
#include "platform/base64.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_image.hpp"
#include "tolms/core/http.hpp"
#include "tolms/core/url_request.hpp"

namespace tolms::testing {

// The fake service's vocabulary, so that an adapter test needs only `using namespace testing;`.
using tamsel::testing::Answer;
using tamsel::testing::FakeHttpServer;
using tamsel::testing::FormPart;
using tamsel::testing::RecordedRequest;
using tamsel::testing::Route;
using tamsel::testing::StreamedBody;
using tamsel::testing::TempDir;

inline URL url(std::string_view text) {
    return *URL::parse(text);
}

inline std::string base64(std::string_view bytes) {
    return tamsel::platform::base64Encode(bytes);
}

// A catalogue model's run, as a value a table of cases can hold.
using Generate = std::function<PipelineStream(const Provider&, InputBundle, GenerationOptions)>;

template <class M>
Generate generating(M model) {
    return [model](const Provider& provider, InputBundle input, GenerationOptions options) {
        return model.generate(provider, std::move(input), std::move(options));
    };
}

// A catalogue model's run in a table of cases, with the id the provider knows the model by.
struct CatalogueRun {
    const char* label;
    Generate run;
    std::string remoteId;
};

// A status record decoded from JSON text; a text that does not decode fails the test.
template <class Status>
Status decodedStatus(const std::string& json) {
    auto decoded = HTTP::decodeJSON<Status>(json);
    EXPECT_TRUE(decoded.has_value()) << json;
    return decoded ? *decoded : Status{};
}

// The last request the server took for the method and path.
inline std::optional<tamsel::testing::RecordedRequest> lastRequest(const tamsel::testing::FakeHttpServer& server,
                                                                   std::string_view method, std::string_view path) {
    const auto requests = server.requestsTo(method, path);
    return requests.empty() ? std::nullopt : std::optional(requests.back());
}

// Options that write into `outputs` and poll without waiting.
inline GenerationOptions runOptions(const std::filesystem::path& outputs,
                                    std::optional<AnySendable> parameters = std::nullopt) {
    GenerationOptions options;
    options.outputDirectory = outputs;
    options.pollingInterval = 0.001;
    options.modelParameters = std::move(parameters);
    return options;
}

using tamsel::testing::pngBytes;

// One line per event, in order, for comparing a whole run.
inline std::vector<std::string> eventLines(const RunRecord& run) {
    std::vector<std::string> lines;
    for (const PipelineEvent& event : run.events) {
        std::visit(
            [&](const auto& value) {
                using Event = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Event, PipelineEvent::StepStarted>) {
                    lines.push_back("start " + value.step);
                } else if constexpr (std::is_same_v<Event, PipelineEvent::TaskCreated>) {
                    lines.push_back("task " + value.taskId);
                } else if constexpr (std::is_same_v<Event, PipelineEvent::TaskPolling>) {
                    lines.push_back("polling " + std::to_string(value.attempt));
                } else if constexpr (std::is_same_v<Event, PipelineEvent::TaskProgress>) {
                    lines.push_back("progress " + std::to_string(static_cast<int>(value.fraction * 100)));
                } else if constexpr (std::is_same_v<Event, PipelineEvent::PriceEstimated>) {
                    lines.push_back("estimate");
                } else if constexpr (std::is_same_v<Event, PipelineEvent::PriceActual>) {
                    lines.push_back("actual");
                } else if constexpr (std::is_same_v<Event, PipelineEvent::Completed>) {
                    lines.push_back("completed");
                }
            },
            event.value());
    }
    return lines;
}

// The event lines of a whole successful run whose Generate step adds `generate` (its task and
// polling) before the actual price is recorded.
inline std::vector<std::string> wholeRunLines(const std::vector<std::string>& generate) {
    std::vector<std::string> lines = {"start ValidateInput", "start EstimatePrice", "estimate", "start LoadInput",
                                      "start Generate"};
    lines.insert(lines.end(), generate.begin(), generate.end());
    lines.insert(lines.end(), {"start ActualPrice", "actual", "completed"});
    return lines;
}

inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

// The one output of a successful run, a file of the kind `File` (PipelineOutput::ImageFile or
// PipelineOutput::VideoFile); otherwise the test fails and the answer is nullptr.
template <class File>
const File* onlyOutputFile(const RunRecord& run) {
    if (run.failure) {
        ADD_FAILURE() << run.failure->message();
        return nullptr;
    }
    if (run.completed() == nullptr || run.completed()->outputs.size() != 1) {
        ADD_FAILURE() << "the run did not complete with one output";
        return nullptr;
    }
    const File* file = run.completed()->outputs[0].as<File>();
    EXPECT_NE(file, nullptr) << "the output is of another kind";
    return file;
}

// The run failed in its "Generate" step, with a message that starts with `failure`.
inline void expectGenerateFailure(const RunRecord& run, const std::string& failure) {
    ASSERT_TRUE(run.failure);
    const auto* failed = run.failure->as<PipelineError::StepFailed>();
    ASSERT_NE(failed, nullptr) << run.failure->message();
    EXPECT_EQ(failed->step, "Generate");
    EXPECT_TRUE(failed->underlying->message().starts_with(failure)) << failed->underlying->message();
}

// A bad answer of the service to a model's run: how the fake service answers and the failure the
// run ends with.
struct BadAnswer {
    const char* label;
    Generate run;
    std::function<void()> script;
    std::string failure;
};

// Each bad answer, scripted in turn, ends its model's run in the Generate step with its failure and
// leaves no file in the options' output folder.
inline void expectBadAnswersEndTheRun(const std::vector<BadAnswer>& answers, const Provider& provider,
                                      const GenerationOptions& options) {
    for (const BadAnswer& answer : answers) {
        SCOPED_TRACE(answer.label);
        answer.script();
        expectGenerateFailure(record(answer.run(provider, InputBundle{.texts = {"go"}}, options)), answer.failure);
        EXPECT_TRUE(filesIn(options.outputDirectory.value()).empty());
    }
}

// Finished Veo operations that end a run alike on the Gemini API and on Vertex AI, each scripted
// with `scriptOperation`: an error with a text, an error without one, and no response.
inline std::vector<BadAnswer> failedGoogleOperations(const Generate& veoRun,
                                                     const std::function<void(std::vector<Answer>)>& scriptOperation) {
    const auto done = [](nlohmann::json fields) {
        fields["done"] = true;
        return Answer::json(200, fields);
    };
    return {
        {"operation failed", veoRun,
         [=] {
             scriptOperation({done({{"error", {{"code", 3}, {"message", "prompt rejected"}}}})});
         },
         "Task failed: prompt rejected"},
        {"operation failed without a text", veoRun,
         [=] {
             scriptOperation({done({{"error", {{"code", 3}}}})});
         },
         "Task failed: Unknown error"},
        {"finished without a response", veoRun, [=] { scriptOperation({done({})}); },
         "Output decoding failed: Missing response in completed operation"},
    };
}

// The options with an hour between polls (and ten as the limit): a run that polls its task waits
// at its first poll until it is cancelled.
inline GenerationOptions pollingHourly(GenerationOptions options) {
    options.pollingInterval = 3600;
    options.timeout = 36000;
    return options;
}

// The run cancelled as soon as it polls its task for the first time, then read to its end.
inline RunRecord cancelledAtFirstPoll(PipelineStream stream) {
    for (std::optional<PipelineResult> element = stream.next(); element; element = stream.next()) {
        EXPECT_TRUE(element->has_value()) << element->error().message();
        if (!element->has_value() || (*element)->as<PipelineEvent::TaskPolling>() != nullptr) {
            break;
        }
    }
    stream.cancel();
    return record(std::move(stream));
}

inline void expectCancelled(const RunRecord& run) {
    ASSERT_TRUE(run.failure);
    const auto* failed = run.failure->as<PipelineError::StepFailed>();
    ASSERT_NE(failed, nullptr) << run.failure->message();
    EXPECT_EQ(*failed->underlying, PipelineError(PipelineError::TaskCancelled{})) << failed->underlying->message();
}

inline const std::string kBodyNotBuilt = "Output encoding failed: Failed to build request body";

// A model whose only output is audio, which no adapter generates: "Model not supported: Sound Model".
inline std::shared_ptr<TestModel> soundModel(ProviderType provider) {
    auto model = std::make_shared<TestModel>();
    model->displayName = "Sound Model";
    model->outputs = OutputConstraints{{OutputElement::audio()}};
    model->configure(provider, "sound-model");
    return model;
}

// A model of the output that builds a body the adapter does not send for it.
inline std::shared_ptr<TestModel> modelWithForeignBody(ProviderType provider, std::string remoteId,
                                                       std::optional<OutputElement> output = std::nullopt) {
    auto model = std::make_shared<TestModel>();
    if (output) {
        model->outputs = OutputConstraints{{*output}};
    }
    model->configure(provider, std::move(remoteId));
    return model;
}

// Each model's request through the adapter fails at once with its message (or, for a prefix, one
// starting with it), and nothing reaches the server.
struct Refusal {
    std::shared_ptr<TestModel> model;
    std::string failure;
    bool prefix = false;
};

inline void expectRefusedBeforeAnyRequest(const std::shared_ptr<const Provider>& adapter,
                                          const std::vector<Refusal>& refusals,
                                          const tamsel::testing::FakeHttpServer& server) {
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.failure);
        const auto result = adapter->request(makeContext({}, refusal.model, adapter), {});
        ASSERT_FALSE(result.has_value());
        if (refusal.prefix) {
            EXPECT_TRUE(result.error().message().starts_with(refusal.failure)) << result.error().message();
        } else {
            EXPECT_EQ(result.error().message(), refusal.failure);
        }
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// What a task's status says of it, read from its JSON.
struct StatusReading {
    std::string json;
    bool complete;
    bool success;
    bool failure;
    std::optional<std::string> message;
    std::optional<double> progress = std::nullopt;
};

// Each reading's JSON (as `wrap` places it in its answer) decodes to a `Status` that says what the
// reading says.
template <class Status>
void expectStatusReadings(const std::vector<StatusReading>& readings,
                          const std::function<std::string(const std::string&)>& wrap = {}) {
    for (const StatusReading& reading : readings) {
        SCOPED_TRACE(reading.json);
        const Status status = decodedStatus<Status>(wrap ? wrap(reading.json) : reading.json);
        EXPECT_EQ(status.isComplete(), reading.complete);
        EXPECT_EQ(status.isSuccess(), reading.success);
        EXPECT_EQ(status.isFailure(), reading.failure);
        EXPECT_EQ(status.errorMessage(), reading.message);
        EXPECT_EQ(status.progress(), reading.progress);
    }
}

// A fake service and an output folder: what an adapter's whole-run tests start from.
class ProviderRunTest : public ::testing::Test {
protected:
    GenerationOptions options(std::optional<AnySendable> parameters = std::nullopt) const {
        return runOptions(outputs.path(), std::move(parameters));
    }

    std::optional<tamsel::testing::RecordedRequest> last(std::string_view method, std::string_view path) const {
        return lastRequest(server, method, path);
    }

    tamsel::testing::FakeHttpServer server;
    tamsel::testing::TempDir outputs;
};

}  // namespace tolms::testing
