#include "base/secret.h"

#include <openssl/crypto.h>

namespace secrets {

void wipeMemory(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

namespace {

template <typename Char>
void wipeWhole(std::basic_string<Char>& text)
{
    // The whole capacity: a string that shrank may still hold the secret's tail.
    text.resize(text.capacity());
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size() * sizeof(Char));
    text.clear();
}

}  // namespace

void wipe(std::string& text) { wipeWhole(text); }

void wipe(std::wstring& text) { wipeWhole(text); }

}  // namespace secrets
