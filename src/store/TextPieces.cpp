#include "store/TextPieces.h"

#include <QtEndian>

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// The gear table of the rolling hash: 256 fixed random words, made from a fixed seed by
// splitmix64 when the program is compiled. Changing the seed or the generator moves every
// boundary: a text stored by one version would share few pieces with its next write by another.
constexpr quint64 kGearSeed = 0x7069656365732e31; // "pieces.1"

constexpr std::array<quint64, 256> makeGearTable()
{
    std::array<quint64, 256> table{};
    quint64 state = kGearSeed;
    for (quint64 &entry : table) {
        state += 0x9e3779b97f4a7c15;
        quint64 z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        entry = z ^ (z >> 31);
    }
    return table;
}

constexpr std::array<quint64, 256> kGear = makeGearTable();

// A cut falls where the hash's top bits are all zero. Before the average size, two bits more
// than the average asks for make a cut rarer; after it, two bits fewer make it likelier, so that
// sizes crowd around the average (FastCDC's normalised chunking). The hash shifts left one bit
// per byte, so its top bits hold the last 64 bytes: past those, the cut depends on them alone.
constexpr int kAverageBits = 16;
static_assert(qsizetype(1) << kAverageBits == kAveragePieceBytes);
constexpr quint64 kHardMask = ~quint64(0) << (64 - (kAverageBits + 2));
constexpr quint64 kEasyMask = ~quint64(0) << (64 - (kAverageBits - 2));

// The size of the piece that starts at `bytes`, with `size` bytes left in the text.
qsizetype pieceSize(const uchar *bytes, qsizetype size)
{
    if (size <= kMinPieceBytes) {
        return size;
    }
    const qsizetype end = std::min(size, kMaxPieceBytes);
    const qsizetype normal = std::min(end, kAveragePieceBytes);
    // The first minimum bytes can hold no cut, so they are not hashed.
    quint64 hash = 0;
    qsizetype i = kMinPieceBytes;
    for (; i < normal; ++i) {
        hash = (hash << 1) + kGear[bytes[i]];
        if (!(hash & kHardMask)) {
            return i + 1;
        }
    }
    for (; i < end; ++i) {
        hash = (hash << 1) + kGear[bytes[i]];
        if (!(hash & kEasyMask)) {
            return i + 1;
        }
    }
    return end;
}

// How many leading bytes the two have in common.
qsizetype commonPrefix(QByteArrayView a, QByteArrayView b)
{
    constexpr qsizetype kBlock = 4096;
    const qsizetype size = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i + kBlock <= size && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) {
        i += kBlock;
    }
    while (i < size && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// How many trailing bytes the two have in common, at most `limit`.
qsizetype commonSuffix(QByteArrayView a, QByteArrayView b, qsizetype limit)
{
    constexpr qsizetype kBlock = 4096;
    const char *aEnd = a.data() + a.size();
    const char *bEnd = b.data() + b.size();
    qsizetype n = 0;
    while (n + kBlock <= limit && std::memcmp(aEnd - n - kBlock, bEnd - n - kBlock, kBlock) == 0) {
        n += kBlock;
    }
    while (n < limit && aEnd[-n - 1] == bEnd[-n - 1]) {
        ++n;
    }
    return n;
}

// Version 1: the format byte, the text's size (8 bytes), then for each piece its size (4 bytes)
// and its digest. Numbers are little-endian.
constexpr char kManifestFormat = 1;
constexpr qsizetype kManifestHeaderBytes = 1 + 8;
constexpr qsizetype kManifestEntryBytes = 4 + kPieceDigestBytes;

} // namespace

QList<TextPiece> cutIntoPieces(QByteArrayView text)
{
    QList<TextPiece> pieces;
    pieces.reserve(text.size() / kAveragePieceBytes + 1);
    const auto *bytes = reinterpret_cast<const uchar *>(text.data());
    for (qsizetype offset = 0; offset < text.size();) {
        const qsizetype size = pieceSize(bytes + offset, text.size() - offset);
        pieces.append({offset, size, pieceDigest(text.sliced(offset, size))});
        offset += size;
    }
    return pieces;
}

