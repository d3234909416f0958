#include "Platform/Terminal/ScrollbackBuffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <utility>
#include <vector>

namespace zenquil {

namespace {

// Layout of a stored line: cell count and run count (16 bits each), the line's flags (one
// byte: 1 wrapped), one entry per cell in the text, then the runs (length and attributes,
// 16 bits each, foreground, background). A cell's entry:
// - 0x00: a blank cell;
// - 0xFF: the right half of a wide character;
// - otherwise the codepoint in UTF-8 (the long forms included, so any 31-bit value fits),
//   followed by 0xFE + a codepoint for each combining mark, or 0xFE 0x00 <width> where the
//   cell's width is not the one its neighbour implies.
// 0xFE and 0xFF never start or continue a UTF-8 sequence.
constexpr unsigned char kBlank = 0x00;
constexpr unsigned char kRightHalf = 0xFF;
constexpr unsigned char kExtra = 0xFE;
constexpr qsizetype kHeaderBytes = 5;
constexpr unsigned char kWrappedLine = 0x01;
constexpr qsizetype kRunBytes = 12;
constexpr int kMaxCells = 0xFFFF;

quint16 packAttributes(const TerminalCell& c, bool invertReverse)
{
    return quint16((c.bold ? 1 : 0) | (unsigned(c.underline) & 7) << 1 | (c.italic ? 1 << 4 : 0) |
                   (c.blink ? 1 << 5 : 0) | ((c.reverse != invertReverse) ? 1 << 6 : 0) | (c.strike ? 1 << 7 : 0) |
                   (c.dim ? 1 << 8 : 0) | (c.concealed ? 1 << 9 : 0));
}

void unpackAttributes(quint16 a, TerminalCell& c)
{
    c.bold = a & 1;
    c.underline = TerminalCell::Underline((a >> 1) & 7);
    c.italic = a & (1 << 4);
    c.blink = a & (1 << 5);
    c.reverse = a & (1 << 6);
    c.strike = a & (1 << 7);
    c.dim = a & (1 << 8);
    c.concealed = a & (1 << 9);
}

// Everything of a cell but its character and width, the layout packed without gaps.
constexpr size_t kAttributesOffset = offsetof(TerminalCell, underline);
static_assert(sizeof(TerminalCell) == 24 && kAttributesOffset == 5, "TerminalCell is packed as runs compare it");

// A run's attributes as three words: bytes 4 to 23 with the width's byte masked out. Held in
// locals, they stay in registers while the text is written (a byte store may alias anything).
static_assert(offsetof(TerminalCell, width) == kAttributesOffset - 1 && sizeof(TerminalCell) - kAttributesOffset == 19);
static_assert(offsetof(TerminalCell, codepoint) == 0 && offsetof(TerminalCell, width) == 4);
constexpr quint64 kWithoutWidth =
    std::endian::native == std::endian::little ? ~quint64(0xff) : ~(quint64(0xff) << 56);

struct RunKey {
    quint64 low;
    quint64 high;
    quint32 tail;

