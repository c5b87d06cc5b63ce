#pragma once

// The generic helpers for results, arrays, optionals, futures and streams that the provider
// library and the application share.

#include "tolms/core/fp/any_error.hpp"
#include "tolms/core/fp/collection.hpp"
#include "tolms/core/fp/result.hpp"
#include "tolms/core/fp/zip.hpp"
