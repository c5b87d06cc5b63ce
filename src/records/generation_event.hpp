#pragma once

// What a running generation job is doing, as its executor reports it. Never stored or encoded.

#include <cstdint>
#include <variant>

#include "records/generation_error.hpp"
#include "records/tolm.hpp"

namespace tamsel::records {

struct GenerationEvent {
    enum class CancelReason { missingAuthenticator };

    struct PreparingGeneration {
        double expectedWidth = 0;
        double expectedHeight = 0;
    };
    struct CheckingGenerationStatus {
        std::int64_t attemptNumber = 0;
    };
    struct GenerationComplete {
        records::Tolm tolm;
    };
    struct GenerationFailed {
        records::GenerationError error;
    };
    struct ValidatingGeneration {};
    struct CancelingGeneration {
        CancelReason dueTo = CancelReason::missingAuthenticator;
    };
    struct StartingGeneration {};
    struct GenerationQueued {};
    struct ProcessingGenerationResult {};
    struct GenerationWarning {};

    using Value = std::variant<PreparingGeneration, CheckingGenerationStatus, GenerationComplete, GenerationFailed,
                               ValidatingGeneration, CancelingGeneration, StartingGeneration, GenerationQueued,
                               ProcessingGenerationResult, GenerationWarning>;

    Value value;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
};

}  // namespace tamsel::records