    explicit RunKey(const TerminalCell& c)
    {
        const char* p = reinterpret_cast<const char*>(&c) + offsetof(TerminalCell, width);
        std::memcpy(&low, p, 8);
        std::memcpy(&high, p + 8, 8);
        std::memcpy(&tail, p + 16, 4);
        low &= kWithoutWidth;
    }
    bool operator==(const RunKey&) const = default;
};

// Plain cells one at a time, from i up to stop, against the run's key with width 1 (low); the
// index reached.
inline size_t encodePlainCellsOneByOne(const TerminalCell* cell, size_t i, size_t stop, quint64 low, const RunKey& key,
                                       unsigned char*& out)
{
    unsigned char* o = out;
    for (; i < stop; ++i) {
        const char* p = reinterpret_cast<const char*>(&cell[i]);
        quint64 a;
        quint64 b;
        quint32 t;
        char32_t codepoint;
        std::memcpy(&codepoint, p, 4);
        std::memcpy(&a, p + 4, 8);
        std::memcpy(&b, p + 12, 8);
        std::memcpy(&t, p + 20, 4);
        if (((a ^ low) | (b ^ key.high) | quint64(t ^ key.tail)) != 0 || codepoint >= 0x80)
            break;
        *o++ = quint8(codepoint);
    }
    out = o;
    return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZENQUIL_SCROLLBACK_AVX2 1
// Eight plain cells at a time while they last: their 192 bytes are compared with the run's
// key (width 1, the codepoint below 0x80) in six 32-byte words, and their eight low codepoint
// bytes, shuffled together, are stored at once. Returns the index it reached; the cells from
// there on are the caller's.
[[gnu::target("avx2")]] size_t encodePlainCellsByEight(const TerminalCell* cell, size_t i, size_t stop, quint64 low,
                                                       const RunKey& key, unsigned char*& out)
{
    // The key's 24 bytes as three words a, b, c (a's low half the codepoint, zero); four
    // cells of them fill three registers, after which the pattern repeats. Made in
    // registers: a wide load of narrow stores would stall.
    const auto a = qint64(low << 32);
    const auto b = qint64((low >> 32) | (key.high << 32));
    const auto c = qint64((key.high >> 32) | (quint64(key.tail) << 32));
    const __m256i p0 = _mm256_setr_epi64x(a, b, c, a);
    const __m256i p1 = _mm256_setr_epi64x(b, c, a, b);
    const __m256i p2 = _mm256_setr_epi64x(c, a, b, c);
    // Every byte counts but each codepoint's lowest, of which only the top bit (0x80 and up
    // is no plain character).
    constexpr int kLow = int(0xffffff80U);
    const __m256i m0 = _mm256_setr_epi32(kLow, -1, -1, -1, -1, -1, kLow, -1);
    const __m256i m1 = _mm256_setr_epi32(-1, -1, -1, -1, kLow, -1, -1, -1);
    const __m256i m2 = _mm256_setr_epi32(-1, -1, kLow, -1, -1, -1, -1, -1);
    // Where the low codepoint bytes of four cells (at 0, 24, 48 and 72 of 96 bytes) go: bytes
    // 0 ... 3 of one lane or the other; the two lanes are then joined.
    constexpr char z = char(0x80);
    const __m256i s0 = _mm256_setr_epi8(0, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, //
                                        z, 8, z, z, z, z, z, z, z, z, z, z, z, z, z, z);
    const __m256i s1 = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, //
                                        z, z, 0, z, z, z, z, z, z, z, z, z, z, z, z, z);
    const __m256i s2 = _mm256_setr_epi8(z, z, z, 8, z, z, z, z, z, z, z, z, z, z, z, z, //
                                        z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z);
    unsigned char* o = out;
    for (; stop - i >= 8; i += 8) {
        const auto* p = reinterpret_cast<const __m256i*>(cell + i);
        const __m256i v0 = _mm256_loadu_si256(p);
        const __m256i v1 = _mm256_loadu_si256(p + 1);
        const __m256i v2 = _mm256_loadu_si256(p + 2);
        const __m256i v3 = _mm256_loadu_si256(p + 3);
        const __m256i v4 = _mm256_loadu_si256(p + 4);
        const __m256i v5 = _mm256_loadu_si256(p + 5);
        const __m256i d0 = _mm256_or_si256(_mm256_xor_si256(v0, p0), _mm256_xor_si256(v3, p0));
        const __m256i d1 = _mm256_or_si256(_mm256_xor_si256(v1, p1), _mm256_xor_si256(v4, p1));
        const __m256i d2 = _mm256_or_si256(_mm256_xor_si256(v2, p2), _mm256_xor_si256(v5, p2));
        const __m256i differs = _mm256_or_si256(_mm256_and_si256(d0, m0),
                                                _mm256_or_si256(_mm256_and_si256(d1, m1), _mm256_and_si256(d2, m2)));
        if (!_mm256_testz_si256(differs, differs))
            break;
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(v0, s0),
                                              _mm256_or_si256(_mm256_shuffle_epi8(v1, s1), _mm256_shuffle_epi8(v2, s2)));
        const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(v3, s0),
                                               _mm256_or_si256(_mm256_shuffle_epi8(v4, s1), _mm256_shuffle_epi8(v5, s2)));
        const __m256i both = _mm256_or_si256(first, _mm256_slli_epi64(second, 32));
        const auto eight = quint64(_mm_cvtsi128_si64(
            _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1))));
        std::memcpy(o, &eight, 8);
        o += 8;
    }
    out = o;
    return i;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// The usual cells, one byte each: blanks and characters below 0x80 one column wide in the
