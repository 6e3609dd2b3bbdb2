// Writes the seed inputs of the fuzz targets: a few headers of the kinds the
// tests build, in both byte orders, into the directory given.
#include <cstdio>
#include <string>

#include "dpx_fixture.h"

static void save(const std::string &dir, const char *name, const fixture_t &f)
{
    std::string path = dir + "/" + name;
    FILE *out = fopen(path.c_str(), "wb");
    if (!out) {
        perror(path.c_str());
        return;
    }
    fwrite(f.bytes.data(), 1, f.bytes.size(), out);
    fclose(out);
}

// The first element's layout: descriptor, bit depth, packing.
static fixture_t with_layout(bool little_endian, uint8_t descriptor, uint8_t bit_depth, uint16_t packing)
{
    fixture_t f = fixture_typical(little_endian);
    fixture_put_u8(&f, 800, descriptor);
    fixture_put_u8(&f, 803, bit_depth);
    fixture_put_u16(&f, 804, packing);
    f.bytes.resize(2048 + 4 * 2 * 8, 0x5A); // enough for any layout of 4 x 2
    return f;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    for (bool le : {false, true}) {
        std::string e = le ? "_le" : "_be";
        save(dir, ("typical" + e).c_str(), fixture_typical(le));
        save(dir, ("rgb8" + e).c_str(), with_layout(le, 50, 8, 0));
        save(dir, ("rgb12" + e).c_str(), with_layout(le, 50, 12, 1));
        save(dir, ("rgb16" + e).c_str(), with_layout(le, 50, 16, 1));
        save(dir, ("cbycry8" + e).c_str(), with_layout(le, 100, 8, 1));

        fixture_t user = fixture_typical(le); // 100 bytes of user data
        fixture_put_u32(&user, 32, 100);
        fixture_put_u32(&user, 808, 2148);
        fixture_put_text(&user, 2048, "seed user identification", 32);
        user.bytes.insert(user.bytes.begin() + 2048 + 32, 68, 0x41);
        save(dir, ("user_data" + e).c_str(), user);
        user.bytes.resize(2100);                // the user data cut short
        save(dir, ("user_data_short" + e).c_str(), user);

        fixture_t adx = fixture_typical(le);    // ADX with a matte element
        fixture_put_u16(&adx, 770, 2);
        fixture_put_u8(&adx, 801, 13);
        fixture_put_u8(&adx, 802, 13);
        fixture_put_u8(&adx, 780 + 72 + 20, 4);
        save(dir, ("adx" + e).c_str(), adx);

        fixture_t run_on = with_layout(le, 6, 10, 1); // a scanner's luma, lines run on
        fixture_put_text(&run_on, 1556, "Scanity", 32);
        save(dir, ("run_on" + e).c_str(), run_on);

        fixture_t undefined = fixture_empty(2048, le); // every field all ones
        std::fill(undefined.bytes.begin() + 4, undefined.bytes.end(), 0xFF);
        save(dir, ("undefined" + e).c_str(), undefined);
    }
    return 0;
}
