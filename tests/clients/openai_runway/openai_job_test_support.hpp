#pragma once

// An OpenAI job's folder and ruck, and the interactor its services make, against a fake server.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "accounts/api_authenticator.hpp"
#include "accounts/service_test_support.hpp"
#include "clients/openai_runway/openai_interactor.hpp"
#include "clients/provider_job_test_support.hpp"
#include "platform/atomic_file.hpp"
#include "platform/uuid.hpp"
#include "records/ruck.hpp"
#include "records/ruck_pack.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace tamsel::clients::testing {

class OpenAIJobTest : public ::testing::Test {
protected:
    // A ruck of `kind` with the id `ruckID` and an interaction id, its folder `folder` below the
    // test's own with an empty "inputs".
    OpenAIJobTest(std::string_view ruckID, std::string_view folder, records::Ruck::OutputKind kind) {
        ruck.id = *platform::Uuid::parse(ruckID);
        ruck.interactionId = platform::Uuid::random();
        ruck.outputKind = kind;
        pack.dir = temp / std::string(folder);
        std::filesystem::create_directories(pack.dir / "inputs");
    }

    // Writes `content` to inputs/`name` and lists it as an input of `kind`.
    void addInput(std::string kind, std::string name, std::string_view content) {
        const std::filesystem::path file = pack.dir / "inputs" / name;
        ASSERT_TRUE(platform::writeFileAtomically(file, content).has_value());
        records::RuckPack::Input input;
        input.file = file;
        input.kind = std::move(kind);
        input.tolmId = platform::Uuid::random();
        pack.inputs.push_back(std::move(input));
    }

    // What the job's services make: an interactor on the server with `credential`, nothing without one.
    std::function<std::optional<OpenAIAPIInteractor>()> interactorMaker(
        std::optional<accounts::APIAuthenticator> credential) {
        return [this, credential = std::move(credential)]() -> std::optional<OpenAIAPIInteractor> {
            if (!credential) return std::nullopt;
            return OpenAIAPIInteractor(*credential, testing::openAIOptions(server, loader, temp.path()));
        };
    }

    tamsel::testing::FakeHttpServer server;
    tamsel::testing::TempDir temp;
    accounts::ServiceLoader loader = accounts::testing::directLoader();
    records::Ruck ruck;
    records::RuckPack pack;
};

}  // namespace tamsel::clients::testing
