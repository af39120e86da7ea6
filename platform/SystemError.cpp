/*
 * Gives the layer's own failures an error category, so that a PlatformError can travel as a
 * std::error_code just as the system's errors do.
 */
#include "platform/SystemError.h"

#include <string>

namespace talvento::platform {

namespace {

class PlatformCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "talvento"; }
    std::string message(int code) const override
    {
        switch (static_cast<PlatformError>(code)) {
        case PlatformError::NotADiskFile:
            return "not a regular file";
        }
        return "unknown error " + std::to_string(code);
    }
};

} // namespace

const std::error_category& platformCategory()
{
    // Categories compare by address, so every code must refer to this one object.
    static const PlatformCategory category;
    return category;
}

} // namespace talvento::platform
