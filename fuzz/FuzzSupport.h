#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

// Shared by the fuzz targets: they read their input as JSON text, the form in which outside
// data reaches the application, and stop the run on a broken invariant.

// The input as one JSON value of any type (a bare number or text included); nothing when the
// bytes are not JSON text.
inline std::optional<QJsonValue> jsonValueOf(const uint8_t *data, size_t size)
{
    QByteArray text = QByteArray("[") +
                      QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                              static_cast<qsizetype>(size)) +
                      QByteArray("]");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        return std::nullopt;
    }
    return document.array().at(0);
}

// libFuzzer reports an abort as a finding and keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
