#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A catalogue document is handled as the UTF-8 bytes it arrives in: hashed to tell it from the
// stored copy, checked and parsed from them, and stored as they are. None of these steps needs
// the 2-bytes-a-character text that a decoded copy would cost.

// The bytes to store for a reply's body: its text by the reply's charset rule (decodeBody),
// trimmed, as UTF-8. A UTF-8 body with nothing to trim is returned as it is, not copied.
QByteArray documentBytes(const QByteArray &body, const QByteArray &contentType);

// A 128-bit digest of the bytes (XXH3): a changed document is told from the stored one by it,
// at memory speed. It detects change; it is no protection against a hostile server, which could
// send anything anyway.
QByteArray documentDigest(QByteArrayView bytes);