// run of key, from index from up to stop, each before a cell that is no right half (a
// blank's byte, kBlank, is its codepoint). Returns where it stopped. Apart from the rest of
// the encoding so that its few values stay in registers: a cell is compared whole, its width
// included, against the run's key with width 1.
static_assert(kBlank == 0);
[[gnu::noinline]] size_t encodePlainCells(const TerminalCell* cell, size_t from, size_t stop, size_t used,
                                          RunKey key, unsigned char*& out)
{
    constexpr quint64 kWidthOne = std::endian::native == std::endian::little ? 1 : quint64(1) << 56;
    const quint64 low = key.low | kWidthOne;
    unsigned char* o = out;
    size_t i = from;
#ifdef ZENQUIL_SCROLLBACK_AVX2
    // Eight at a time where the eighth cell is still of the run: a short run (a coloured word)
    // does not pay for setting up the wide compare.
    if (stop - from >= 8 && cell[from + 7].codepoint < 0x80 && RunKey(cell[from + 7]) == key && haveAvx2())
        i = encodePlainCellsByEight(cell, i, stop, low, key, o);
#endif
    i = encodePlainCellsOneByOne(cell, i, stop, low, key, o);
    // The cell before a right half is wide: not one of these after all.
    if (i > from && i < used && cell[i].width == 0) {
        --i;
        --o;
    }
    out = o;
    return i;
}

void putColor(unsigned char* out, const TerminalColor& c)
{
    out[0] = quint8(c.kind);
    out[1] = c.red;
    out[2] = c.green;
    out[3] = c.blue;
}

TerminalColor getColor(const unsigned char* p)
{
    TerminalColor c;
    c.kind = TerminalColor::Kind(p[0]);
    c.red = p[1];
    c.green = p[2];
    c.blue = p[3];
    return c;
}

unsigned char* putUtf8(unsigned char* out, char32_t cp)
{
    const quint32 v = quint32(cp) & 0x7fffffffU;
    if (v < 0x80) {
        *out++ = quint8(v);
        return out;
    }
    int extra = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : 5;
    static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    *out++ = quint8(kLead[extra] | (v >> (6 * extra)));
    while (extra-- > 0)
        *out++ = quint8(0x80 | ((v >> (6 * extra)) & 0x3f));
    return out;
}

char32_t getUtf8(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xFC ? 5 : lead >= 0xF8 ? 4 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    quint32 v = lead & (0x3f >> extra);
    while (extra-- > 0 && p < end)
        v = (v << 6) | (*p++ & 0x3f);
    return char32_t(v);
}


using Combining = ScrollbackBuffer::Combining;

// The cells a row uses: its trailing blanks dropped.
size_t usedCells(std::span<const TerminalCell> cells, bool invertReverse)
{
    size_t used = std::min<size_t>(cells.size(), kMaxCells);
    auto blank = [invertReverse](const TerminalCell& c) {
        return c.codepoint == 0 && c.width == 1 && c.background.isDefault() && c.reverse == invertReverse &&
               c.underline == TerminalCell::Underline::None && !c.strike;
    };
    // A row handed over up to its last written cell ends in a character: nothing to skip.
    if (used == 0 || !blank(cells[used - 1]))
        return used;
    // Most of a row is usually the plain blank erasing leaves: skip it eight cells (twenty
    // words) at a time.
    constexpr size_t kWords = sizeof(TerminalCell) * 8 / sizeof(quint64);
    using Words = std::array<quint64, kWords>;
    auto plainWordsOf = [](bool reverse) {
        TerminalCell plain[8];
        for (TerminalCell& c : plain)
            c.reverse = reverse;
        static_assert(sizeof plain == sizeof(Words));
        Words words;
        std::memcpy(words.data(), plain, sizeof plain);
        return words;
    };
    static const Words kPlain[2] = {plainWordsOf(false), plainWordsOf(true)};
    const Words& plainWords = kPlain[invertReverse ? 1 : 0];
    auto plainBlock = [&](const TerminalCell* block) {
        quint64 difference = 0;
        for (size_t w = 0; w < kWords; ++w) {
            quint64 word;
            std::memcpy(&word, reinterpret_cast<const char*>(block) + w * sizeof word, sizeof word);
            difference |= word ^ plainWords[w];
        }
        return difference == 0;
    };
    while (used >= 8 && plainBlock(&cells[used - 8]))
        used -= 8;
    while (used > 0 && blank(cells[used - 1]))
        --used;
    return used;
}

