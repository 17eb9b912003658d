// Secrets (a password, a key, a piece of plaintext) are overwritten before their memory is let go.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace secrets {
void wipeMemory(void* data, std::size_t size);
// Wipes the text's bytes, its whole capacity, and empties it.
void wipe(std::string& text);
void wipe(std::wstring& text);
}  // namespace secrets

// Wipes memory that it does not own when it goes, on every path out of a scope: a buffer on the
// stack, or the storage of a value that outlives the secret in it.
class WipeOnExit {
public:
    WipeOnExit(void* data, std::size_t size) : m_data(data), m_size(size) {}
    ~WipeOnExit() { secrets::wipeMemory(m_data, m_size); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* m_data;
    std::size_t m_size;
};

// Bytes that hold a secret, wiped when they go. Moves hand the bytes on; copies are not made.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string bytes) : m_bytes(std::move(bytes)) {}
    ~Secret() { secrets::wipe(m_bytes); }
    Secret(Secret&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    Secret& operator=(Secret&& other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    std::string& bytes() { return m_bytes; }
    const std::string& bytes() const { return m_bytes; }
    // Wipes the bytes now and empties them.
    void clear() { secrets::wipe(m_bytes); }

private:
    std::string m_bytes;
};
