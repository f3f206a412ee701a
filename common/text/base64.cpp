/*
 * Converts bytes to Base64 and back, with both directions built on one alphabet string. The
 * decoding table is computed from that string at compile time, so the two cannot drift apart.
 * Decoding is strict and gives up at the first irregularity, while encoding accepts any bytes and
 * cannot refuse.
 */
#include "base64.hpp"

#include <array>
#include <cstdint>

namespace text {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real digit values end at 63, so this mark cannot be mistaken for one.
constexpr std::uint8_t not_base64 = 0xFF;

constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(not_base64);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto sextet_of = decoding_table();

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Empty text passes this test and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two signs count as padding. A third stays among the digits, where the table refuses
    // it, as it does a sign in the middle.
    std::size_t padding = 0;
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::string bytes;
    bytes.reserve(digits.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    // Only the low `held` bits are still waiting; older ones shift out of the top unused. For
    // "TQ==" the digits 19 and 16 give 1232, whose upper eight bits are 77, the letter M, and the
    // four left over are zero. "TR==" leaves a 1 there and is refused.
    int held = 0;
    for (char c : digits) {
        const std::uint8_t sextet = sextet_of[static_cast<unsigned char>(c)];
        if (sextet == not_base64) return std::nullopt;
        bits = (bits << 6) | sextet;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    // The bits left over must be zero: every byte string has one encoding.
    if ((bits & ((1U << held) - 1U)) != 0) return std::nullopt;
    return bytes;
}

std::string encode_base64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each char goes through unsigned char first, or a negative one would spread its sign over
        // the whole group.
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 0x3F];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0) return text;
    // One or two last bytes are placed at the top of a group as if zeros followed. The single byte
    // M gives digits 19 and 16 and two padding signs, "TQ==".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += alphabet[(group >> 18) & 0x3F];
    text += alphabet[(group >> 12) & 0x3F];
    text += left == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    text += '=';
    return text;
}

}  // namespace text
