#include "platform/SystemError.h"

namespace talvento::platform {

// The standard library's own: strerror for the messages, errno values for the conditions.
const std::error_category& systemCategory()
{
    return std::system_category();
}

} // namespace talvento::platform
