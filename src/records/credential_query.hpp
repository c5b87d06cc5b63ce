#pragma once

// Whether a request to a service could be made with the credentials the user has: their own key,
// or, for the services a coupon covers, the coupon. Asking reads the stored keys and changes
// nothing. The key store answers it; the Generate enable rule asks.

#include "records/api_service.hpp"

namespace tamsel::records {

class CredentialQuery {
public:
    virtual ~CredentialQuery() = default;
    virtual bool hasCredential(records::APIService service) const = 0;
};

}  // namespace tamsel::records
