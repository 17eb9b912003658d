#include "secret.h"

#include <openssl/crypto.h>

namespace secrets {

void wipeMemory(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

void wipe(std::string& text)
{
    // The whole capacity: a string that shrank may still hold the secret's tail.
    text.resize(text.capacity());
    if (!text.empty())
        OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

}  // namespace secrets