QList<TextPiece> recutIntoPieces(QByteArrayView text, QByteArrayView earlier,
                                 const QList<TextPiece> &earlierPieces)
{
    const qsizetype prefix = commonPrefix(text, earlier);
    if (prefix == text.size() && prefix == earlier.size()) {
        return earlierPieces;
    }
    const qsizetype suffix =
        commonSuffix(text, earlier, std::min(text.size(), earlier.size()) - prefix);
    const qsizetype shift = text.size() - earlier.size();

    QList<TextPiece> pieces;
    pieces.reserve(text.size() / kAveragePieceBytes + 1);
    // A piece's cut depends on its own bytes alone, unless the text's end cut it: the earlier
    // pieces that end inside the common beginning, the earlier text's last piece aside, stand.
    auto next = earlierPieces.cbegin();
    for (; next != earlierPieces.cend(); ++next) {
        const qsizetype end = next->offset + next->size;
        if (end > prefix || end >= earlier.size()) {
            break;
        }
        pieces.append(*next);
    }
    const auto *bytes = reinterpret_cast<const uchar *>(text.data());
    qsizetype offset = pieces.isEmpty() ? 0 : pieces.last().offset + pieces.last().size;
    while (offset < text.size()) {
        // From a boundary inside the common end on, cutting goes on over the same bytes as
        // before, so where the earlier text had a boundary at the same place, the rest of its
        // pieces follow unchanged.
        if (offset >= text.size() - suffix) {
            const qsizetype earlierOffset = offset - shift;
            next = std::lower_bound(
                next, earlierPieces.cend(), earlierOffset,
                [](const TextPiece &piece, qsizetype at) { return piece.offset < at; });
            if (next != earlierPieces.cend() && next->offset == earlierOffset) {
                for (; next != earlierPieces.cend(); ++next) {
                    pieces.append({next->offset + shift, next->size, next->digest});
                }
                return pieces;
            }
        }
        const qsizetype size = pieceSize(bytes + offset, text.size() - offset);
        pieces.append({offset, size, pieceDigest(text.sliced(offset, size))});
        offset += size;
    }
    return pieces;
}

QByteArray pieceDigest(QByteArrayView bytes)
{
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), size_t(bytes.size()));
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    static_assert(sizeof(canonical.digest) == kPieceDigestBytes);
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof(canonical.digest));
}

QByteArray encodeManifest(const QList<TextPiece> &pieces)
{
    QByteArray manifest(kManifestHeaderBytes + pieces.size() * kManifestEntryBytes,
                        Qt::Uninitialized);
    char *out = manifest.data();
    *out++ = kManifestFormat;
    const quint64 total = pieces.isEmpty() ? 0 : quint64(pieces.last().offset + pieces.last().size);
    qToLittleEndian(total, out);
    out += 8;
    for (const TextPiece &piece : pieces) {
        Q_ASSERT(piece.size <= std::numeric_limits<quint32>::max());
        Q_ASSERT(piece.digest.size() == kPieceDigestBytes);
        qToLittleEndian(quint32(piece.size), out);
        std::memcpy(out + 4, piece.digest.constData(), kPieceDigestBytes);
        out += kManifestEntryBytes;
    }
    return manifest;
}

std::optional<QList<TextPiece>> decodeManifest(QByteArrayView manifest)
{
    if (manifest.size() < kManifestHeaderBytes || manifest.at(0) != kManifestFormat ||
        (manifest.size() - kManifestHeaderBytes) % kManifestEntryBytes != 0) {
        return std::nullopt;
    }
    const char *in = manifest.data() + 1;
    const quint64 total = qFromLittleEndian<quint64>(in);
    in += 8;
    const qsizetype count = (manifest.size() - kManifestHeaderBytes) / kManifestEntryBytes;
    if (total > quint64(std::numeric_limits<qsizetype>::max())) {
        return std::nullopt;
    }
    QList<TextPiece> pieces;
    pieces.reserve(count);
    quint64 offset = 0;
    for (qsizetype i = 0; i < count; ++i, in += kManifestEntryBytes) {
        const quint32 size = qFromLittleEndian<quint32>(in);
        if (size == 0 || size > total - offset) {
            return std::nullopt;
        }
        pieces.append({qsizetype(offset), qsizetype(size), QByteArray(in + 4, kPieceDigestBytes)});
        offset += size;
    }
    if (offset != total) {
        return std::nullopt;
    }
    return pieces;
}
