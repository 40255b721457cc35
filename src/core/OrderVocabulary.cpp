/*
 * Maps a stored payment `method` to its display word by exact JSON comparison, falling back to the
 * caller's cash word.
 */
#include "core/OrderVocabulary.h"

namespace OrderVocabulary {

QString paymentWord(const QJsonValue &method, const QString &cashWord)
{
    if (method == QJsonValue(kDeferred)) {
        return kDeferredWord;
    }
    if (method == QJsonValue(kCard)) {
        return kCardWord;
    }
    return cashWord;
}

} // namespace OrderVocabulary
