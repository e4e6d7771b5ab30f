#pragma once
// Parameter keys and enumerated values are four 7-bit characters packed
// big-endian into an int: the first character in the most significant byte.
#include <cstdint>
#include <QByteArray>

constexpr int FourCC(const char (&code)[5])
{
    return static_cast<int>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                            (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                            static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

// The four characters of a key, for logs and messages.
inline QByteArray FourCCText(int key)
{
    const uint32_t k = static_cast<uint32_t>(key);
    const char chars[4] = {char(k >> 24), char(k >> 16), char(k >> 8), char(k)};
    return QByteArray(chars, 4);
}
