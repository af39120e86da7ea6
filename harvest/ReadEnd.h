#pragma once

#include <exception>
#include <system_error>
#include <utility>
#include <variant>

namespace talvento {

// How the read of a file or of a chunk of it ended, carried from the thread that read it to the
// worker: read to its end, cut short by a read that failed (and why), or by an error thrown while
// reading, which the worker meets again where it takes the result.
class ReadEnd
{
public:
    // Read to its end.
    ReadEnd() = default;
    explicit ReadEnd(std::error_code cause)
    {
        if (cause) {
            m_end = cause;
        }
    }
    explicit ReadEnd(std::exception_ptr error)
    {
        if (error) {
            m_end = std::move(error);
        }
    }

    bool whole() const { return std::holds_alternative<std::monostate>(m_end); }
    bool thrown() const { return std::holds_alternative<std::exception_ptr>(m_end); }
    // Why the read failed; throws the error carried, if one is; empty when the read was whole.
    std::error_code cause() const
    {
        if (const auto* error = std::get_if<std::exception_ptr>(&m_end)) {
            std::rethrow_exception(*error);
        }
        const auto* failed = std::get_if<std::error_code>(&m_end);
        return failed != nullptr ? *failed : std::error_code();
    }

private:
    std::variant<std::monostate, std::error_code, std::exception_ptr> m_end;
};

} // namespace talvento
