// The metered proxy's work per request on its own side: decoding one incoming request back into the
// provider request, and building its billing record from the provider's answer.
//
//   cmake -S . -B build -G Ninja -DTAMSEL_BUILD_WEB=OFF -DTAMSEL_BUILD_BENCH=ON
//   ninja -C build tolms_proxy_bench && build/bin/tolms_proxy_bench
//
// Aim: parsing one request and its billing record together under 50 µs.

#include <benchmark/benchmark.h>

#include <string>

#include "measuring.hpp"
#include "tolms/models/model_registry.hpp"
#include "tolms/providers/proxy_server.hpp"

namespace {

using namespace tolms;

URLRequest incomingChatRequest() {
    URLRequest request = *HTTP::forURL("https://proxy.example.com/relay");
    request.httpMethod = "POST";
    request.headers = HeaderFields{
        {"X-Tolms-Original-URL", "https://api.openai.com/v1/chat/completions"},
        {"X-Tolms-Original-Host", "api.openai.com"},
        {"X-Tolms-Proxy-Token", "proxy-token"},
        {"X-Tolms-Provider", "openai"},
        {"X-Tolms-Model", "gpt-4o"},
        {"Host", "proxy.example.com"},
        {"Authorization", "Bearer sk-user"},
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
    };
    request.setBody(R"({"model":"gpt-4o","messages":[{"role":"user","content":"a haiku about the sea"}]})");
    return request;
}

const std::string kAnswer =
    R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
    R"("content":"Waves fold into foam"},"finish_reason":"stop"}],"usage":{"prompt_tokens":18,)"
    R"("completion_tokens":12,"total_tokens":30}})";

void BM_ProxyDecodeRequest(benchmark::State& state) {
    ModelRegistry::allModels();  // built before timing
    const URLRequest incoming = incomingChatRequest();
    if (!ProxyRequestHandler::decodeAndForward(incoming)) {
        state.SkipWithError("the request was not decoded");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProxyRequestHandler::decodeAndForward(incoming));
    }
}
BENCHMARK(BM_ProxyDecodeRequest);

void BM_ProxyBillingRecord(benchmark::State& state) {
    ModelRegistry::allModels();
    if (!ProxyBilling::actual(ProviderType::openai, "gpt-4o", kAnswer)) {
        state.SkipWithError("no billing record");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProxyBilling::actual(ProviderType::openai, "gpt-4o", kAnswer));
    }
}
BENCHMARK(BM_ProxyBillingRecord);

void BM_ProxyRequestAndBilling(benchmark::State& state) {
    ModelRegistry::allModels();
    const URLRequest incoming = incomingChatRequest();
    if (!ProxyRequestHandler::decodeAndForward(incoming)) {
        state.SkipWithError("the request was not decoded");
        return;
    }
    for (auto _ : state) {
        auto forwarded = ProxyRequestHandler::decodeAndForward(incoming);
        benchmark::DoNotOptimize(forwarded);
        benchmark::DoNotOptimize(ProxyBilling::actual(ProviderType::openai, "gpt-4o", kAnswer));
    }
}
BENCHMARK(BM_ProxyRequestAndBilling);

}  // namespace

TAMSEL_BENCHMARK_MAIN();
