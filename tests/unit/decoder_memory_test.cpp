// Runs the decoder with one of libcrypto's allocations failing, at one point after another. A failure
// at any point must end in the right plaintext or a refusal for lack of memory, never in a crash and
// never in "Wrong password." for the right password (which is what decrypting with an unfilled,
// all-zero key would give).
#include "decoder/decoder.h"
#include "test_support.h"

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Number of the one libcrypto allocation that fails; 0 lets all of them through.
long g_failAt = 0;
long g_allocations = 0;

bool shouldFail()
{
    ++g_allocations;
    return g_allocations == g_failAt;
}

void* failingMalloc(size_t size, const char*, int)
{
    return shouldFail() ? nullptr : std::malloc(size);
}

void* failingRealloc(void* p, size_t size, const char*, int)
{
    return shouldFail() ? nullptr : std::realloc(p, size);
}

void plainFree(void* p, const char*, int) { std::free(p); }

long countAllocations(const ByteBuffer& content)
{
    g_failAt = 0;
    g_allocations = 0;
    EXPECT_TRUE(decodeContent(content, "Quietude").success);
    return g_allocations;
}

// The derivation alone allocates tens of thousands of times, so beside the first and last few
// allocations of a decode, points between them are sampled.
std::vector<long> failurePoints(long perDecode)
{
    std::vector<long> points;
    for (long n = 1; n <= perDecode; n += (n < 64 || n > perDecode - 64) ? 1 : 997)
        points.push_back(n);
    return points;
}

TEST(DecoderOutOfMemory, EveryFailedAllocationEndsInARefusalNotAWrongKey)
{
    const std::string bytes =
        testsupport::readFileBytes(testsupport::dataPath("good_ascii.xml.enc"));
    const ByteBuffer content(bytes.begin(), bytes.end());
    const std::string plaintext =
        testsupport::readFileBytes(testsupport::dataPath("good_ascii.xml"));
    // A first decode loads and caches the algorithms; later decodes allocate only per call.
    countAllocations(content);
    const long perDecode = countAllocations(content);
    ASSERT_GT(perDecode, 0);

    for (long failAt : failurePoints(perDecode)) {
        SCOPED_TRACE("allocation number " + std::to_string(failAt));
        g_failAt = failAt;
        g_allocations = 0;
        const DecodeResult result = decodeContent(content, "Quietude");
        g_failAt = 0;
        if (result.success)
            EXPECT_EQ(result.text, plaintext);
        else
            EXPECT_TRUE(result.text == "Fatal Error." || result.text == "Bad iv/key combination.")
                << result.text;
    }
    EXPECT_EQ(decodeContent(content, "Quietude").text, plaintext);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before libcrypto allocates anything.
    if (CRYPTO_set_mem_functions(failingMalloc, failingRealloc, plainFree) != 1)
        return 2;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
