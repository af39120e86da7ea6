#include "platform/Memory.h"

#include "platform/MemorySystem.h"
#include "platform/windows/Windows.h"

#include <algorithm>
#include <new>

namespace talvento::platform {

namespace {

// Large pages need the "Lock pages in memory" privilege, which a user holds only where an
// administrator granted it, and which must be enabled before use.
bool enableLargePages()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_PRIVILEGES privileges {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = ::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid)
        && ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds also when it could not enable the privilege.
    enabled = enabled && ::GetLastError() == ERROR_SUCCESS;
    ::CloseHandle(token);
    return enabled && ::GetLargePageMinimum() > 0;
}

bool largePagesEnabled()
{
    static const bool enabled = enableLargePages();
    return enabled;
}

} // namespace

bool onlyWholeBlocksTakeLargePages() noexcept
{
    return largePagesEnabled();
}

void* detail::allocateLarge(std::size_t bytes)
{
    if (largePagesEnabled()) {
        const std::size_t page = ::GetLargePageMinimum();
        const std::size_t rounded = (bytes + page - 1) / page * page;
        if (void* memory
            = ::VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE)) {
            return memory;
        }
    }
    void* memory = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void detail::freeLarge(void* memory, std::size_t) noexcept
{
    ::VirtualFree(memory, 0, MEM_RELEASE);
}

// The space is reserved whole and committed as the buffer grows, at least doubling and in whole
// MiB, so that a buffer growing a line at a time seldom asks the system.
ReservedMemory::ReservedMemory(std::size_t bytes)
    : m_memory(::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS))
    , m_size(bytes)
{
    if (m_memory == nullptr) {
        throw std::bad_alloc();
    }
}

ReservedMemory::~ReservedMemory()
{
    if (m_memory != nullptr) {
        ::VirtualFree(m_memory, 0, MEM_RELEASE);
    }
}

void ReservedMemory::commit(std::size_t bytes)
{
    if (bytes > m_size) {
        throw std::bad_alloc();
    }
    if (bytes <= m_committed) {
        return;
    }
    constexpr std::size_t Step = std::size_t {1} << 20;
    const std::size_t wanted = std::max(bytes, 2 * m_committed);
    const std::size_t committed = std::min(m_size, (wanted + Step - 1) / Step * Step);
    char* const fresh = static_cast<char*>(m_memory) + m_committed;
    if (::VirtualAlloc(fresh, committed - m_committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        throw std::bad_alloc();
    }
    // The pages asked for are about to be written: locked at once, and let go, they are made
    // resident in one call rather than faulted in one by one as they are first written (under Wine
    // one mlock, which roughly halves what 4 KiB pages cost on first use). Where the system refuses
    // (Windows past the working set's quota), they are faulted in as before.
    const std::size_t asked = bytes - m_committed;
    if (::VirtualLock(fresh, asked)) {
        ::VirtualUnlock(fresh, asked);
    }
    m_committed = committed;
}

} // namespace talvento::platform
