#include "tolms/core/provider.hpp"

namespace tolms {

namespace {

PipelineError notSupported(std::string operation) {
    return PipelineError(PipelineError::OperationNotSupported{std::move(operation)});
}

}  // namespace

std::expected<AccountInfo, PipelineError> Provider::getAccountInfo(std::stop_token) const {
    return std::unexpected(notSupported("getAccountInfo"));
}

RequestModifier Provider::withAuth() const {
    return [](URLRequest request) { return request; };
}

bool Provider::isAuthenticated(const URLRequest& request) const {
    const std::optional<std::string> authorization = request.headers.value("Authorization");
    return authorization && !authorization->empty() && *authorization != "Bearer ";
}

std::expected<URL, PipelineError> InputUploader::uploadImage(const Bytes&, ImageFormat, const RequestModifier&,
                                                             std::stop_token) const {
    return std::unexpected(notSupported("image upload"));
}

std::expected<URL, PipelineError> InputUploader::uploadVideo(const Bytes&, VideoFormat, const RequestModifier&,
                                                             std::stop_token) const {
    return std::unexpected(notSupported("video upload"));
}

std::expected<URL, PipelineError> InputUploader::uploadAudio(const Bytes&, AudioFormat, const RequestModifier&,
                                                             std::stop_token) const {
    return std::unexpected(notSupported("audio upload"));
}

}  // namespace tolms
