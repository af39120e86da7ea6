#pragma once

#include "platform/SystemError.h"

#include <cerrno>
#include <system_error>

namespace talvento::platform::detail {

// What the last failed call left in errno.
inline std::error_code lastError()
{
    return systemError(errno);
}

// Calls call until the system does not interrupt it: the one retry loop for EINTR.
template <typename Call>
auto retryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR)) {
            return result;
        }
    }
}

} // namespace talvento::platform::detail
