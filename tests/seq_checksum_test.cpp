// The reading of whole frames for dpxquoseq's checksums: the streamed
// digests equal those of the whole file computed at once, across the
// boundaries of the read buffer; the image data hash starts at the first
// element's data; a file that changes while it is read gets no checksum.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <xxhash.h>

#include "dpx_fixture.h"
#include "seq_checksum.h"

namespace {

class SeqChecksum : public testing::Test {
protected:
    std::string       path;
    seq_facts_t       facts;
    seq_facts_cache_t cache;
    seq_sum_job_t     job{{}, nullptr};

    void SetUp() override
    {
        path = testing::TempDir() + "seq_checksum_test." + std::to_string(getpid());
        seq_facts_init(&facts);
    }
    void TearDown() override { unlink(path.c_str()); }

    void write(const std::vector<uint8_t> &bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }

    // Reads the file with seq_sum_file into entry 0 of sums.
    seq_frame_t sum(seq_sums_t *sums, seq_algorithm_t algorithm)
    {
        seq_sums_init(sums, algorithm, 1);
        seq_frame_t frame;
        seq_sum_file(AT_FDCWD, path.c_str(), 0, &job, sums, &facts, &cache, &frame);
        return frame;
    }
};

std::string hex(const uint8_t *digest, size_t bytes)
{
    char text[65];
    return seq_sum_hex(digest, bytes, text);
}

// The digest of bytes computed at once, by the libraries directly.
std::string digest_of(seq_algorithm_t algorithm, const uint8_t *bytes, size_t length)
{
    uint8_t digest[32];
    if (algorithm == SEQ_SUM_XXH128) {
        XXH128_canonical_t c;
        XXH128_canonicalFromHash(&c, XXH3_128bits(bytes, length));
        return hex(c.digest, 16);
    }
    const EVP_MD *md = algorithm == SEQ_SUM_MD5 ? EVP_md5() : algorithm == SEQ_SUM_SHA1 ? EVP_sha1() : EVP_sha256();
    unsigned int  size = 0;
    EVP_Digest(bytes, length, digest, &size, md, nullptr);
    return hex(digest, size);
}

TEST_F(SeqChecksum, KnownDigestsOfEachAlgorithm)
{
    const struct {
        seq_algorithm_t algorithm;
        const char     *digest;
    } rows[] = {
        {SEQ_SUM_MD5, "900150983cd24fb0d6963f7d28e17f72"},
        {SEQ_SUM_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {SEQ_SUM_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {SEQ_SUM_XXH128, "06b05ab6733a618578af5f94892f3950"}, // as xxhsum -H2 prints it
    };
    write({'a', 'b', 'c'});
    for (const auto &row : rows) {
        seq_sums_t  sums;
        seq_frame_t frame = sum(&sums, row.algorithm);
        EXPECT_EQ(frame.status, SEQ_FRAME_SHORT); // not a frame, but its bytes have a checksum
        EXPECT_EQ(sums.state[0], SEQ_SUM_DONE);
        EXPECT_EQ(hex(seq_sums_digest(&sums, 0), seq_algorithms[row.algorithm].bytes), row.digest);
    }
}

TEST_F(SeqChecksum, StreamedDigestsEqualWholeFileDigestsAcrossBufferBounds)
{
    const size_t b = SEQ_SUM_BUFFER;
    for (size_t size : {size_t(0), size_t(2080), b - 1, b, b + 1, 3 * b + 17}) {
        fixture_t f = fixture_image(size < 2048 ? 2048 : size, false, 4, 2, 50, 10, 1);
        f.bytes.resize(size);
        for (size_t i = 2048; i < size; i++)
            f.bytes[i] = uint8_t(i * 7 + i / 251);
        write(f.bytes);
        for (seq_algorithm_t algorithm : {SEQ_SUM_MD5, SEQ_SUM_SHA1, SEQ_SUM_SHA256, SEQ_SUM_XXH128}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + seq_algorithms[algorithm].name);
            seq_sums_t  sums;
            seq_frame_t frame = sum(&sums, algorithm);
            EXPECT_EQ(frame.size, size);
            ASSERT_TRUE(sums.state[0] & SEQ_SUM_DONE);
            EXPECT_EQ(hex(seq_sums_digest(&sums, 0), seq_algorithms[algorithm].bytes),
                      digest_of(algorithm, f.bytes.data(), size));
            // The image data: from the element's offset to data (2048) on.
            if (size > 2048) {
                ASSERT_TRUE(sums.state[0] & SEQ_SUM_IMAGE);
                EXPECT_EQ(hex(&sums.images[0], 16), digest_of(SEQ_SUM_XXH128, f.bytes.data() + 2048, size - 2048));
            } else {
                EXPECT_FALSE(sums.state[0] & SEQ_SUM_IMAGE);
            }
        }
    }
}

TEST_F(SeqChecksum, UnreadableFilesGetNoChecksum)
{
    seq_sums_t  sums;
    seq_frame_t frame = sum(&sums, SEQ_SUM_MD5); // the file does not exist
    EXPECT_EQ(frame.status, SEQ_FRAME_OPEN_FAILED);
    EXPECT_EQ(sums.state[0], 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    frame = sum(&sums, SEQ_SUM_MD5);
    rmdir(path.c_str());
    EXPECT_EQ(frame.status, SEQ_FRAME_NOT_REGULAR);
    EXPECT_EQ(sums.state[0], 0);
}

// Another thread keeps setting new modification times (or appending) while
// the file is read: the file is reported changed and gets no checksum. Reads
// are tried until one overlaps a change, which the first one nearly always does.
TEST_F(SeqChecksum, AFileThatChangesWhileItIsReadGetsNoChecksum)
{
    for (bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "growing" : "touched");
        write(std::vector<uint8_t>(32 * SEQ_SUM_BUFFER, 1));
        std::atomic<bool> stop{false};
        std::thread       writer([&] {
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            for (long second = 1000; !stop.load(); second++) {
                if (grow) {
                    ASSERT_EQ(::write(fd, "x", 1), 1);
                } else {
                    struct timespec times[2] = {{second, 0}, {second, 0}};
                    futimens(fd, times);
                }
            }
            close(fd);
        });
        seq_frame_t frame;
        seq_sums_t  sums;
        for (int attempt = 0; attempt < 100; attempt++) {
            frame = sum(&sums, SEQ_SUM_MD5);
            if (frame.status == SEQ_FRAME_CHANGED)
                break;
        }
        stop = true;
        writer.join();
        EXPECT_EQ(frame.status, SEQ_FRAME_CHANGED);
        EXPECT_EQ(sums.state[0], 0);
        char reason[64];
        EXPECT_STREQ(seq_frame_reason_text(&frame, reason, sizeof(reason)), "changed while being read");
    }
}

TEST(SeqAlgorithm, NamesTagsAndHexLengths)
{
    EXPECT_EQ(seq_algorithm_by_name("sha256", 6), SEQ_SUM_SHA256);
    EXPECT_EQ(seq_algorithm_by_name("sha512", 6), SEQ_SUM_NONE);
    EXPECT_EQ(seq_algorithm_by_tag("XXH128", 6), SEQ_SUM_XXH128);
    EXPECT_EQ(seq_algorithm_by_tag("MD", 2), SEQ_SUM_NONE);
    EXPECT_EQ(seq_algorithm_by_hex_length(32), SEQ_SUM_MD5); // xxh128 is never guessed
    EXPECT_EQ(seq_algorithm_by_hex_length(40), SEQ_SUM_SHA1);
    EXPECT_EQ(seq_algorithm_by_hex_length(64), SEQ_SUM_SHA256);
    EXPECT_EQ(seq_algorithm_by_hex_length(128), SEQ_SUM_NONE);
    uint8_t bytes[2];
    EXPECT_TRUE(seq_sum_unhex("aF09", 4, bytes));
    EXPECT_EQ(bytes[0], 0xaf);
    EXPECT_FALSE(seq_sum_unhex("ag", 2, bytes));
}

} // namespace
