#pragma once

// Large texts are kept as pieces cut where their content says, private to the store library: a
// price changed in the middle of the catalogue changes the piece or two around it, and every
// other piece keeps its bytes and its boundaries, so a rewrite stores only what changed.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// A text of at least this many bytes is stored as pieces. A smaller one is stored whole, as
// earlier versions of the application store and read it.
constexpr qsizetype kPiecedTextBytes = qsizetype(1) << 20;

// No cut inside the first minimum bytes of a piece, cuts come easier past the average, and a
// piece that finds none ends at the maximum.
constexpr qsizetype kMinPieceBytes = 16 << 10;
constexpr qsizetype kAveragePieceBytes = 64 << 10;
constexpr qsizetype kMaxPieceBytes = 256 << 10;

// A piece's digest: XXH3-128 in its canonical (big-endian) form.
constexpr qsizetype kPieceDigestBytes = 16;

struct TextPiece
{
    qsizetype offset = 0;
    qsizetype size = 0;
    QByteArray digest;
};

// The pieces of the text in order, covering it whole; an empty text has none. The boundaries
// depend on the bytes alone, the same in every process and every version.
QList<TextPiece> cutIntoPieces(QByteArrayView text);

// The same pieces as cutIntoPieces(text), found by looking only at the bytes around what
// changed since `earlier` (a text and its pieces as cutIntoPieces gave them): the pieces before
// the first changed byte and those after the last one are taken over, moved by the change in
// size, and only the stretch between them is hashed.
QList<TextPiece> recutIntoPieces(QByteArrayView text, QByteArrayView earlier,
                                 const QList<TextPiece> &earlierPieces);

QByteArray pieceDigest(QByteArrayView bytes);

// What the key's row holds in place of the text: the text's size and its pieces' sizes and
// digests in order.
QByteArray encodeManifest(const QList<TextPiece> &pieces);
// The pieces a manifest names, with their offsets; nothing when it is malformed or its sizes
// do not add up to the text's.
std::optional<QList<TextPiece>> decodeManifest(QByteArrayView manifest);