// The most bytes a line of these cells (all used) and marks packs into: at most one run per
// cell; at most 6 bytes per codepoint, 3 for a width, 7 per mark.
size_t packedBound(size_t cells, std::span<const Combining> combining)
{
    size_t bound = size_t(kHeaderBytes) + cells * (9 + size_t(kRunBytes));
    for (const Combining& entry : combining)
        bound += entry.second.size() * 7;
    return bound;
}

// Packs a line of used cells at out (packedBound bytes of room); the bytes written.
size_t packLine(std::span<const TerminalCell> cells, std::span<const Combining> combining, bool invertReverse,
                bool wrapped, unsigned char* block)
{
    const size_t used = cells.size();
    // The text goes straight after the header; the runs, gathered apart, follow it.
    const size_t runRoom = used * size_t(kRunBytes);
    thread_local std::vector<unsigned char> scratch;
    if (scratch.size() < runRoom)
        scratch.resize(runRoom);
    unsigned char* const runs = scratch.data();
    unsigned char* const text = block + kHeaderBytes;
    unsigned char* runOut = runs;
    unsigned char* out = text;
    const TerminalCell* const cell = cells.data();
    auto mark = combining.begin();
    const auto marksEnd = combining.end();
    // The column of the next mark, kept in a local for the same reason as the run's key.
    size_t nextMark = mark == marksEnd ? size_t(-1) : size_t(mark->first);
    for (size_t start = 0; start < used;) {
        const TerminalCell& head = cell[start];
        const RunKey key(head);
        size_t i = start;
        for (; i < used && RunKey(cell[i]) == key; ++i) {
            // Only a plain cell can start plain cells: a wide character or a right half
            // would only pay for the call.
            if (nextMark > i && cell[i].codepoint < 0x80 && cell[i].width == 1) {
                const size_t plainEnd = encodePlainCells(cell, i, std::min(used, nextMark), used, key, out);
                if (plainEnd > i) {
                    i = plainEnd - 1;
                    continue;
                }
            }
            const TerminalCell& c = cell[i];
            // A wide character with its right half and no mark, as CJK text is: both at once.
            if (c.width == 2 && c.codepoint >= 0x80 && nextMark > i && i + 1 < used && cell[i + 1].width == 0 &&
                RunKey(cell[i + 1]) == key) {
                const auto v = quint32(c.codepoint);
                if (v >= 0x800 && v < 0x10000) {
                    out[0] = quint8(0xE0 | (v >> 12));
                    out[1] = quint8(0x80 | ((v >> 6) & 0x3f));
                    out[2] = quint8(0x80 | (v & 0x3f));
                    out += 3;
                } else {
                    out = putUtf8(out, c.codepoint);
                }
                *out++ = kRightHalf;
                ++i;
                continue;
            }
            if (c.width == 0) {
                *out++ = kRightHalf;
                continue;
            }
            if (c.codepoint == 0)
                *out++ = kBlank;
            else if (c.codepoint < 0x80)
                *out++ = quint8(c.codepoint);
            else
                out = putUtf8(out, c.codepoint);
            if (mark != marksEnd) {
                while (mark != marksEnd && size_t(mark->first) < i)
                    ++mark;
                for (; mark != marksEnd && size_t(mark->first) == i; ++mark) {
                    for (char32_t m : mark->second) {
                        if (m == 0)
                            continue;
                        *out++ = kExtra;
                        out = putUtf8(out, m);
                    }
                }
                nextMark = mark == marksEnd ? size_t(-1) : size_t(mark->first);
            }
            const quint8 implied = i + 1 < used && cell[i + 1].width == 0 ? 2 : 1;
            if (c.width != implied) {
                *out++ = kExtra;
                *out++ = 0;
                *out++ = c.width;
            }
        }
        const auto length = quint16(i - start);
        const quint16 attributes = packAttributes(head, invertReverse);
        runOut[0] = quint8(length & 0xff);
        runOut[1] = quint8(length >> 8);
        runOut[2] = quint8(attributes & 0xff);
        runOut[3] = quint8(attributes >> 8);
        putColor(runOut + 4, head.foreground);
        putColor(runOut + 8, head.background);
        runOut += kRunBytes;
        start = i;
    }
    const size_t runBytes = size_t(runOut - runs);
    const auto runCount = quint16(runBytes / size_t(kRunBytes));
    const size_t textBytes = size_t(out - text);

    block[0] = quint8(used & 0xff);
    block[1] = quint8(used >> 8);
    block[2] = quint8(runCount & 0xff);
    block[3] = quint8(runCount >> 8);
    block[4] = wrapped ? kWrappedLine : 0;
    if (runBytes > 0)
        std::memcpy(text + textBytes, runs, runBytes);
    return size_t(kHeaderBytes) + runBytes + textBytes;
}

