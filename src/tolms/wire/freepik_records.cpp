#include "tolms/wire/freepik_records.hpp"

namespace tolms {

std::optional<std::string> FreepikStatusResponse::errorMessage() const {
    if (data.error) return data.error;
    if (data.detail) return data.detail;
    return data.message;
}

}  // namespace tolms
