#pragma once

// Small helpers shared by the core tests: byte lists, binary-load records,
// collected reader events and readable failure messages.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteArray.h"
#include "XexEvent.h"
#include "XexReader.h"

namespace bixol::test {

using Bytes = std::vector<std::uint8_t>;

// A little-endian word as two bytes.
inline Bytes Word(std::int32_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

// The pieces joined in order.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A block record: start and end words, then `data` (which may be shorter than the
// declared range, to make a block cut short by the end of the file).
inline Bytes Block(std::int32_t start, std::int32_t end, const Bytes& data) {
    return Cat({Word(start), Word(end), data});
}

inline const Bytes HeaderWord = {0xFF, 0xFF};

// Appends a block record: start word, end word and the bytes given (which may be
// fewer than the range declares, to cut the file short).
inline void AddBlock(Bytes& file, std::int32_t start, std::int32_t end, const Bytes& data) {
    const Bytes record = Block(start, end, data);
    file.insert(file.end(), record.begin(), record.end());
}

// Appends a complete block whose every byte is `fill`.
inline void AddFilledBlock(Bytes& file, std::int32_t start, std::int32_t end, std::uint8_t fill = 0x00) {
    AddBlock(file, start, end, Bytes(static_cast<std::size_t>(end - start + 1), fill));
}

inline Bytes ToBytes(const ByteArray& array) { return Bytes(array.begin(), array.end()); }

// Every event of one walk over `data`, kept after the walk.
inline std::vector<XexEvent> CollectEvents(std::span<const std::uint8_t> data) {
    std::vector<XexEvent> events;
    for (const auto& event : XexReader::Read(data)) events.push_back(event);
    return events;
}

// A file's whole contents. Under Wine an absolute Unix path is reached through
// drive Z:, which maps the Unix root.
inline Bytes ReadFile(std::string path) {
#ifdef _WIN32
    if (!path.empty() && path.front() == '/') path = "Z:" + path;
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bixol::test

namespace bixol {

inline const char* KindName(XexEventKind kind) {
    switch (kind) {
    case XexEventKind::Header: return "Header";
    case XexEventKind::Block: return "Block";
    case XexEventKind::InvalidRange: return "InvalidRange";
    case XexEventKind::IncompleteAddress: return "IncompleteAddress";
    case XexEventKind::TrailingAddress: return "TrailingAddress";
    }
    return "?";
}

// GoogleTest prints events this way when an expectation fails.
inline void PrintTo(const XexEvent& e, std::ostream* os) {
    *os << KindName(e.Kind) << "{Offset " << e.Offset << ", Start " << e.Start << ", End " << e.End
        << ", BytesRead " << e.BytesRead << ", Data [" << e.Data.size() << "]";
    const std::size_t shown = e.Data.size() < 16 ? e.Data.size() : 16;
    for (std::size_t i = 0; i < shown; ++i) {
        *os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int{e.Data[i]} << std::dec;
    }
    if (shown < e.Data.size()) *os << " ...";
    *os << '}';
}

}  // namespace bixol