TerminalLine unpackLine(const unsigned char* p, size_t size)
{
    TerminalLine out;
    const unsigned char* end = p + size;
    const int cellCount = p[0] | p[1] << 8;
    const int runCount = p[2] | p[3] << 8;
    out.wrapped = (p[4] & kWrappedLine) != 0;
    out.cells.resize(size_t(cellCount));
    const unsigned char* text = p + kHeaderBytes;
    const unsigned char* run = end - qsizetype(runCount) * kRunBytes;
    end = run;

    int column = 0;
    for (int r = 0; r < runCount; ++r, run += kRunBytes) {
        const int length = run[0] | run[1] << 8;
        TerminalCell model;
        unpackAttributes(quint16(run[2] | run[3] << 8), model);
        model.foreground = getColor(run + 4);
        model.background = getColor(run + 8);
        for (int i = 0; i < length && column < cellCount; ++i)
            out.cells[size_t(column++)] = model;
    }

    std::vector<int> explicitWidth;
    for (column = 0; column < cellCount && text < end; ++column) {
        TerminalCell& c = out.cells[size_t(column)];
        const unsigned char b = *text;
        if (b == kRightHalf) {
            ++text;
            c.codepoint = 0;
            c.width = 0;
            continue;
        }
        if (b == kBlank) {
            ++text;
            c.codepoint = 0;
        } else {
            c.codepoint = getUtf8(text, end);
        }
        std::u32string marks;
        while (text < end && *text == kExtra) {
            ++text;
            if (text < end && *text == 0) {
                if (text + 1 < end)
                    c.width = text[1];
                text += 2;
                explicitWidth.push_back(column);
            } else if (text < end) {
                marks.push_back(getUtf8(text, end));
            }
        }
        if (!marks.empty())
            out.combining.emplace_back(column, std::move(marks));
    }
    auto isExplicit = [&](int at) { return std::find(explicitWidth.begin(), explicitWidth.end(), at) != explicitWidth.end(); };
    for (column = 0; column < cellCount; ++column) {
        TerminalCell& c = out.cells[size_t(column)];
        if (c.width != 0 && !isExplicit(column))
            c.width = column + 1 < cellCount && out.cells[size_t(column) + 1].width == 0 ? 2 : 1;
    }
    return out;
}

} // namespace

void ScrollbackBuffer::Block::Free::operator()(unsigned char* bytes) const
{
    std::free(bytes);
}

ScrollbackBuffer::ScrollbackBuffer(qsizetype capacity)
    : capacity_(std::max<qsizetype>(capacity, 0))
{
}

void ScrollbackBuffer::setCapacity(qsizetype lines)
{
    capacity_ = std::max<qsizetype>(lines, 0);
    dropOverflow();
}

qsizetype ScrollbackBuffer::byteCount() const
{
    qsizetype bytes = 0;
    for (const Block& block : blocks_)
        bytes += qsizetype(sizeof(Block) + block.ends.capacity() * sizeof(quint32)) + block.allocated;
    return bytes;
}

void ScrollbackBuffer::clear()
{
    blocks_.clear();
    open_ = false;
    firstRoom_ = kFirstRoom;
    size_ = 0;
    oldest_ = next_;
}

void ScrollbackBuffer::push(const TerminalLine& line)
{
    push(std::span<const TerminalCell>(line.cells), std::span<const Combining>(line.combining), false, line.wrapped);
}

