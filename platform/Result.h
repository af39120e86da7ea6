#pragma once

#include <cassert>
#include <optional>
#include <system_error>
#include <utility>

namespace talvento::platform {

// A value, or the error that kept it from being made: how the layer hands back a failure that the
// caller expects (a file that cannot be opened, a read that fails), with the system's own cause.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(std::error_code error)
        : m_error(error)
    {
        assert(error);
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value()
    {
        assert(ok());
        return *m_value;
    }
    const T& value() const
    {
        assert(ok());
        return *m_value;
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Empty when there is a value.
    std::error_code error() const { return m_error; }

private:
    std::optional<T> m_value;
    std::error_code m_error;
};

} // namespace talvento::platform