void ScrollbackBuffer::push(std::span<const TerminalCell> cells, std::span<const Combining> combining,
                            bool invertReverse, bool wrapped)
{
    if (capacity_ == 0)
        return;
    cells = cells.first(usedCells(cells, invertReverse));
    Block* block = roomFor(packedBound(cells.size(), combining));
    if (!block)
        return;
    block->size += packLine(cells, combining, invertReverse, wrapped, block->bytes.get() + block->size);
    block->ends.push_back(quint32(block->size));
    ++block->end;
    ++size_;
    ++next_;
    if (qsizetype(block->ends.size()) >= kBlockLines)
        seal();
    if (size_ > capacity_)
        dropOverflow();
}

ScrollbackBuffer::Block* ScrollbackBuffer::roomFor(size_t bytes)
{
    if (open_ && blocks_.back().room - blocks_.back().size < bytes) {
        Block& block = blocks_.back();
        if (block.room < size_t(kBlockBytes)) {
            // A young block grows, so that a few short lines cost little.
            const size_t room = std::max(std::min(2 * block.room, size_t(kBlockBytes)), block.size + bytes);
            if (auto* grown = static_cast<unsigned char*>(std::realloc(block.bytes.get(), room))) {
                (void)block.bytes.release();
                block.bytes.reset(grown);
                block.room = room;
                block.allocated = qsizetype(malloc_usable_size(grown));
                return &block;
            }
        }
        seal();
    }
    if (!open_) {
        Block block;
        block.first = next_;
        block.room = std::max(bytes, firstRoom_);
        block.bytes.reset(static_cast<unsigned char*>(std::malloc(block.room)));
        if (!block.bytes)
            return nullptr;
        block.allocated = qsizetype(malloc_usable_size(block.bytes.get()));
        blocks_.push_back(std::move(block));
        open_ = true;
    }
    return &blocks_.back();
}

void ScrollbackBuffer::seal()
{
    Block& block = blocks_.back();
    open_ = false;
    // The next block starts with the room this one took and half as much again (a line's room
    // is reserved at its bound, well above what it packs to): lines like these need no growing.
    firstRoom_ = std::clamp(block.size + block.size / 2, size_t(kFirstRoom), size_t(kBlockBytes));
    // Cut to what its lines take; glibc shrinks in place.
    if (auto* cut = static_cast<unsigned char*>(std::realloc(block.bytes.get(), std::max<size_t>(block.size, 1)))) {
        (void)block.bytes.release();
        block.bytes.reset(cut);
        block.room = block.size;
        block.allocated = qsizetype(malloc_usable_size(cut));
    }
    block.ends.shrink_to_fit();
}

void ScrollbackBuffer::dropOverflow()
{
    while (size_ > capacity_) {
        Block& block = blocks_.front();
        const auto drop = quint32(std::min<qsizetype>(size_ - capacity_, block.end - block.begin));
        block.begin += drop;
        size_ -= drop;
        oldest_ += drop;
        if (block.begin < block.end)
            break;
        if (blocks_.size() == 1)
            open_ = false;
        blocks_.pop_front();
    }
}

const ScrollbackBuffer::Block* ScrollbackBuffer::blockOf(qint64 sequence) const
{
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), sequence,
                                  [](qint64 s, const Block& block) { return s < block.first; });
    return after == blocks_.begin() ? nullptr : &*std::prev(after);
}

TerminalLine ScrollbackBuffer::line(qsizetype index) const
{
    if (index < 0 || index >= size_)
        return {};
    const Block* block = blockOf(oldest_ + index);
    if (!block)
        return {};
    const auto at = size_t(oldest_ + index - block->first);
    const size_t from = at ? block->ends[at - 1] : 0;
    return unpackLine(block->bytes.get() + from, block->ends[at] - from);
}

std::optional<TerminalLine> ScrollbackBuffer::popNewest()
{
    if (size_ == 0)
        return std::nullopt;
    TerminalLine line = this->line(size_ - 1);
    Block& block = blocks_.back();
    if (open_) {
        // The open block takes the next line where this one began.
        block.ends.pop_back();
        block.size = block.ends.empty() ? 0 : block.ends.back();
    }
    --block.end;
    --size_;
    --next_;
    if (block.begin == block.end) {
        open_ = false;
        blocks_.pop_back();
    }
    return line;
}

} // namespace zenquil
